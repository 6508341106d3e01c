// fuzzharness.cpp - scratch folder, stderr capture and report checks of the fuzz targets.
#include "fuzzharness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zpbfuzz {
namespace {

// Room for every report of one input; a load's line is a path and a short message.
constexpr size_t kCaptureBytes = 64 * 1024;

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "zpb fuzz: %s: %s\n", what.c_str(), std::strerror(errno));
  std::abort();
}

std::string scratchBase() {
  const char* env = std::getenv("ZPB_FUZZ_TMP");
  if (env != nullptr && *env != '\0') return env;
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";  // no disk traffic per input
  return "/tmp";
}

// The memory stream behind every capture, made once and closed when the process ends.
class CaptureMemory {
 public:
  CaptureMemory() : stream(fmemopen(buffer, sizeof buffer, "w")) {
    if (stream == nullptr) fatal("fmemopen");
  }
  ~CaptureMemory() { std::fclose(stream); }
  CaptureMemory(const CaptureMemory&) = delete;
  CaptureMemory& operator=(const CaptureMemory&) = delete;

  char buffer[kCaptureBytes] = {};
  FILE* stream;
};

CaptureMemory& captureMemory() {
  static CaptureMemory memory;
  return memory;
}

}  // namespace

Scratch& Scratch::get() {
  static Scratch scratch;
  return scratch;
}

Scratch::Scratch() {
  std::string name = scratchBase() + "/zpbfuzz-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) fatal("mkdtemp " + name);
  dir_ = name;
}

Scratch::~Scratch() {
  std::error_code ec;  // a leftover folder is harmless
  std::filesystem::remove_all(dir_, ec);
}

std::string Scratch::path(const char* name) const { return dir_ + "/" + name; }

std::string Scratch::write(const char* name, const uint8_t* data, size_t size) const {
  const std::string p = path(name);
  const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) fatal("open " + p);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fatal("write " + p);
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) fatal("close " + p);
  return p;
}

StderrCapture::StderrCapture() : saved_(stderr) {
  CaptureMemory& memory = captureMemory();
  std::fflush(stderr);
  std::rewind(memory.stream);
  stderr = memory.stream;  // glibc's stderr is a plain variable, read by every call
}

StderrCapture::~StderrCapture() { stderr = saved_; }

std::string StderrCapture::text() {
  CaptureMemory& memory = captureMemory();
  std::fflush(memory.stream);
  const long n = std::ftell(memory.stream);
  return std::string(memory.buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

void finding(const std::string& what, const std::string& report) {
  std::fprintf(stderr, "zpb fuzz: %s\n--- what the load printed (%zu bytes) ---\n%s---\n",
               what.c_str(), report.size(), report.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string oneLine(const std::string& report, const std::string& path) {
  const std::string head = path + ": ";
  if (report.size() <= head.size() || report.compare(0, head.size(), head) != 0)
    finding("the report does not start with the file name", report);
  if (report.back() != '\n' || report.find('\n') != report.size() - 1)
    finding("the report is not exactly one line", report);
  return report.substr(head.size(), report.size() - head.size() - 1);
}

}  // namespace zpbfuzz
