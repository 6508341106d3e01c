// diversion.cpp - redirecting descriptor 2 into a temporary file and reading it back.
#include "cli/diversion.h"

#ifdef _WIN32
#include <io.h>
#define ZPB_DUP _dup
#define ZPB_DUP2 _dup2
#define ZPB_CLOSE _close
#define ZPB_LSEEK _lseek
#define ZPB_READ _read
#define ZPB_FILENO _fileno
#else
#include <unistd.h>
#define ZPB_DUP dup
#define ZPB_DUP2 dup2
#define ZPB_CLOSE close
#define ZPB_LSEEK lseek
#define ZPB_READ read
#define ZPB_FILENO fileno
#endif

namespace zpb {

StderrDiversion::StderrDiversion() : file_(std::tmpfile()) {}

StderrDiversion::~StderrDiversion() {
  if (saved_ >= 0) end();
  if (file_ != nullptr) std::fclose(file_);
}

void StderrDiversion::begin() {
  if (file_ == nullptr || saved_ >= 0) return;
  // Text buffered before the diversion must reach the old target, not the file.
  std::fflush(stderr);
  const int fd = ZPB_FILENO(file_);
  // Text of earlier diversions stays in the file: with 300 bytes there, start_ is 300 and end()
  // reads from that offset.
  start_ = static_cast<long>(ZPB_LSEEK(fd, 0, SEEK_END));
  saved_ = ZPB_DUP(2);
  if (saved_ >= 0 && ZPB_DUP2(fd, 2) < 0) {
    ZPB_CLOSE(saved_);
    saved_ = -1;
  }
}

std::string StderrDiversion::end() {
  if (saved_ < 0) return std::string();
  // Buffered text must go out while descriptor 2 is still the file, or it would be missing from
  // the result.
  std::fflush(stderr);
  ZPB_DUP2(saved_, 2);
  ZPB_CLOSE(saved_);
  saved_ = -1;

  std::string text;
  const int fd = ZPB_FILENO(file_);
  // Descriptor 2 shared this file's offset, so writing left it past the text.
  ZPB_LSEEK(fd, start_, SEEK_SET);
  char buffer[512];
  for (;;) {
    auto n = ZPB_READ(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace zpb
