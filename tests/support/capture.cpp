// Standard error capture through a temporary file, fork-based child runs, temp folders.
#include "support/capture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace zpbtest {
namespace {

// Lets tests see what code writes to standard error, even when that code ends the process, and
// gives them temporary folders. Both captureStderr and runInChild point descriptor 2 at an
// unlinked scratch file, run the function, and read the file back once the writing is over. System
// call failures go through fail(), which turns errno into an exception.
constexpr int kChildThrew = 254;  // status of a child whose fn let an exception escape

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void flushAll() {
  std::cerr.flush();
  std::clog.flush();
  std::fflush(stderr);
}

// An unlinked temporary file: only its descriptor names it.
int scratchFile() {
  std::string name = tempRoot() + "/zpbcapture-XXXXXX";
  // mkstemp replaces the X characters in place, so it needs the string's writable buffer.
  const int fd = mkstemp(name.data());
  if (fd < 0) fail("mkstemp " + name);
  unlink(name.c_str());
  return fd;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  // Descriptor 2 was duplicated from fd and shares its file offset, which stands after the last
  // byte written. Without the rewind nothing would be read.
  if (lseek(fd, 0, SEEK_SET) < 0) fail("lseek");
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("read");
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Points descriptor 2 at fd for its lifetime, then puts the old one back.
class Redirect {
 public:
  explicit Redirect(int fd) {
    // Text the caller still has buffered must go to the old stream before the switch.
    flushAll();
    saved_ = dup(2);
    if (saved_ < 0 || dup2(fd, 2) < 0) fail("redirecting stderr");
  }
  ~Redirect() {
    // Flushes while descriptor 2 still points at the file; afterwards fn's buffered text would
    // land on the real stream.
    flushAll();
    dup2(saved_, 2);
    close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int saved_;
};

}  // namespace

std::string captureStderr(const std::function<void()>& fn) {
  const int fd = scratchFile();
  try {
    {
      // The inner block ends the redirection, and so flushes the last output, before the file is
      // read.
      Redirect r(fd);
      fn();
    }
    std::string out = readAll(fd);
    close(fd);
    return out;
  } catch (...) {
    close(fd);
    throw;
  }
}

ChildResult runInChild(const std::function<void()>& fn) {
  const int fd = scratchFile();
  std::fflush(stdout);  // so the child does not write the parent's pending output again
  flushAll();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fd);
    fail("fork");
  }
  if (pid == 0) {
    // Changes only the child's descriptor table, so the parent's standard error stays as it was.
    dup2(fd, 2);
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "runInChild: exception: %s\n", e.what());
      std::fflush(stderr);
      _exit(kChildThrew);
    } catch (...) {
      std::fprintf(stderr, "runInChild: unknown exception\n");
      std::fflush(stderr);
      _exit(kChildThrew);
    }
    std::fflush(stdout);
    flushAll();
    // _exit skips exit handlers and stdio flushing, hence the explicit flushes before it.
    _exit(0);
  }
  int status = 0;
  // Retries when a signal interrupts the wait. The file is read only after the child has ended, so
  // its output is complete.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      close(fd);
      fail("waitpid");
    }
  }
  ChildResult result{0, WIFEXITED(status), ""};
  // A child that calls abort() gives exited false and SIGABRT here.
  result.exitStatus = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  result.err = readAll(fd);
  close(fd);
  return result;
}

std::string tempRoot() {
  const char* env = std::getenv("ZPB_TEST_TMP");
  if (env == nullptr || *env == '\0') return "/tmp";
  std::error_code ec;
  // A folder that already exists is not an error, so repeated calls are fine.
  std::filesystem::create_directories(env, ec);
  if (ec) throw std::runtime_error(std::string("cannot create ") + env + ": " + ec.message());
  return env;
}

TempDir::TempDir() {
  std::string name = tempRoot() + "/zpbtest-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) fail("mkdtemp " + name);
  dir_ = name;
}

TempDir::~TempDir() {
  std::error_code ec;  // a destructor must not throw; a leftover folder is harmless
  std::filesystem::remove_all(dir_, ec);
}

std::string TempDir::path(const std::string& name) const { return dir_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  return write(name, std::string(bytes.begin(), bytes.end()));
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  const std::string p = path(name);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check brings out errors that appear only when buffered bytes are flushed.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

}  // namespace zpbtest
