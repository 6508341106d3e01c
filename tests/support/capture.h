// Test helpers: capture the standard error stream, run code in a child, own a temp folder.
#ifndef ZPB_TESTS_SUPPORT_CAPTURE_H
#define ZPB_TESTS_SUPPORT_CAPTURE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zpbtest {

// Runs fn with file descriptor 2 sent to a temporary file and returns every byte written
// there, through stdio, iostreams or write(2) alike. stderr, std::cerr and std::clog are
// flushed before and after, so nothing of the caller's leaks in and nothing of fn's stays
// behind. Restores the standard error stream also when fn throws, then rethrows.
// Throws std::runtime_error when the redirection cannot be set up.
std::string captureStderr(const std::function<void()>& fn);

// How a child process ended.
struct ChildResult {
  int exitStatus;   // WEXITSTATUS when exited (255 for exit(-1)), else the signal number
  bool exited;      // true: ended through exit or a return from fn; false: killed by a signal
  std::string err;  // everything the child wrote on the standard error stream
};

// Forks; the child runs fn with its standard error stream captured, then ends with status
// 0 when fn returns (without running the parent's exit handlers). An exception escaping
// fn is reported on the child's stderr and ends it with status 254. Waits for the child.
// Meant for code that ends the process, such as exit(-1). Throws std::runtime_error
// when the fork or the capture file fails.
ChildResult runInChild(const std::function<void()>& fn);

// The folder for test scratch files: $ZPB_TEST_TMP when set (created when missing),
// else /tmp.
std::string tempRoot();

// A fresh folder under tempRoot(), removed with all its content on destruction.
class TempDir {
 public:
  TempDir();  // throws std::runtime_error when the folder cannot be made
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& dir() const { return dir_; }
  // The path of `name` inside the folder; the file need not exist.
  std::string path(const std::string& name) const;
  // Writes the bytes to `name` inside the folder and returns its path. Throws
  // std::runtime_error when the write fails.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string dir_;
};

}  // namespace zpbtest

#endif  // ZPB_TESTS_SUPPORT_CAPTURE_H
