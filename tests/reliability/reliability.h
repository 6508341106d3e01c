// reliability.h - what the reliability tests share: loads with their report, built pages.
#ifndef ZPB_TESTS_RELIABILITY_RELIABILITY_H
#define ZPB_TESTS_RELIABILITY_RELIABILITY_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/pagewriter.h"

namespace zpbrel {

// The outcome of one load: whether a page came back and every byte it printed.
struct Loaded {
  bool ok = false;
  std::string err;
};

// Loads the file at path into a zone of its own and walks every chain and text of the
// result (so that a memory checker sees any bad node), then destroys the zone.
Loaded loadFile(const std::string& path);

// True when err is exactly one line "PATH: MESSAGE\n" with MESSAGE one of the loader's four
// format messages (an unknown keyword's number within -32768..65535).
bool isFormatFailureLine(const std::string& err, const std::string& path);

// A page built by the page writer, little-endian; tests set the order they want.
struct BuiltPage {
  const char* name;
  std::function<zpbtest::PageWriter()> build;
};

// Pages with every record kind, both sets, every string length class, long strings, pin
// counts of every sign and bytes after the trailer.
const std::vector<BuiltPage>& builtPages();
inline void PrintTo(const BuiltPage& page, std::ostream* os) { *os << page.name; }

// The same page in the other byte order: every item is a word, so exchanging the two bytes
// of each word is enough. An odd last byte stays.
std::vector<uint8_t> swapWords(std::vector<uint8_t> bytes);

// The sample pages (examples/*.zpb) in name order; empty when there are none.
std::vector<std::string> samplePaths();

std::vector<uint8_t> readFile(const std::string& path);

}  // namespace zpbrel

#endif  // ZPB_TESTS_RELIABILITY_RELIABILITY_H
