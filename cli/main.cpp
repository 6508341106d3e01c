// main.cpp - the zpb tool: command line, subcommands and exit statuses.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/heapsetup.h"
#include "export/output.h"
#include "export/textcodec.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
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
// The output files' buffer for a large page (see prepareHeapFor): a dump of 10,000 components
// (45 MB) wrote in 64 KiB blocks took a fifth longer.
constexpr size_t kLargePageOutputBuffer = 256 * 1024;
// The blocks the JSON and records writers hand to the output for a large page: the kernel's write
// of 1 MiB blocks took 0.6 of the system time of 64 KiB ones for the JSON of 100,000 components
// (0.75 of 256 KiB ones for the records). A small page keeps the writers' own blocks: there a
// larger block is only more memory.
constexpr size_t kLargePageOutputBlock = 1 << 20;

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
  return command->add_option("PAGE", page, "The page file (.zpb), or - for standard input")
      ->required()
      ->check(kNotEmpty);
}

// --encoding NAME: the code page of the page's texts.
CLI::Option* addEncoding(CLI::App* command, std::string& encoding) {
  return command
      ->add_option("--encoding", encoding,
                   "The code page the page's texts are in: latin1 (ISO 8859-1, the default), "
                   "cp1252 or utf8")
      ->check(CLI::IsMember({"latin1", "cp1252", "utf8"}))
      ->option_text("NAME");
}

CLI::Option* addOutput(CLI::App* command, std::string& output, const char* what) {
  return command->add_option("-o,--output", output, what)->option_text("FILE")->check(kNotEmpty);
}

// A standard stream the tool was started without (closed descriptor 0, 1 or 2) is held open
// on /dev/null for reading: writes to it fail as they would have, and no file the tool opens
// later can take its descriptor and receive its output.
void holdClosedStandardStreams() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
#endif
}

// Standard output written out; a failure not reported yet is reported now and makes the
// status 1, whatever the command said.
int finish(int status) {
  errno = 0;
  const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  if (!failed) return status;
  if (!standardOutputReported()) {
    if (errno == 0) errno = EIO;
    reportWriteError("standard output");
  }
  return kExitFailed;
}

}  // namespace

bool zpb::holdStandardInput() {
#ifndef _WIN32
  struct stat st;
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode)) return true;  // each open starts afresh
  FILE* copy = std::tmpfile();
  int error = copy == nullptr ? errno : 0;
  char buffer[1 << 15];
  while (error == 0) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    if (std::fwrite(buffer, 1, static_cast<size_t>(n), copy) != static_cast<size_t>(n))
      error = errno;
  }
  if (error == 0 && std::fflush(copy) != 0) error = errno;
  if (error == 0 && dup2(fileno(copy), 0) < 0) error = errno;
  if (copy != nullptr) std::fclose(copy);  // descriptor 0 keeps the file
  if (error != 0) {
    std::fprintf(stderr, "zpb: cannot read standard input: %s\n", std::strerror(error));
    return false;
  }
#endif
  return true;
}

namespace {

// The subcommands, in the order the help lists them.
enum Subcommand {
  kDump,
  kTrace,
  kJson,
  kSvg,
  kHtml,
  kNets,
  kKicad,
  kInfo,
  kRecords,
  kCheck,
  kConvert,
  kSubcommands
};

struct SubcommandName {
  const char* name;
  const char* description;
};

constexpr SubcommandName kSubcommandNames[kSubcommands] = {
    {"dump", "Write the text dump of every record of a page"},
    {"trace", "Translate a page and print every data model call, one JSON object per line"},
    {"json", "Translate a page and print it as one JSON document"},
    {"svg", "Draw a page as a schematic, an SVG picture"},
    {"html", "Write a page, or every page below a folder, as a self-contained HTML viewer"},
    {"nets", "Print a page's nets (wires and pins joined, with their names) as JSON"},
    {"kicad", "Export a page, or every page below a folder, as KiCad 6 schematics"},
    {"info", "Show a page file's byte order, header and every record with its offset"},
    {"records", "List every record of both sets, one JSON object per line (JSON Lines)"},
    {"check", "Load every page given, searching folders for *.zpb; report those that fail"},
    {"convert", "Convert every page of files and folders (searched for *.zpb) on every core"}};

// The subcommand a word names, or kSubcommands.
int subcommandNamed(const char* word) {
  for (int i = 0; i < kSubcommands; ++i)
    if (std::strcmp(word, kSubcommandNames[i].name) == 0) return i;
  return kSubcommands;
}

// The list of subcommands, for a command line that names none of them.
std::string subcommandList() {
  std::string list;
  for (const SubcommandName& command : kSubcommandNames) {
    if (!list.empty()) list += ", ";
    list += command.name;
  }
  return list;
}

// The subcommand the command line names: its first word that is one, before any "--" (the tool
// itself takes no option with a value, so no such word can be an option's value). kSubcommands
// when none.
int namedSubcommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (subcommandNamed(argv[i]) != kSubcommands) return subcommandNamed(argv[i]);
  }
  return kSubcommands;
}

int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  holdClosedStandardStreams();
  try {
    return finish(run(argc, argv));
  } catch (const std::bad_alloc&) {
    std::fputs("zpb: out of memory\n", stderr);
    return kExitFailed;
  }
}

namespace {

int run(int argc, char** argv) {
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
      "Exit status: 0 success, 1 a page could not be loaded, translated or written (or the tool "
      "ran out of memory), 2 usage error, 255 the reading module ran out of memory.");

  std::string page;
  std::string output;
  bool compact = false;
  std::string encoding = "latin1";
  std::vector<std::string> paths;

  // CLI11 would call a stray word an extra argument; say what it is instead.
  if (argc > 1 && argv[1][0] != '-' && subcommandNamed(argv[1]) == kSubcommands) {
    std::fprintf(stderr, "zpb: unknown subcommand '%s' (one of: %s)\n",
                 printableName(argv[1]).c_str(), subcommandList().c_str());
    std::fprintf(stderr, "Run with --help for more information.\n");
    return kExitUsage;
  }

  // Only the subcommand the command line names gets its options, and when its name is the first
  // word, only it is made: making CLI11's subcommands and options was most of the work of
  // starting the tool. Once a subcommand is parsed, CLI11 looks at no other (the tool takes one);
  // a command line that names none, or names one after other words (the help, the version, a
  // usage error), has every subcommand named, as the help lists them all.
  const int chosenIndex = namedSubcommand(argc, argv);
  const bool chosenFirst = chosenIndex != kSubcommands && subcommandNamed(argv[1]) == chosenIndex;
  CLI::App* commands[kSubcommands] = {};
  for (int i = 0; i < kSubcommands; ++i) {
    if (!chosenFirst || i == chosenIndex)
      commands[i] = app.add_subcommand(kSubcommandNames[i].name, kSubcommandNames[i].description);
  }
  CLI::App* const dump = commands[kDump];
  CLI::App* const trace = commands[kTrace];
  CLI::App* const json = commands[kJson];
  CLI::App* const svg = commands[kSvg];
  CLI::App* const html = commands[kHtml];
  CLI::App* const nets = commands[kNets];
  CLI::App* const kicad = commands[kKicad];
  CLI::App* const info = commands[kInfo];
  CLI::App* const records = commands[kRecords];
  CLI::App* const check = commands[kCheck];
  CLI::App* const convert = commands[kConvert];

  if (chosenIndex == kDump) {
    addPage(dump, page);
    addOutput(dump, output, "Write the dump to FILE instead of standard output");
  }

  if (chosenIndex == kTrace) {
    addPage(trace, page);
    addEncoding(trace, encoding);
  }

  if (chosenIndex == kJson) {
    addPage(json, page);
    addOutput(json, output, "Write the document to FILE instead of standard output");
    json->add_flag("--compact", compact, "Write the document on one line");
    addEncoding(json, encoding);
  }

  bool blackAndWhite = false;
  if (chosenIndex == kSvg) {
    addPage(svg, page);
    addOutput(svg, output, "Write the picture to FILE instead of standard output");
    addEncoding(svg, encoding);
    svg->add_flag("--black-and-white", blackAndWhite, "Draw everything in black on white");
  }

  std::string htmlPath;
  if (chosenIndex == kHtml) {
    html->add_option("PATH", htmlPath, "The page file (.zpb), or a folder of pages")
        ->required()
        ->check(kNotEmpty);
    html->add_option("-o,--output", output,
                     "The HTML file to write (for a page), or the folder (for a folder)")
        ->option_text("FILE|DIR")
        ->required()
        ->check(kNotEmpty);
    html->add_flag("--black-and-white", blackAndWhite, "Draw everything in black on white");
    addEncoding(html, encoding);
  }

  if (chosenIndex == kNets) {
    addPage(nets, page);
    addOutput(nets, output, "Write the document to FILE instead of standard output");
    nets->add_flag("--compact", compact, "Write the document on one line");
    addEncoding(nets, encoding);
  }

  double scale = 0;
  bool losses = false;
  if (chosenIndex == kKicad) {
    kicad
        ->add_option("PATH", page,
                     "The page file (.zpb), a folder of pages, or - for standard input")
        ->required()
        ->check(kNotEmpty);
    kicad->add_option("-o,--output", output, "The .kicad_sch file (a folder for a folder)")
        ->option_text("OUT")
        ->required()
        ->check(kNotEmpty);
    kicad
        ->add_option("--scale", scale,
                     "Millimetres per page unit (default: the page's grid becomes 1.27 mm)")
        ->check(CLI::PositiveNumber);
    kicad->add_flag("--report", losses,
                    "Print each page's report with what the schematic cannot carry");
    addEncoding(kicad, encoding);
  }

  if (chosenIndex == kInfo) addPage(info, page);

  if (chosenIndex == kRecords) {
    addPage(records, page);
    addOutput(records, output, "Write the listing to FILE instead of standard output");
  }

  CheckOptions checkOptions;
  std::string checkFormat = "text";
  if (chosenIndex == kCheck) {
    check->add_option("PATH", paths, "Page files and folders (- for standard input)")
        ->required()
        ->check(kNotEmpty);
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
  }

  std::vector<std::string> sources;
  std::string outDir, formats;
  int jobs = 0;
  bool update = false;
  if (chosenIndex == kConvert) {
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
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version are successes; every other parse error is a usage error. The texts go
    // through stdio, so that a failed write of standard output is seen and reported.
    std::ostringstream out, err;
    int status = app.exit(e, out, err);
    std::fputs(err.str().c_str(), stderr);
    const std::string text = out.str();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
      reportWriteError("standard output");
      return kExitFailed;
    }
    return status == 0 ? kExitOk : kExitUsage;
  }

  TextEncoding textEncoding = TextEncoding::Latin1;
  parseTextEncoding(encoding, textEncoding);  // checked by the parser
  setPageTextEncoding(textEncoding);

  const auto parsed = [](const CLI::App* command) { return command != nullptr && *command; };
  // A large page: its heap at once in huge pages, and larger blocks for its output files.
  const std::string& onePage = parsed(html) ? htmlPath : page;
  if (!onePage.empty() && prepareHeapFor(onePage)) {
    setOutputBuffer(kLargePageOutputBuffer);
    setOutputBlock(kLargePageOutputBlock);
    // Standard output too, when it is not a terminal: nothing has been written to it yet.
    static char largeStdoutBuffer[kLargePageOutputBuffer];
    if (!stdoutIsTerminal())
      std::setvbuf(stdout, largeStdoutBuffer, _IOFBF, kLargePageOutputBuffer);
  }
  if (parsed(dump)) return runDump(page, output);
  if (parsed(trace)) return runTrace(page);
  if (parsed(json)) return runJson(page, output, compact);
  if (parsed(svg)) return runSvg(page, output, blackAndWhite);
  if (parsed(html)) return runHtml(htmlPath, output, blackAndWhite);
  if (parsed(nets)) return runNets(page, output, compact);
  if (parsed(kicad)) return runKicad(page, output, scale, losses);
  if (parsed(info)) return runInfo(page);
  if (parsed(records)) return runRecords(page, output);
  if (parsed(convert)) return runConvert(sources, outDir, formats, jobs, update);
  checkOptions.json = checkFormat == "json";
  if (checkOptions.failOnWarnings) checkOptions.translate = true;
  return runCheck(paths, checkOptions);
}

}  // namespace
