// commands.h - the tool's subcommands, one function each, returning the process exit status.
//
// Exit statuses: kExitOk on success; kExitFailed when a page could not be loaded, translated or
// written (the reason is on the standard error stream already); kExitUsage for a command line
// that does not parse (main's business).
#ifndef ZPB_CLI_COMMANDS_H
#define ZPB_CLI_COMMANDS_H

#include <string>
#include <vector>

namespace zpb {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// zpb dump PAGE [-o FILE]: the text dump, byte for byte, to FILE or standard output.
int runDump(const std::string& page, const std::string& output);

// zpb trace PAGE: every data model call of the translation, one JSON object per line.
int runTrace(const std::string& page);

// zpb json PAGE [-o FILE] [--compact]: the translated page as one JSON document.
int runJson(const std::string& page, const std::string& output, bool compact);

// zpb svg PAGE [-o FILE] [--black-and-white]: a picture of the translated page.
int runSvg(const std::string& page, const std::string& output, bool blackAndWhite);

// zpb html PAGE -o FILE.html, or zpb html DIR -o OUTDIR: the viewer of a page, or of every page
// below a folder with an index.
int runHtml(const std::string& path, const std::string& output, bool blackAndWhite);

// zpb nets PAGE [-o FILE] [--compact]: the page's nets as one JSON document.
int runNets(const std::string& page, const std::string& output, bool compact);

// zpb kicad PAGE|DIR -o OUT [--scale MM] [--report]: a KiCad 6 schematic per page; for a folder,
// OUT is a folder that mirrors it. scale 0: detected from the page's grid. listLosses: each page's
// report with what the schematic does not carry, as lines on standard output.
int runKicad(const std::string& input, const std::string& output, double scale,
             bool listLosses);

// zpb info PAGE: the page file's layout, record by record.
int runInfo(const std::string& page);

// zpb records PAGE [-o FILE]: every record of both sets as JSON Lines, the page first.
int runRecords(const std::string& page, const std::string& output);

// For a command that loads standard input's page more than once: when standard input is not a
// regular file (a pipe, a terminal), reads it to its end into an unnamed temporary file that
// then stands in its place, so that each load reads the page from the start. True when done or
// not needed; false after reporting "zpb: cannot read standard input: REASON".
bool holdStandardInput();

// How `zpb check` reports.
struct CheckOptions {
  bool translate = false;       // --translate: the translation report of every page
  bool json = false;            // --format json: one machine-readable report on standard output
  bool failOnWarnings = false;  // --fail-on-warnings: a warning makes the status 1
  int jobs = 1;                 // -j: pages checked at once (0: one per core); same output
  // The report is made when any of them is set.
  bool report() const { return translate || json || failOnWarnings; }
};

// zpb check PATH...: loads every page given or found in the folders given. Finding no page at all
// is a failure.
int runCheck(const std::vector<std::string>& paths, const CheckOptions& options = {});

// zpb convert SRC... -o OUTDIR --to FORMATS [-j N] [--update]: every page to every format, on
// N threads (0: one per core), with OUTDIR/report.json; 130 when SIGINT cut the run short.
int runConvert(const std::vector<std::string>& sources, const std::string& outDir,
               const std::string& formats, int jobs, bool update);

}  // namespace zpb

#endif  // ZPB_CLI_COMMANDS_H
