// convert.h - one page to every output format asked for, with its report entry: what
// `zpb convert` does per page, and what the Python module calls per page for the same bytes.
#ifndef ZPB_BATCH_CONVERT_H
#define ZPB_BATCH_CONVERT_H

#include <string>
#include <vector>

#include "analysis/report.h"
#include "export/jsonsink.h"

namespace zpb {

enum class Format { Json, Records, Svg, Html, Dump };

// A format's name on the command line and the ending of its output files.
struct FormatInfo {
  Format format;
  const char* name;       // "json", "records", "svg", "html", "dump"
  const char* extension;  // ".json", ".jsonl", ".svg", ".html", ".dump"
  bool available;         // false: this build cannot write it
};
const std::vector<FormatInfo>& allFormats();
const FormatInfo& formatInfo(Format format);

// Parses a comma-separated list of format names ("json,svg") into formats, in the order given.
// Returns false with a one-line reason in error for an empty list, an unknown or unavailable
// name, or a name given twice.
bool parseFormats(const std::string& list, std::vector<Format>& formats, std::string& error);

// One output of a page.
struct PageTarget {
  Format format;
  std::string path;  // the file to write; its folder is made when missing
};

// What became of one page.
struct PageResult {
  enum class Outcome { Converted, UpToDate, Failed, NotDone };
  std::string page;  // the page's path, as given
  Outcome outcome = Outcome::NotDone;
  // The page's entry in the report of `zpb check --translate --format json` (the load, the
  // record counts, the translation report); valid when checked.
  bool checked = false;
  PageCheck check;
  std::vector<std::string> written;  // the targets written whole, in the order given
  // The first failure's one line: the reader's (for a page that did not load), the
  // translator's first message ("zpb: FACILITY-CODE: TEXT"), or "zpb: cannot write FILE: REASON".
  std::string error;
};

// Loads the page once (the translation's load, its page view, the reading pass only where the
// view alone does not give the translated page: translateForDocument), builds its report entry
// and writes each target (each output written whole through OutputFile, only after the page
// loaded). A page that does not load whole
// writes nothing. Never prints: the reader's line is taken on the calling thread (a message sink)
// and returned in error. Safe to call on many threads at once, for distinct targets. The bytes
// of each output are those of the matching subcommand (`zpb json`, `records`, `svg`, `dump`).
PageResult convertPage(const std::string& page, const std::vector<PageTarget>& targets);

// True when every target exists and none is older than the page (`--update`).
bool targetsUpToDate(const std::string& page, const std::vector<PageTarget>& targets);

// The outcome's name in the report: "converted", "up-to-date", "failed", "not-done".
const char* outcomeName(PageResult::Outcome outcome);

// One page of the report of `zpb convert` (see batch/runner.h): {"path", "result", "outputs",
// "error", "check"}; outputs are shown relative to outRoot when they lie below it.
void emitPageResult(JsonSink& sink, const PageResult& result, const std::string& outRoot);

}  // namespace zpb

#endif  // ZPB_BATCH_CONVERT_H
