// Standard error capture, child runs and temp folders.
#include "support/capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>

namespace zpbtest {
namespace {

// Reads the inode behind descriptor 2 itself, not the stdio stream, so equal values before and
// after a capture show that the descriptor points at its old target again.
ino_t stderrInode() {
  struct stat st {};
  fstat(2, &st);
  return st.st_ino;
}

TEST(CaptureStderr, TakesEveryWayOfWriting) {
  // The three writers share one descriptor but not one buffer. stderr and cerr do not hold text
  // back, so the raw write lands last and the pieces keep their call order.
  const std::string got = captureStderr([] {
    std::fputs("stdio ", stderr);
    std::cerr << "stream ";
    ssize_t n = write(2, "fd", 2);
    (void)n;
  });
  EXPECT_EQ(got, "stdio stream fd");
}

TEST(CaptureStderr, NestsAndRestores) {
  const ino_t before = stderrInode();
  std::string inner;
  // The inner capture has to hand descriptor 2 back to the outer one, not to the real standard
  // error; otherwise "c" would be missing from "ac".
  const std::string outer = captureStderr([&] {
    std::fputs("a", stderr);
    inner = captureStderr([] { std::fputs("b", stderr); });
    std::fputs("c", stderr);
  });
  EXPECT_EQ(inner, "b");
  EXPECT_EQ(outer, "ac");
  EXPECT_EQ(stderrInode(), before);
}

TEST(CaptureStderr, RestoresWhenFnThrows) {
  const ino_t before = stderrInode();
  EXPECT_THROW(captureStderr([] { throw std::logic_error("x"); }), std::logic_error);
  EXPECT_EQ(stderrInode(), before);
}

// status is an exit code when exited is true and a signal number when it is false.
struct ChildCase {
  const char* name;
  void (*fn)();
  bool exited;
  int status;
  const char* err;  // must appear in the child's stderr
};

void PrintTo(const ChildCase& c, std::ostream* os) { *os << c.name; }

// An exception that escapes fn is expected as exit code 254 with its message on stderr. An empty
// err matches whatever the child wrote.
const ChildCase kChildren[] = {
    {"Returns", [] { std::fputs("ran", stderr); }, true, 0, "ran"},
    {"ExitMinusOne",
     [] {
       std::fputs("Internal error: ", stderr);
       std::fprintf(stderr, "%s\n", "scan");
       // Only the low eight bits of an exit code reach the parent, so -1 arrives as 255.
       std::exit(-1);
     },
     true, 255, "Internal error: scan\n"},
    {"Throws", [] { throw std::runtime_error("boom"); }, true, 254, "boom"},
    {"Killed", [] { std::abort(); }, false, SIGABRT, ""},
};

class RunInChild : public testing::TestWithParam<ChildCase> {};

TEST_P(RunInChild, ReportsHowTheChildEnded) {
  const ChildResult r = runInChild(GetParam().fn);
  EXPECT_EQ(r.exited, GetParam().exited);
  EXPECT_EQ(r.exitStatus, GetParam().status);
  EXPECT_NE(r.err.find(GetParam().err), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Endings, RunInChild, testing::ValuesIn(kChildren),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TempDir, WritesFilesAndRemovesThemAll) {
  // Declared outside the block so that the path outlives the TempDir and can be looked up after
  // its destructor has run.
  std::string dir;
  {
    TempDir t;
    TempDir other;
    dir = t.dir();
    EXPECT_NE(dir, other.dir());
    EXPECT_EQ(t.path("x.zpb"), dir + "/x.zpb");
    const std::string p = t.write("x.zpb", std::vector<uint8_t>{0, 1, 0xFF});
    std::ifstream in(p, std::ios::binary);
    // The length 3 is needed because the literal begins with a zero byte and would otherwise give
    // an empty string.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\0\1\xFF", 3));
  }
  struct stat st {};
  EXPECT_NE(stat(dir.c_str(), &st), 0);
}

}  // namespace
}  // namespace zpbtest
