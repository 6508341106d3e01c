// clitest_util.h - shared bits of the tool's end-to-end tests: sample paths, small page files.
#ifndef ZPB_TESTS_CLI_CLITEST_UTIL_H
#define ZPB_TESTS_CLI_CLITEST_UTIL_H

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pagewriter.h"
#include "tests/cli/toolrun.h"

namespace clitest {

// A bundled sample page or description, by file name.
inline std::string example(const std::string& name) {
  return std::string(ZPB_EXAMPLES_DIR) + "/" + name;
}
inline std::string golden(const std::string& name) {
  return std::string(ZPB_GOLDEN_DIR) + "/" + name;
}

// The path the tool hands to the translator for a file in folder: the folder resolved.
inline std::string resolvedIn(const std::string& folder, const std::string& name) {
  return (std::filesystem::canonical(folder) / name).string();
}

// Every occurrence of from in text replaced by to.
inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The lines of text, without their line ends.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The bytes of examples/divider.zpb cut after n bytes: a page that ends inside a record.
inline std::vector<uint8_t> truncatedDivider(std::size_t n) {
  std::string bytes = readFile(example("divider.zpb"));
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace clitest

#endif  // ZPB_TESTS_CLI_CLITEST_UTIL_H
