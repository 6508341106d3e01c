// progress.h - ProgressBar: a one-line progress display on the standard error stream.
#ifndef ZPB_CLI_PROGRESS_H
#define ZPB_CLI_PROGRESS_H

#include <cstddef>

namespace zpb {

// Shows "[#####     ] done/total" on one line of the standard error stream, redrawn in place.
// Shown only when enabled; otherwise every call does nothing. Other output to the standard
// error stream goes on its own lines: hide() clears the bar first, show() draws it again.
class ProgressBar {
 public:
  ProgressBar(std::size_t total, bool enabled) : total_(total), enabled_(enabled) {}
  ~ProgressBar() { hide(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Draws the bar for `done` of the total items.
  void show(std::size_t done);
  // Clears the line and leaves the cursor at its start.
  void hide();

 private:
  std::size_t total_;
  bool enabled_;
  bool shown_ = false;
  std::size_t lastStep_ = 0;  // per mille of the last drawing
};

// True when the standard error stream is a terminal.
bool stderrIsTerminal();

}  // namespace zpb

#endif  // ZPB_CLI_PROGRESS_H
