// diversion.h - StderrDiversion: holds back what is written to the standard error stream.
#ifndef ZPB_CLI_DIVERSION_H
#define ZPB_CLI_DIVERSION_H

#include <cstdio>
#include <string>

namespace zpb {

// Sends file descriptor 2 to a temporary file between begin() and end(), so that a caller can
// decide where the text goes (the progress bar clears its line first). Works on every write to
// the descriptor: stdio, perror and write(2) alike.
class StderrDiversion {
 public:
  // Makes the temporary file; see ok().
  StderrDiversion();
  ~StderrDiversion();
  StderrDiversion(const StderrDiversion&) = delete;
  StderrDiversion& operator=(const StderrDiversion&) = delete;

  // False when the temporary file or the descriptors could not be set up: begin() and end()
  // then do nothing and the text goes straight to the standard error stream.
  bool ok() const { return file_ != nullptr; }
  void begin();
  // Restores the standard error stream; returns what was written since begin().
  std::string end();

 private:
  FILE* file_ = nullptr;
  int saved_ = -1;  // the standard error descriptor while diverted
  long start_ = 0;  // where the text of the current diversion starts in the file
};

}  // namespace zpb

#endif  // ZPB_CLI_DIVERSION_H
