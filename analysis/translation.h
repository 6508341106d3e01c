// translation.h - runs the data model translator over one page for the tool's commands.
#ifndef ZPB_ANALYSIS_TRANSLATION_H
#define ZPB_ANALYSIS_TRANSLATION_H

#include <functional>
#include <string>
#include <vector>

#include "analysis/pageview.h"
#include "base/lbstatus.h"
#include "datamodel/lddmpi.h"

namespace zpb {

// Where the tool reads the page named on its command line: "-" is standard input, read
// through the system's name for it, "/dev/stdin" (so the page is named "stdin", in the folder
// "dev"); any other name is a path. On Windows "-" is a file name like any other.
constexpr const char* kStandardInputPath = "/dev/stdin";
std::string pagePathOf(const std::string& page);

// The path made absolute, with its folder resolved the way the file system sees it (".", ".."
// and symbolic links) and the file name kept as given, so that the translator's directory name
// is the real folder's. A path whose folder does not exist (or cannot be resolved) is returned
// as given, so that loading it fails with the system's reason. When the absolute path would
// be longer than the reader accepts (ZPB_MAX_PATH), the folder is reached relative to the
// current one instead, its own name kept last, so that a page that loads from the path as
// given also loads here.
std::string absolutePagePath(const std::string& path);

// A message of the translator's status.
struct StatusMessage {
  std::string facility;
  std::string code;
  std::string text;
};

// What one translation gave.
struct TranslationResult {
  // False when the page could not be loaded; the reading module has printed its one line.
  bool loaded = false;
  // True when the status recorded a failure: a page that did not load, or a reading that an
  // exception cut short (the page in the data model is then partial).
  bool failed = false;
  std::string pageName;  // what the translator derived from the path (bytes)
  std::string dirName;
  std::vector<StatusMessage> messages;  // in the order the status received them

  // Loaded whole: no failure and no message.
  bool succeeded() const { return loaded && !failed && messages.empty(); }
};

// Runs around the reading pass, for a caller that must know which data model calls it made.
struct ReadingWatch {
  std::function<void()> before;  // between init and read
  std::function<void()> after;   // between read and close
  // Asked after `before` when the page loaded: false skips the reading pass (and `after`), for
  // a caller that makes what it needs from the page view instead. The result then holds what
  // init and close gave: the same as a reading pass that adds nothing to the status. The
  // translator is then freed when the translation returns, leaveToExit or not.
  std::function<bool()> read = nullptr;
  // True: the translator, its reader and the reading pass's records are never destroyed but
  // left to the process's end, for a tool that exits once its output is written (freeing a
  // large page's records one by one costs more than the rest of the exit). They stay reachable,
  // so leak checkers do not count them.
  bool leaveToExit = false;
};

// Loads the page at path (pagePathOf, then made absolute with absolutePagePath) and drives
// LAZolvaneSchToDM through init, read and close with one status, building into model (not owned).
// Exceptions other than the library's own pass through.
TranslationResult translatePage(const std::string& path, LDSchDMPI& model,
                                const ReadingWatch& watch = {});

// translatePage, with view set to the page view of the translation's own load: what
// loadPageView(viewPath) would give, without loading the page a second time (PageViewWatch).
// When the page does not load, view is the view of that failed load.
TranslationResult translatePage(const std::string& path, LDSchDMPI& model, PageView& view,
                                const std::string& viewPath);

// The messages of status, in order.
std::vector<StatusMessage> messagesOf(const LBStatus& status);

// Prints each message on the standard error stream as "zpb: FACILITY-CODE: TEXT".
void printMessages(const std::vector<StatusMessage>& messages);

}  // namespace zpb

#endif  // ZPB_ANALYSIS_TRANSLATION_H
