// memstream.h - MemoryStream: a stdio stream whose bytes end up in memory, for the writers
// that write to a FILE*.
#ifndef ZPB_PYTHON_MEMSTREAM_H
#define ZPB_PYTHON_MEMSTREAM_H

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace zpbpy {

// Owns the stream and its buffer. Not copyable. Throws std::bad_alloc when the stream cannot
// be made or a write ran out of memory.
class MemoryStream {
 public:
  MemoryStream() {
    stream_ = open_memstream(&data_, &size_);
    if (stream_ == nullptr) throw std::bad_alloc();
  }
  ~MemoryStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(data_);
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  FILE* get() const { return stream_; }

  // Everything written so far. Call once, after the writer is done with the stream.
  std::string take() {
    const bool failed = std::ferror(stream_) != 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (failed || !closed) throw std::bad_alloc();
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  FILE* stream_ = nullptr;
};

}  // namespace zpbpy

#endif  // ZPB_PYTHON_MEMSTREAM_H
