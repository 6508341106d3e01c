// fuzzharness.h - what the fuzz targets share: a scratch folder, stderr capture, report checks.
//
// The loader takes a path, so every input goes through a file in a folder of this process's
// own (write, load, unlink). The one line a failed load prints is captured and checked: a
// target aborts, which the fuzzing engine reports as a finding, when a load says more or
// less than it should. Linux and glibc only (the capture swaps the stderr stream).
#ifndef ZPB_FUZZ_FUZZHARNESS_H
#define ZPB_FUZZ_FUZZHARNESS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zpbfuzz {

// A folder made on first use under $ZPB_FUZZ_TMP, else /dev/shm when writable, else /tmp;
// removed with its files when the process ends normally. Aborts when it cannot be made.
class Scratch {
 public:
  // The process's one scratch folder.
  static Scratch& get();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // The path of `name` in the folder.
  std::string path(const char* name) const;
  // Writes the bytes to `name` in the folder and returns its path. Aborts on failure.
  std::string write(const char* name, const uint8_t* data, size_t size) const;

 private:
  Scratch();
  ~Scratch();
  std::string dir_;
};

// Sends everything written through the stderr stream (fprintf, perror) into memory while
// it lives. Sanitizer reports and the fuzzing engine's own output keep going to file
// descriptor 2. One capture at a time.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();  // restores the stream
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything captured so far.
  std::string text();

 private:
  FILE* saved_;
};

// Prints "zpb fuzz: WHAT" and the captured report on the real standard error stream, then
// aborts: the input is a finding.
[[noreturn]] void finding(const std::string& what, const std::string& report);

// Checks that `report` is exactly one line "PATH: TEXT\n" and returns TEXT; a finding
// otherwise.
std::string oneLine(const std::string& report, const std::string& path);

}  // namespace zpbfuzz

#endif  // ZPB_FUZZ_FUZZHARNESS_H
