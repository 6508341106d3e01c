// output_test.cpp - OutputFile: replaced whole on close(), untouched on discard or failure.
#include "export/output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/capture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t entries(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

#ifndef _WIN32
// Until close() the target keeps its old bytes and a temporary file sits beside it; close()
// puts the new bytes in its place, discard() and the destructor take the temporary file away.
TEST(OutputFile, ReplacesOnCloseOnlyAndLeavesNoTemporaryFile) {
  zpbtest::TempDir dir;
  const std::string target = dir.write("out.json", std::string("old"));
  {
    zpb::OutputFile out(target);
    ASSERT_TRUE(out.isOpen());
    out.write("new bytes");
    EXPECT_EQ(entries(dir.dir()), 2u);  // the target and the temporary file
    EXPECT_EQ(slurp(target), "old");
    out.discard();
  }
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(entries(dir.dir()), 1u);
  {
    zpb::OutputFile out(target);
    out.write("abandoned");
  }  // destroyed without close(): a failed run
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(entries(dir.dir()), 1u);
  {
    zpb::OutputFile out(target);
    out.write("new bytes");
    EXPECT_TRUE(out.close());
  }
  EXPECT_EQ(slurp(target), "new bytes");
  EXPECT_EQ(entries(dir.dir()), 1u);

  const std::string fresh = dir.path("fresh.svg");
  { zpb::OutputFile out(fresh); }
  EXPECT_FALSE(fs::exists(fresh));  // a run that fails creates nothing
}

TEST(OutputFile, KeepsTheModeAndReplacesWhatALinkLeadsTo) {
  zpbtest::TempDir dir;
  const std::string real = dir.write("real.txt", std::string("old"));
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  const std::string link = dir.path("link.txt");
  fs::create_symlink(real, link);
  zpb::OutputFile out(link);
  out.write("new");
  ASSERT_TRUE(out.close());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(real), "new");
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link to a file not made yet: the file is made where the link points.
  const std::string later = dir.path("later.txt");
  const std::string dangling = dir.path("dangling.txt");
  fs::create_symlink(later, dangling);
  zpb::OutputFile through(dangling);
  through.write("made");
  ASSERT_TRUE(through.close());
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(slurp(later), "made");
}

TEST(OutputFile, AFailedWriteIsReportedOnceAndNothingIsReplaced) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  std::string err = zpbtest::captureStderr([] {
    zpb::OutputFile out("/dev/full");  // a device: written directly
    ASSERT_TRUE(out.isOpen());
    out.write("bytes");
    EXPECT_FALSE(out.close());
  });
  EXPECT_EQ(err, "zpb: cannot write /dev/full: No space left on device\n");
  err = zpbtest::captureStderr([] {
    zpb::OutputFile out("/nonexistent-folder/x\n.json");
    EXPECT_FALSE(out.isOpen());
  });
  EXPECT_EQ(err, "zpb: cannot open /nonexistent-folder/x\\n.json: No such file or directory\n");
}

// A block as large as the stream's buffer goes to the file directly: it must land after what the
// buffer holds and before what comes next, and its failure is reported like any other.
TEST(OutputFile, LargeBlocksKeepTheirPlaceAndTheirErrors) {
  zpbtest::TempDir dir;
  const std::string path = dir.path("out.json");
  std::string big(200001, 'x');
  big.front() = '<';
  big.back() = '>';
  {
    zpb::OutputFile out(path);
    out.write("head");
    out.write(big);
    out.write("tail");
    out.write(big);
    ASSERT_TRUE(out.close());
  }
  EXPECT_EQ(slurp(path), "head" + big + "tail" + big);
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  std::string err = zpbtest::captureStderr([&] {
    zpb::OutputFile out("/dev/full");
    out.write(big);
    out.write("more");
    out.write(big);
    EXPECT_FALSE(out.close());
  });
  EXPECT_EQ(err, "zpb: cannot write /dev/full: No space left on device\n");
}

TEST(OutputFile, TheInputIsKnownByItsInodeWhateverThePath) {
  zpbtest::TempDir dir;
  const std::string page = dir.write("page.zpb", std::string("page"));
  const std::string hard = dir.path("hard.zpb");
  fs::create_hard_link(page, hard);
  const std::string other = dir.write("other.zpb", std::string("page"));
  std::string err = zpbtest::captureStderr([&] {
    EXPECT_TRUE(zpb::outputIsInput(hard, page));
    EXPECT_TRUE(zpb::outputIsInput(dir.dir() + "/./page.zpb", page));
    EXPECT_FALSE(zpb::outputIsInput(other, page));
    EXPECT_FALSE(zpb::outputIsInput(dir.path("absent.zpb"), page));
    EXPECT_FALSE(zpb::outputIsInput("-", page));
  });
  EXPECT_EQ(err, "zpb: input and output are the same file: " + hard +
                     "\nzpb: input and output are the same file: " + dir.dir() + "/./page.zpb\n");
}
#endif

}  // namespace
