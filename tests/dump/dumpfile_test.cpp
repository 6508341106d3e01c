// dumpfile_test.cpp - opening the fixed dump name: what is created, emptied or refused.
#include "dump/dumpfile.h"

#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/dump/dumptest_util.h"

namespace {

using dumptest::readFile;

class FixedDumpFile : public dumptest::ScratchTest {};

TEST_F(FixedDumpFile, CreatesAFileForThisUserOnly) {
  const std::string path = at("dump.txt");
  FILE* f = openFixedDumpFile(path.c_str());
  ASSERT_NE(f, nullptr);
  struct stat st;
  // lstat looks at the name itself, so a symbolic link would not pass as the regular file behind
  // it.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // A umask can only take bits away. A file created with 0666 under umask 022 would be 0644 and
  // fail here.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::fputs("written", f), 1);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(readFile(path), "written");
}

TEST_F(FixedDumpFile, EmptiesAnOwnFileAndReadsBack) {
  const std::string path = at("dump.txt");
  // The old text is longer than the new one, so anything not emptied would show up behind "new" in
  // the final read.
  tmp_.write("dump.txt", "a much longer text from an earlier run");
  FILE* f = openFixedDumpFile(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::ftell(f), 0);
  std::fputs("new", f);  // "w+b": the stream reads as well as writes, in binary
  // A stream open for update needs a reposition or a flush between writing and reading; rewind
  // does that and returns to the start.
  std::rewind(f);
  // Zero-filled and larger than the three bytes expected, so the text is terminated for the
  // comparison.
  char buf[8] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 3u);
  EXPECT_STREQ(buf, "new");
  // The descriptor must not pass to a program started with exec.
  EXPECT_EQ(FD_CLOEXEC, fcntl(fileno(f), F_GETFD) & FD_CLOEXEC);
  // Callers must get a blocking descriptor, whatever flags the open itself used.
  EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
  std::fclose(f);
  EXPECT_EQ(readFile(path), "new");
}

// Something another user could have prepared at the name. Each setup puts it at path and
// may leave a victim file whose content must survive.
struct PlantedCase {
  const char* name;
  void (*plant)(const std::string& path, const std::string& victim);
  // The errno value that the refusal must leave behind.
  int error;
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

class PlantedAtFixedName : public dumptest::ScratchTest,
                           public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedAtFixedName, IsRefusedAndLeftAlone) {
  const std::string path = at("dump.txt");
  const std::string victim = at("victim.txt");
  // Written before planting, because a hard link needs an existing file.
  tmp_.write("victim.txt", "precious");
  GetParam().plant(path, victim);
  struct stat before;
  ASSERT_EQ(lstat(path.c_str(), &before), 0);

  errno = 0;
  FILE* f = openFixedDumpFile(path.c_str());
  // Saved at once, since fclose and the checks may change errno.
  const int error = errno;
  if (f != nullptr) std::fclose(f);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(error, GetParam().error) << std::strerror(error);

  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_NE(access((victim + ".new").c_str(), F_OK), 0);  // a dangling link's target stays absent
  struct stat after;
  ASSERT_EQ(lstat(path.c_str(), &after), 0);
  // The mode includes the file type, and the same inode number shows that the entry was not
  // removed and made anew.
  EXPECT_EQ(after.st_mode, before.st_mode);  // still what was planted
  EXPECT_EQ(after.st_ino, before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedAtFixedName,
    ::testing::Values(PlantedCase{"SymlinkToAFile",
                                  [](const std::string& path, const std::string& victim) {
                                    // A failed ASSERT returns only from this lambda; the test then
                                    // stops at its first lstat, as nothing exists at path.
                                    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
                                  },
                                  ELOOP},
                      PlantedCase{"DanglingSymlink",
                                  [](const std::string& path, const std::string& victim) {
                                    // The target does not exist, so an open that followed the link
                                    // and created files would make it.
                                    ASSERT_EQ(symlink((victim + ".new").c_str(), path.c_str()), 0);
                                  },
                                  ELOOP},
                      PlantedCase{"HardLinkToAFile",
                                  [](const std::string& path, const std::string& victim) {
                                    // A hard link is a regular file like any other; its type does
                                    // not give it away, but its link count is 2.
                                    ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
                                  },
                                  EPERM},
                      PlantedCase{"Fifo",
                                  [](const std::string& path, const std::string&) {
                                    // Nothing reads from this FIFO, so a blocking write-only open
                                    // would hang instead of failing.
                                    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
                                  },
                                  EINVAL}),
    [](const ::testing::TestParamInfo<PlantedCase>& info) { return info.param.name; });

// A file that another user owns is not written to, nor emptied. Only root can give a file
// away, so the case runs only there.
TEST_F(FixedDumpFile, RefusesAFileOfAnotherOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string path = at("dump.txt");
  tmp_.write("dump.txt", "theirs");
  // A group of -1 leaves the group unchanged. Root may open the file regardless of its
  // permissions, so the refusal has to come from comparing owners.
  ASSERT_EQ(chown(path.c_str(), 65534, static_cast<gid_t>(-1)), 0);
  errno = 0;
  EXPECT_EQ(openFixedDumpFile(path.c_str()), nullptr);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(readFile(path), "theirs");
}

TEST_F(FixedDumpFile, MissingFolderKeepsTheOpenError) {
  // The folder is never created, so the open itself fails, and its ENOENT must reach the caller
  // unchanged.
  errno = 0;
  EXPECT_EQ(openFixedDumpFile(at("missing/dump.txt").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace

#endif  // _WIN32
