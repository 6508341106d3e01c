// cmd_convert.cpp - zpb convert: every page of files and folders to the formats asked for.
#include <atomic>
#include <cstdio>
#include <string>

#include "batch/runner.h"
#include "cli/commands.h"

namespace zpb {

namespace {

// The exit status of a run cut short by SIGINT: the shell's for a command the signal ended.
constexpr int kExitInterrupted = 130;

}  // namespace

int runConvert(const std::vector<std::string>& sources, const std::string& outDir,
               const std::string& formats, int jobs, bool update) {
  ConvertOptions options;
  std::string error;
  if (!parseFormats(formats, options.formats, error)) {
    std::fprintf(stderr, "zpb: --to: %s\n", error.c_str());
    return kExitUsage;
  }
  options.sources = sources;
  options.outDir = outDir;
  options.jobs = jobs;
  options.update = update;
  options.progress = stderrTerminal();

  options.catchSignals = true;
  std::atomic<bool> cancel{false};
  const ConvertSummary summary = zpb::runConvert(options, &cancel);
  std::string line = std::to_string(summary.pages) + (summary.pages == 1 ? " page: " : " pages: ") +
                     std::to_string(summary.converted) + " converted, " +
                     std::to_string(summary.upToDate) + " up to date, " +
                     std::to_string(summary.failed) + " failed";
  if (summary.interrupted)
    line += ", " + std::to_string(summary.notDone) + " not done (interrupted)";
  std::printf("%s\n", line.c_str());
  if (summary.pages == 0)
    std::fprintf(stderr, "zpb: no page found (no .zpb file in the paths given)\n");
  if (!summary.reportWritten) return kExitFailed;
  if (summary.interrupted) return kExitInterrupted;
  const bool failed = summary.failed != 0 || summary.folderErrors != 0 || summary.pages == 0;
  return failed ? kExitFailed : kExitOk;
}

}  // namespace zpb
