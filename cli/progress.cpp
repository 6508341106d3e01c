// progress.cpp - drawing and clearing the progress line.
#include "cli/progress.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zpb {

namespace {

constexpr int kBarWidth = 40;
// Wide enough for the bar and two counts of up to ten digits each.
constexpr int kLineWidth = kBarWidth + 25;

}  // namespace

bool stderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

void ProgressBar::show(std::size_t done) {
  if (!enabled_ || total_ == 0) return;
  // Redrawn when the figure in tenths of a percent moves, or after hide(): a batch of many
  // small pages must not spend its time on the terminal.
  const std::size_t step = done * 1000 / total_;
  if (shown_ && step == lastStep_) return;
  lastStep_ = step;
  const std::size_t filled = done * kBarWidth / total_;
  std::string line = "\r[";
  line.append(filled, '#');
  line.append(kBarWidth - filled, ' ');
  line += "] " + std::to_string(done) + "/" + std::to_string(total_);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::hide() {
  if (!shown_) return;
  std::string blank = "\r" + std::string(kLineWidth, ' ') + "\r";
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace zpb
