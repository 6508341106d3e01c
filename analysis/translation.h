// translation.h - runs the data model translator over one page for the tool's commands.
#ifndef ZPB_ANALYSIS_TRANSLATION_H
#define ZPB_ANALYSIS_TRANSLATION_H

#include <functional>
#include <string>
#include <vector>

#include "base/lbstatus.h"
#include "datamodel/lddmpi.h"

namespace zpb {

// The path made absolute, with its folder resolved the way the file system sees it (".", ".."
// and symbolic links, as far as the folder exists) and the file name kept as given, so that
// the translator's directory name is the real folder's. A path whose folder cannot be resolved
// is made absolute and normalised as text.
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
  std::string pageName;  // what the translator derived from the path (bytes)
  std::string dirName;
  std::vector<StatusMessage> messages;  // in the order the status received them

  // Loaded, and no message (a message means the reading was cut short).
  bool succeeded() const { return loaded && messages.empty(); }
};

// Runs around the reading pass, for a caller that must know which data model calls it made.
struct ReadingWatch {
  std::function<void()> before;  // between init and read
  std::function<void()> after;   // between read and close
};

// Loads the page at path (made absolute with absolutePagePath) and drives LAZolvaneSchToDM
// through init, read and close with one status, building into model (not owned). Exceptions
// other than the library's own pass through.
TranslationResult translatePage(const std::string& path, LDSchDMPI& model,
                                const ReadingWatch& watch = {});

// The messages of status, in order.
std::vector<StatusMessage> messagesOf(const LBStatus& status);

// Prints each message on the standard error stream as "zpb: FACILITY-CODE: TEXT".
void printMessages(const std::vector<StatusMessage>& messages);

}  // namespace zpb

#endif  // ZPB_ANALYSIS_TRANSLATION_H
