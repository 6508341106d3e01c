// cmd_check.cpp - zpb check: loads every page given, folders searched for *.zpb.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/report.h"
#include "analysis/translation.h"
#include "base/lbstring.h"
#include "batch/runner.h"
#include "batch/walk.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "export/checkreport.h"
#include "export/jsonsink.h"
#include "export/output.h"
#include "schematic/lazolvaneschmessages.h"
#include "schematic/lazolvaneschreader.h"

namespace zpb {

namespace {

namespace fs = std::filesystem;

// Batches longer than this get a progress bar (when the standard error stream is a terminal).
constexpr std::size_t kProgressThreshold = 50;

// One page as the options ask for it.
PageCheck checkOne(const std::string& page, const CheckOptions& options) {
  PageCheck check;
  if (options.translate)
    check = checkPage(page, true);
  else if (options.report())
    check = checkPage(page, false);
  else
    check.loaded = LAZolvaneSchReader(LBString(page.c_str())).isReadBinarySuccess();
  return check;
}

}  // namespace

int runCheck(const std::vector<std::string>& paths, const CheckOptions& options) {
  std::vector<std::string> pages;
  int failures = 0;
  for (const std::string& path : paths) {
    // A report reads the page again (the view's bytes the load does not keep; a failed page
    // loaded by its name as given): standard input is kept whole first.
    if (path == "-" && options.report() && !holdStandardInput()) return kExitFailed;
    std::error_code error;
    if (fs::is_directory(path, error)) {
      // Every folder that cannot be read, at any depth, is one failure; the walk goes on.
      PageWalk walk = walkPages({path});
      for (const std::string& line : walk.errors) std::fprintf(stderr, "%s\n", line.c_str());
      failures += static_cast<int>(walk.errors.size());
      for (FoundPage& page : walk.pages) pages.push_back(std::move(page.path));
    } else {
      pages.push_back(pagePathOf(path));  // a file, or nothing: the reader says what is wrong
    }
  }

  if (pages.empty()) std::fprintf(stderr, "zpb: no page found (no .zpb file in the paths given)\n");

  const bool longBatch = pages.size() > kProgressThreshold && stderrIsTerminal();
  ProgressBar bar(pages.size(), longBatch);
  // With the bar on, a failing page's line is held back (in memory) while the page loads and
  // printed once the bar has cleared its line; the JSON report keeps the line as well.
  const bool hold = longBatch || options.json;
  OutputFile out("");
  JsonTextWriter json(out, true);
  if (options.json) beginCheckReport(json);
  std::size_t read = 0, warnings = 0;
  // What one page's check shows, in page order whatever the number of threads.
  auto record = [&](PageCheck& check) {
    if (check.loaded)
      ++read;
    else
      ++failures;
    warnings += check.warnings.size();
    if (options.json) {
      emitPageCheck(json, check);
    } else if (!check.warnings.empty()) {
      bar.hide();
      writeWarningLines(out, check);
    }
  };
  if (options.jobs != 1) {
    // Pages on the folder runner's threads; each page's line is taken on its thread and shown
    // with its page, once every earlier page has been.
    std::vector<std::unique_ptr<PageCheck>> checks(pages.size());
    std::vector<bool> done(pages.size(), false);
    std::size_t shown = 0;
    // The texts of the pages done can go once no page in flight uses them: a new epoch every as
    // many pages as there are threads (each epoch that frees texts sweeps the whole table), and
    // one after the last.
    const std::size_t epochPages = static_cast<std::size_t>(threadCount(options.jobs));
    std::atomic<std::size_t> pagesDone{0};
    auto work = [&](std::size_t i) {
      LAZolvaneSchMessageSink lines;
      auto check = std::make_unique<PageCheck>(checkOne(pages[i], options));
      check->path = pages[i];
      check->failureLine = lines.last();
      checks[i] = std::move(check);
      if (pagesDone.fetch_add(1, std::memory_order_relaxed) % epochPages == epochPages - 1)
        LAZolvaneSchReader::newTextEpoch();
    };
    auto finished = [&](std::size_t i) {
      done[i] = true;
      for (; shown < pages.size() && done[shown]; ++shown) {
        PageCheck& check = *checks[shown];
        if (!check.failureLine.empty()) {
          bar.hide();
          std::fprintf(stderr, "%s\n", check.failureLine.c_str());
        }
        record(check);
        checks[shown].reset();
        bar.show(shown + 1);
      }
    };
    runPool(pages.size(), options.jobs, work, finished, nullptr, nullptr);
    LAZolvaneSchReader::newTextEpoch();
  }
  for (std::size_t i = 0; options.jobs == 1 && i < pages.size(); ++i) {
    bar.show(i);
    std::unique_ptr<LAZolvaneSchMessageSink> held;
    if (hold) held = std::make_unique<LAZolvaneSchMessageSink>();
    PageCheck check = checkOne(pages[i], options);
    if (held != nullptr) {
      const std::vector<std::string> said = held->lines();
      held.reset();
      if (!said.empty()) bar.hide();
      for (const std::string& line : said) {
        std::fprintf(stderr, "%s\n", line.c_str());
        if (!check.failureLine.empty()) check.failureLine += "\n";
        check.failureLine += line;
      }
    }
    record(check);
  }
  bar.hide();

  if (options.json) {
    endCheckReport(json, pages.size(), read, static_cast<std::size_t>(failures), warnings);
    json.raw("\n");
    json.flush();
  } else {
    std::string summary = std::to_string(read) + (read == 1 ? " page" : " pages") + " read, " +
                          std::to_string(failures) + " failed";
    if (options.report())
      summary += ", " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
    out.write(summary + "\n");
  }
  const bool written = out.close();
  const bool failed = failures != 0 || pages.empty() || (options.failOnWarnings && warnings > 0);
  return !failed && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
