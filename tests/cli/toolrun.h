// toolrun.h - runs the built zpb tool as a child process, as a user would.
#ifndef ZPB_TESTS_CLI_TOOLRUN_H
#define ZPB_TESTS_CLI_TOOLRUN_H

#include <string>
#include <vector>

namespace clitest {

// How one run of the tool ended and what it wrote.
struct ToolRun {
  int status = -1;  // exit status; 128 + signal number when a signal ended it
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// Runs the tool (ZPB_TOOL) with args in the folder cwd (empty: the test's own), standard
// input closed to /dev/null. Throws std::runtime_error when the child cannot be started.
ToolRun runZpb(const std::vector<std::string>& args, const std::string& cwd = "");

// Runs the tool as runZpb does, but with its three standard streams on a new pseudo-terminal,
// which passes output through unchanged. out gets everything the terminal received; err stays
// empty. Throws std::runtime_error when the terminal or the child cannot be made.
ToolRun runZpbOnTerminal(const std::vector<std::string>& args, const std::string& cwd = "");

// The whole file as bytes; throws std::runtime_error when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace clitest

#endif  // ZPB_TESTS_CLI_TOOLRUN_H
