// output.cpp - opening, writing and closing a command's output with every failure reported.
#include "export/output.h"

#include <cerrno>
#include <cstring>

namespace zpb {

namespace {

// Output files get a larger buffer than stdio's default: JSON and dumps of big pages run to
// tens of megabytes, and fewer system calls keep the tool close to the library's own speed.
constexpr size_t kOutputBuffer = 1 << 16;

}  // namespace

bool isStandardOutput(const std::string& path) { return path.empty() || path == "-"; }

bool reportWriteError(const std::string& name) {
  std::fprintf(stderr, "zpb: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
  return false;
}

OutputFile::OutputFile(const std::string& path) {
  if (isStandardOutput(path)) {
    name_ = "standard output";
    stream_ = stdout;
    return;
  }
  name_ = path;
  stream_ = std::fopen(path.c_str(), "wb");
  if (stream_ == nullptr) {
    std::fprintf(stderr, "zpb: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  owned_ = true;
  buffer_.reset(new char[kOutputBuffer]);
  std::setvbuf(stream_, buffer_.get(), _IOFBF, kOutputBuffer);
}

OutputFile::~OutputFile() {
  if (owned_ && stream_ != nullptr) std::fclose(stream_);
}

void OutputFile::write(const std::string& bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size() && writeError_ == 0)
    writeError_ = errno;
}

bool OutputFile::close() {
  if (stream_ == nullptr) return false;
  // The first error seen wins: a failed write, else the flush, else the close. Writes made by
  // others on the stream (the dump writer's) leave only the stream's error flag behind.
  int error = writeError_;
  if (std::fflush(stream_) != 0 && error == 0) error = errno;
  if (std::ferror(stream_) != 0 && error == 0) error = EIO;
  if (owned_) {
    if (std::fclose(stream_) != 0 && error == 0) error = errno;
    stream_ = nullptr;
    owned_ = false;
  }
  if (error == 0) return true;
  errno = error;
  return reportWriteError(name_);
}

}  // namespace zpb
