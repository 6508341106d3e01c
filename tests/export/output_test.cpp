// output_test.cpp - OutputFile: replaced whole on close(), untouched on discard or failure.
#include "export/output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "export/jsonsink.h"
#include "support/capture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif
#ifdef __linux__
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t entries(const std::string& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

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

#ifdef __linux__
// A pipe of 1 MiB where the system allows it, so a test can see what has been written into it
// (pending()) before anything reads it.
class BigPipe {
 public:
  BigPipe() {
    made_ = ::pipe(fds_) == 0;
    large_ = made_ && fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20) >= (1 << 20);
  }
  ~BigPipe() {
    if (!made_) return;
    close(fds_[0]);
    close(fds_[1]);
  }
  BigPipe(const BigPipe&) = delete;
  BigPipe& operator=(const BigPipe&) = delete;
  bool made() const { return made_; }
  bool large() const { return large_; }
  int readEnd() const { return fds_[0]; }
  std::string writeEnd() const { return "/proc/self/fd/" + std::to_string(fds_[1]); }
  int pending() const {
    int n = 0;
    return ioctl(fds_[0], FIONREAD, &n) == 0 ? n : -1;
  }

 private:
  int fds_[2] = {-1, -1};
  bool made_ = false, large_ = false;
};
#endif

#ifdef __linux__
// With a larger buffer (setOutputBuffer), small pieces wait in it until it is full, while a block
// of 64 KiB still goes out at once, behind them. The output is a pipe, read as it fills.
TEST(OutputFile, ALargerBufferHoldsSmallPiecesAndPassesLargeBlocks) {
  BigPipe big;
  ASSERT_TRUE(big.made());
  if (!big.large()) GTEST_SKIP() << "no 1 MiB pipe here";
  const auto pending = [&] { return big.pending(); };
  const std::string piece(1000, 'a'), block(1 << 16, 'b');
  for (const std::size_t buffer : {std::size_t(1) << 16, std::size_t(1) << 18}) {
    zpb::setOutputBuffer(buffer);
    zpb::OutputFile out(big.writeEnd());
    ASSERT_TRUE(out.isOpen());
    for (int i = 0; i < 100; ++i) out.write(piece);
    EXPECT_EQ(pending(), buffer == (std::size_t(1) << 16) ? 1 << 16 : 0) << buffer;
    out.write(block);
    EXPECT_EQ(pending(), 100 * 1000 + (1 << 16)) << buffer;
    out.write(piece);
    ASSERT_TRUE(out.close());
    std::string got(static_cast<std::size_t>(pending()), '\0');
    ASSERT_EQ(read(big.readEnd(), &got[0], got.size()), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, std::string(100 * 1000, 'a') + block + piece) << buffer;
  }
  zpb::setOutputBuffer(0);  // the default again
}
#endif

#ifdef __linux__
// setOutputBlock: the JSON writer hands the output blocks of the size set instead of its own
// 64 KiB, the same bytes. The output is a pipe large enough for the whole document.
TEST(OutputFile, TheJsonWriterHandsBlocksOfTheSetSize) {
  BigPipe big;
  ASSERT_TRUE(big.made());
  if (!big.large()) GTEST_SKIP() << "no 1 MiB pipe here";
  const auto pending = [&] { return big.pending(); };
  for (const std::size_t block : {std::size_t(0), std::size_t(1) << 19}) {
    SCOPED_TRACE(block);
    zpb::setOutputBlock(block);
    zpb::JsonTextWriter plain(true);
    {
      zpb::OutputFile out(big.writeEnd());
      ASSERT_TRUE(out.isOpen());
      zpb::JsonTextWriter writer(out, true);
      writer.beginArray();
      plain.beginArray();
      long long i = 0;
      const auto upTo = [&](std::size_t bytes) {
        for (; plain.text().size() < bytes; ++i) {
          writer.integer(i);
          plain.integer(i);
        }
      };
      upTo(450 * 1024);
      if (block == 0)
        EXPECT_GT(pending(), 450 * 1024 - (1 << 16));
      else
        EXPECT_EQ(pending(), 0);
      upTo(600 * 1024);
      EXPECT_GE(pending(), 1 << 19);
      writer.endArray();
      plain.endArray();
      writer.flush();
      ASSERT_TRUE(out.close());
    }
    std::string got(static_cast<std::size_t>(pending()), '\0');
    ASSERT_EQ(read(big.readEnd(), &got[0], got.size()), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, plain.text());
  }
  zpb::setOutputBlock(0);
}
#endif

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
