// main.cpp - the zpb tool: command line, subcommands and exit statuses.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#ifndef ZPB_VERSION
#error "ZPB_VERSION must be defined by the build"
#endif

namespace {

using namespace zpb;

// Standard output gets a larger buffer when it is not a terminal: dumps and traces of big pages
// are tens of megabytes.
constexpr size_t kStdoutBuffer = 1 << 16;

bool stdoutIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout)) != 0;
#else
  return isatty(STDOUT_FILENO) != 0;
#endif
}

// Refuses an empty PAGE: it names no file, and would otherwise turn into the current folder.
const CLI::Validator kNotEmpty(
    [](std::string& value) { return value.empty() ? std::string("must not be empty") : ""; }, "",
    "NOT_EMPTY");

CLI::Option* addPage(CLI::App* command, std::string& page) {
  return command->add_option("PAGE", page, "The page file (.zpb)")->required()->check(kNotEmpty);
}

CLI::Option* addOutput(CLI::App* command, std::string& output, const char* what) {
  return command->add_option("-o,--output", output, what)->option_text("FILE");
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Output is bytes: the dump must match the file it would write, line ends included.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // Static: standard output is flushed at exit, after main's locals are gone.
  static char stdoutBuffer[kStdoutBuffer];
  if (!stdoutIsTerminal()) std::setvbuf(stdout, stdoutBuffer, _IOFBF, kStdoutBuffer);

  CLI::App app("Reads binary schematic pages (.zpb): dumps, translates, draws and checks them.",
               "zpb");
  app.set_version_flag("--version", std::string("zpb ") + ZPB_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 success, 1 a page could not be loaded, translated or written, "
      "2 usage error.");

  std::string page;
  std::string output;
  bool compact = false;
  std::vector<std::string> paths;

  CLI::App* dump = app.add_subcommand("dump", "Write the text dump of every record of a page");
  addPage(dump, page);
  addOutput(dump, output, "Write the dump to FILE instead of standard output");

  CLI::App* trace = app.add_subcommand(
      "trace", "Translate a page and print every data model call, one JSON object per line");
  addPage(trace, page);

  CLI::App* json = app.add_subcommand("json", "Translate a page and print it as one JSON document");
  addPage(json, page);
  addOutput(json, output, "Write the document to FILE instead of standard output");
  json->add_flag("--compact", compact, "Write the document on one line");

  CLI::App* svg = app.add_subcommand("svg", "Translate a page and draw it as an SVG picture");
  addPage(svg, page);
  addOutput(svg, output, "Write the picture to FILE instead of standard output");
  bool blackAndWhite = false;
  svg->add_flag("--black-and-white", blackAndWhite, "Draw everything in black on white");

  std::string htmlPath;
  CLI::App* html = app.add_subcommand(
      "html", "Write a page, or every page below a folder, as a self-contained HTML viewer");
  html->add_option("PATH", htmlPath, "The page file (.zpb), or a folder of pages")
      ->required()
      ->check(kNotEmpty);
  html->add_option("-o,--output", output,
                   "The HTML file to write (for a page), or the folder (for a folder)")
      ->option_text("FILE|DIR")
      ->required()
      ->check(kNotEmpty);
  html->add_flag("--black-and-white", blackAndWhite, "Draw everything in black on white");

  CLI::App* info = app.add_subcommand(
      "info", "Show a page file's byte order, header and every record with its offset");
  addPage(info, page);

  CLI::App* records = app.add_subcommand(
      "records", "List every record of both sets, one JSON object per line (JSON Lines)");
  addPage(records, page);
  addOutput(records, output, "Write the listing to FILE instead of standard output");

  CLI::App* check = app.add_subcommand(
      "check", "Load every page given, searching folders for *.zpb; report those that fail");
  check->add_option("PATH", paths, "Page files and folders")->required()->check(kNotEmpty);
  CheckOptions checkOptions;
  std::string checkFormat = "text";
  check->add_flag("--translate", checkOptions.translate,
                  "Translate every page and report what does not reach the data model");
  check->add_option("--format", checkFormat, "text, or json: one report for all pages")
      ->check(CLI::IsMember({"text", "json"}))
      ->option_text("FORMAT");
  check
      ->add_option("-j,--jobs", checkOptions.jobs,
                   "Pages checked at once (0: one per core; default 1); the output is the same")
      ->check(CLI::NonNegativeNumber)
      ->option_text("N");
  check->add_flag("--fail-on-warnings", checkOptions.failOnWarnings,
                  "Exit with status 1 when the report has warnings (implies --translate)");

  CLI::App* convert = app.add_subcommand(
      "convert", "Convert every page of files and folders (searched for *.zpb) on every core");
  std::vector<std::string> sources;
  std::string outDir, formats;
  int jobs = 0;
  bool update = false;
  convert->add_option("SRC", sources, "Page files and folders")->required()->check(kNotEmpty);
  convert->add_option("-o,--output", outDir, "The folder for the outputs and report.json")
      ->required()
      ->check(kNotEmpty)
      ->option_text("OUTDIR");
  convert->add_option("--to", formats, "Formats, comma-separated: json,records,svg,html,dump")
      ->required()
      ->option_text("FORMATS");
  convert->add_option("-j,--jobs", jobs, "Pages converted at once (default: one per core)")
      ->check(CLI::NonNegativeNumber)
      ->option_text("N");
  convert->add_flag("--update", update, "Skip pages whose outputs are not older than the page");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are successes; every other parse error is a usage error.
    int status = app.exit(e);
    return status == 0 ? kExitOk : kExitUsage;
  }

  if (*dump) return runDump(page, output);
  if (*trace) return runTrace(page);
  if (*json) return runJson(page, output, compact);
  if (*svg) return runSvg(page, output, blackAndWhite);
  if (*html) return runHtml(htmlPath, output, blackAndWhite);
  if (*info) return runInfo(page);
  if (*records) return runRecords(page, output);
  if (*convert) return runConvert(sources, outDir, formats, jobs, update);
  checkOptions.json = checkFormat == "json";
  if (checkOptions.failOnWarnings) checkOptions.translate = true;
  return runCheck(paths, checkOptions);
}
