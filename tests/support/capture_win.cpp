// Windows build of the capture helpers: stderr capture through the C runtime's descriptors, and
// child runs that start the test binary again for the running test (Windows has no fork).
//
// runInChild on Windows: the parent starts its own executable with --gtest_filter naming the
// running test and tells it, through the environment, which runInChild call of that test to
// serve and where to put its standard error stream. The child runs the test from its start; on
// reaching that call it sends descriptor 2 to the file, runs fn and ends, while every earlier
// call of the test behaves as in the parent. So the code before a runInChild call must take the
// same path in both processes, as it does for a test that is simply run twice. The child's
// standard output and its GoogleTest report go nowhere.
//
// How the child ended reaches the parent through its exit code: exit(n) gives n (exit(-1) gives
// 255 once reduced to 8 bits, as on POSIX); a signal (abort's SIGABRT, or a hardware fault,
// which counts as SIGSEGV) gives kSignalBase plus the signal number, reported as not exited.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/capture.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

namespace zpbtest {
namespace {

constexpr int kChildThrew = 254;  // status of a child whose fn let an exception escape
// Exit codes kSignalBase + N mean "ended by signal N"; far above any status exit() can give
// when reduced to 8 bits, and no NTSTATUS value.
constexpr DWORD kSignalBase = 0x5A500000;
// Environment of a child run: "SUITE.NAME#CALL" and the file for its standard error stream.
constexpr const char* kChildRunVar = "ZPB_CHILD_RUN";
constexpr const char* kChildErrVar = "ZPB_CHILD_ERR";

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

void flushAll() {
  std::cerr.flush();
  std::clog.flush();
  std::fflush(stderr);
}

// A fresh name under tempRoot() that did not exist a moment ago.
std::string freshName(const char* prefix) {
  static std::mt19937 rng(std::random_device{}() ^ GetCurrentProcessId());
  return tempRoot() + "/" + prefix + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(rng());
}

// A temporary file that goes away with its last descriptor.
int scratchFile() {
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string name = freshName("zpbcapture-");
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                         _S_IREAD | _S_IWRITE);
    if (fd >= 0) return fd;
    if (errno != EEXIST) fail("creating " + name);
  }
  fail("creating a scratch file");
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  if (_lseek(fd, 0, SEEK_SET) < 0) fail("lseek");
  for (;;) {
    const int n = _read(fd, buf, sizeof buf);
    if (n < 0) fail("read");
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// Points descriptor 2 at fd for its lifetime, then puts the old one back. The scratch file is
// binary, and descriptor 2 takes its mode, so nothing translates line ends.
class Redirect {
 public:
  explicit Redirect(int fd) {
    flushAll();
    saved_ = _dup(2);
    if (saved_ < 0 || _dup2(fd, 2) < 0) fail("redirecting stderr");
  }
  ~Redirect() {
    flushAll();
    _dup2(saved_, 2);
    _close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int saved_;
};

// The running test as --gtest_filter names it.
std::string currentTest() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) throw std::runtime_error("runInChild needs a running test on Windows");
  return std::string(info->test_suite_name()) + "." + info->name();
}

// Counts the runInChild calls of the running test; starts again at every test.
class CallCounter : public testing::EmptyTestEventListener {
 public:
  static int next() {
    static CallCounter* counter = [] {
      auto* c = new CallCounter;  // owned by GoogleTest's listener list
      testing::UnitTest::GetInstance()->listeners().Append(c);
      return c;
    }();
    return ++counter->calls_;
  }
  void OnTestStart(const testing::TestInfo&) override { calls_ = 0; }

 private:
  int calls_ = 0;
};

std::string envValue(const char* name) {
  char buf[1024];
  const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// Sets an environment variable for the children started while it lives, then restores it.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::string& value) : name_(name), old_(envValue(name)) {
    had_ = !old_.empty();
    SetEnvironmentVariableA(name, value.c_str());
  }
  ~EnvSetting() { SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }
  EnvSetting(const EnvSetting&) = delete;
  EnvSetting& operator=(const EnvSetting&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_;
};

// Closes a handle on destruction.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

[[noreturn]] void endBySignal(int sig) { _exit(static_cast<int>(kSignalBase) + sig); }

LONG WINAPI endByFault(EXCEPTION_POINTERS*) { endBySignal(SIGSEGV); }

// The child's side: runs fn with descriptor 2 on the file the parent named, then ends.
[[noreturn]] void serveChild(const std::function<void()>& fn) {
  const std::string errPath = envValue(kChildErrVar);
  const int fd =
      _open(errPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0 || _dup2(fd, 2) < 0) _exit(kChildThrew);
  _close(fd);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(endByFault);
  for (int sig : {SIGABRT, SIGSEGV, SIGILL, SIGFPE}) std::signal(sig, endBySignal);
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
  _exit(0);
}

// Starts this executable for `test`, to serve call `call`, and returns its exit code.
DWORD runChildProcess(const std::string& test, int call, const std::string& errPath) {
  char exe[MAX_PATH];
  const DWORD len = GetModuleFileNameA(nullptr, exe, sizeof exe);
  if (len == 0 || len >= sizeof exe) throw std::runtime_error("cannot name the test binary");
  std::string cmd = "\"" + std::string(exe) + "\" --gtest_filter=" + test +
                    " --gtest_also_run_disabled_tests --gtest_repeat=1";

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherit, OPEN_EXISTING, 0, nullptr));
  if (nul.get() == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open NUL");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
  PROCESS_INFORMATION pi{};

  EnvSetting run(kChildRunVar, test + "#" + std::to_string(call));
  EnvSetting err(kChildErrVar, errPath);
  std::fflush(stdout);
  flushAll();
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    throw std::runtime_error("cannot start " + cmd);
  }
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &code)) {
    throw std::runtime_error("waiting for the child failed");
  }
  return code;
}

}  // namespace

std::string captureStderr(const std::function<void()>& fn) {
  const int fd = scratchFile();
  try {
    {
      Redirect r(fd);
      fn();
    }
    std::string out = readAll(fd);
    _close(fd);
    return out;
  } catch (...) {
    _close(fd);
    throw;
  }
}

ChildResult runInChild(const std::function<void()>& fn) {
  const std::string test = currentTest();
  const int call = CallCounter::next();
  if (envValue(kChildRunVar) == test + "#" + std::to_string(call)) serveChild(fn);

  const std::string errPath = freshName("zpbchild-");
  const DWORD code = runChildProcess(test, call, errPath);
  std::ifstream in(errPath, std::ios::binary);
  if (!in) {
    throw std::runtime_error("the child run of " + test + " never reached runInChild call " +
                             std::to_string(call) + " (exit code " + std::to_string(code) + ")");
  }
  ChildResult result{0, true, std::string(std::istreambuf_iterator<char>(in), {})};
  in.close();
  std::remove(errPath.c_str());
  if ((code & 0xFFFFFF00u) == kSignalBase) {
    result.exited = false;
    result.exitStatus = static_cast<int>(code & 0xFFu);
  } else {
    result.exitStatus = static_cast<int>(code & 0xFFu);
  }
  return result;
}

std::string tempRoot() {
  const char* env = std::getenv("ZPB_TEST_TMP");
  if (env == nullptr || *env == '\0') {
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    return dir;
  }
  std::error_code ec;
  std::filesystem::create_directories(env, ec);
  if (ec) throw std::runtime_error(std::string("cannot create ") + env + ": " + ec.message());
  return env;
}

TempDir::TempDir() {
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string name = freshName("zpbtest-");
    if (_mkdir(name.c_str()) == 0) {
      dir_ = name;
      return;
    }
    if (errno != EEXIST) fail("mkdir " + name);
  }
  fail("mkdir under " + tempRoot());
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
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

}  // namespace zpbtest
