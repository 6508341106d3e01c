// I/O failures: a folder, an unreadable file, read errors at the start and in the middle of a
// load, a file that shrinks while it is read. Each load prints exactly one line.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "reader/binpage.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

// Runs `action` once, when the load has read its first record: by then the stream has
// filled its buffer from the start of the file and reads on only when that is used up.
struct Midway {
  std::function<void()> action;
  bool done = false;
};

void onRecord(void* ctx, long, unsigned, long) {
  Midway* m = static_cast<Midway*>(ctx);
  if (!m->done) m->action();
  m->done = true;
}

class IoFailure : public ::testing::Test {
 protected:
  // Loads path (with `midway` run after the first record when given) and expects no page
  // and exactly the one line "PATH: TEXT".
  void expectLine(const std::string& path, const std::string& text, Midway* midway = nullptr) {
    const binobserver_s observer = {nullptr, onRecord, nullptr, nullptr, nullptr};
    zone_s* zone = zonecreate();
    const binpage_s* page = nullptr;
    const std::string err = zpbtest::captureStderr([&] {
      page = loadbinpagewatched(path.c_str(), zone, midway ? &observer : nullptr, midway);
    });
    zonedestroy(zone);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(err, path + ": " + text + "\n");
    if (midway != nullptr) {
      EXPECT_TRUE(midway->done) << "the load never reached a record";
    }
  }

  // A page far longer than any stream buffer and the load's read-ahead block, so that reads go
  // on after the first record.
  std::string bigPage() {
    zpbtest::PageWriter w;
    for (int i = 0; i < 4 * BIN_READAHEAD / BIN_WIREBYTES; i++) w.wire(i, i, i + 1, i + 1);
    return dir_.write("big.zpb", w.bytes());
  }

  zpbtest::TempDir dir_;
};

// The descriptor behind the open stream of `path`, found among the process's descriptors.
int streamDescriptor(const std::string& path) {
  char want[PATH_MAX];
  if (realpath(path.c_str(), want) == nullptr) return -1;
  DIR* fds = opendir("/proc/self/fd");
  int found = -1;
  for (dirent* e; fds != nullptr && (e = readdir(fds)) != nullptr;) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strcmp(target, want) == 0) found = std::atoi(e->d_name);
  }
  if (fds != nullptr) closedir(fds);
  return found;
}

TEST_F(IoFailure, FolderGivesTheSystemsLine) { expectLine(dir_.dir(), std::strerror(EISDIR)); }

TEST_F(IoFailure, UnreadableFileGivesTheSystemsLine) {
  const std::string path = dir_.write("locked.zpb", zpbtest::PageWriter().bytes());
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  if (geteuid() != 0) {
    expectLine(path, std::strerror(EACCES));
    return;
  }
  // Root reads any file: the load runs in a child that has become an unprivileged user. A
  // readable page beside the locked one must load, so the folder is known to be reachable.
  const std::string open = dir_.write("open.zpb", zpbtest::PageWriter().bytes());
  ASSERT_EQ(chmod(dir_.dir().c_str(), 0755), 0);
  ASSERT_EQ(chmod(open.c_str(), 0644), 0);
  constexpr int kNoUser = 3, kUnreachable = 4;
  const zpbtest::ChildResult child = zpbtest::runInChild([&] {
    const uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0 || geteuid() == 0)
      _exit(kNoUser);
    zone_s* zone = zonecreate();
    if (loadbinpage(open.c_str(), zone) == nullptr) _exit(kUnreachable);
    const binpage_s* page = loadbinpage(path.c_str(), zone);
    _exit(page == nullptr ? 0 : 1);
  });
  ASSERT_TRUE(child.exited);
  if (child.exitStatus == kNoUser) GTEST_SKIP() << "cannot become an unprivileged user";
  if (child.exitStatus == kUnreachable)
    GTEST_SKIP() << "the test folder is out of reach: " << child.err;
  EXPECT_EQ(child.exitStatus, 0) << "the locked page loaded";
  EXPECT_EQ(child.err, path + ": " + std::strerror(EACCES) + "\n");
}

TEST_F(IoFailure, ReadErrorAtTheFirstWord) {
  // Reading this process's memory at address 0 fails with an I/O error.
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  expectLine("/proc/self/mem", std::strerror(EIO));
}

TEST_F(IoFailure, ReadErrorInTheMiddleOfALoad) {
  const std::string path = bigPage();
  Midway midway;
  midway.action = [&] {
    // From now on the stream's reads go to a folder and fail with EISDIR.
    const int fd = streamDescriptor(path);
    ASSERT_GE(fd, 0);
    const int folder = open(dir_.dir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(dup2(folder, fd), fd);
    close(folder);
  };
  expectLine(path, std::strerror(EISDIR), &midway);
}

TEST_F(IoFailure, FileThatShrinksWhileReadEndsPrematurely) {
  // A plain end of file, with no error on the stream: a format failure, not a system one.
  const std::string path = bigPage();
  Midway midway;
  midway.action = [&] { ASSERT_EQ(truncate(path.c_str(), 20000), 0); };
  expectLine(path, "premature end of file", &midway);
}

}  // namespace
