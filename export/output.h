// output.h - OutputFile: where a command writes, standard output or a named file.
#ifndef ZPB_EXPORT_OUTPUT_H
#define ZPB_EXPORT_OUTPUT_H

#include <cstdio>
#include <memory>
#include <string>

namespace zpb {

// True when path names standard output: empty or "-".
bool isStandardOutput(const std::string& path);

// A stream for a command's output. Standard output is borrowed and never closed; a named file
// is created, or emptied when it exists, by the constructor and owned. Failures are reported on
// the standard error stream as "zpb: cannot open NAME: REASON" or "zpb: cannot write NAME:
// REASON" (NAME is "standard output" for standard output).
class OutputFile {
 public:
  // Opens path; see isOpen().
  explicit OutputFile(const std::string& path);
  // Closes a named file that close() did not close (errors then go unreported).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False after the open failed (already reported); get() is then null.
  bool isOpen() const { return stream_ != nullptr; }
  FILE* get() const { return stream_; }
  // Writes the bytes; errors are collected and reported by close().
  void write(const std::string& bytes);
  // Flushes, and closes a named file. False (reported) when any write, the flush or the close
  // failed. Call once.
  bool close();

 private:
  std::string name_;
  // The stream's buffer: stdio takes a size only together with a buffer of the caller's. It is
  // declared before stream_ so that it outlives every close.
  std::unique_ptr<char[]> buffer_;
  FILE* stream_ = nullptr;
  bool owned_ = false;
  int writeError_ = 0;  // errno of the first short write
};

// Reports a failed write to the stream named name: "zpb: cannot write NAME: REASON", REASON
// being the text of errno. Returns false.
bool reportWriteError(const std::string& name);

}  // namespace zpb

#endif  // ZPB_EXPORT_OUTPUT_H
