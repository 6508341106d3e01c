// runner.h - the folder runner: pages on a pool of threads, a progress line, cancellation, and
// `zpb convert`'s run with its combined report.
#ifndef ZPB_BATCH_RUNNER_H
#define ZPB_BATCH_RUNNER_H

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/convert.h"

namespace zpb {

// The number of threads for jobs (0: one per core the system reports, at least 1).
int threadCount(int jobs);

// Lets the texts of the pages done go while pages are converted on several threads at once: a
// new text epoch (LAZolvaneSchReader::newTextEpoch) once every twice as many pages as are in
// flight (every page when one is), counted over every thread. Each epoch that frees texts has
// the text table swept whole, under each shard's lock in turn, while the pages in flight wait for
// the shard they need; with an epoch per page and a page on every thread, the texts of all the
// pages in flight would be swept once for each page. This way a sweep frees the texts of twice
// as many pages as it walks past, and the table holds those of at most about three times as many
// pages as are in flight. Safe to call on several threads at once.
class TextEpochPacer {
 public:
  // One page is done, while inFlight pages (at least 1) are being converted at once.
  void pageDone(std::size_t inFlight);

 private:
  std::atomic<std::size_t> done_{0};
};

// Runs work(i) for every i below count on `jobs` threads (threadCount), each item once, items
// started in increasing order. Once *cancel becomes true no further item starts; the items in
// flight finish. finished(i) is called on the calling thread for each item done, in the order
// they finish, and tick() about ten times a second while items run (both may be empty). work
// must be safe to call on several threads at once. Returns the number of items done.
std::size_t runPool(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                    const std::function<void(std::size_t)>& finished,
                    const std::function<void()>& tick, const std::atomic<bool>* cancel);

// A progress line on the standard error stream, "[####    ] 120/2000  85.2 pages/s  0:22 left",
// redrawn in place at most ten times a second; every call does nothing when not enabled.
class RateProgress {
 public:
  RateProgress(std::size_t total, bool enabled);
  ~RateProgress() { hide(); }
  RateProgress(const RateProgress&) = delete;
  RateProgress& operator=(const RateProgress&) = delete;
  void show(std::size_t done);
  // Clears the line, so that other text can go on its own lines.
  void hide();

 private:
  std::size_t total_;
  bool enabled_;
  bool shown_ = false;
  double start_;
};

// True when the standard error stream is a terminal.
bool stderrTerminal();

// While alive, the first SIGINT (or SIGTERM) sets *flag instead of ending the process; a second
// one goes to the handler that was there before. The previous handlers come back afterwards.
// One at a time per process.
class CancelOnSignal {
 public:
  explicit CancelOnSignal(std::atomic<bool>* flag);
  ~CancelOnSignal();
  CancelOnSignal(const CancelOnSignal&) = delete;
  CancelOnSignal& operator=(const CancelOnSignal&) = delete;
};

// What `zpb convert` is asked.
struct ConvertOptions {
  std::vector<std::string> sources;  // page files and folders
  std::string outDir;
  std::vector<Format> formats;
  int jobs = 0;         // threads; 0: one per core
  bool update = false;  // skip pages whose outputs are up to date
  bool progress = false;
  bool catchSignals = false;  // SIGINT and SIGTERM set *cancel (CancelOnSignal) during the run
};

// What it did.
struct ConvertSummary {
  std::size_t pages = 0, converted = 0, upToDate = 0, failed = 0, notDone = 0, warnings = 0;
  std::size_t folderErrors = 0;  // folders that could not be read
  bool interrupted = false;
  bool reportWritten = false;
};

// The outputs of a page found below a source: OUTDIR/RELATIVE with the page's ending replaced by
// each format's, in the order of formats.
std::vector<PageTarget> targetsFor(const std::string& outDir, const std::string& relative,
                                   const std::vector<Format>& formats);

// Converts every page of the sources (walkPages) on a pool of threads, each with convertPage,
// skipping up-to-date pages with update. Prints each failed page's one line on the standard
// error stream as it fails, with the progress line when asked, and writes OUTDIR/report.json:
//
//   {"format": "zpb-convert", "version": 1, "formats": [names],
//    "pages": [{"path", "result": "converted" | "up-to-date" | "failed" | "not-done",
//               "outputs": [paths relative to OUTDIR], "error": null | the one line,
//               "check": null | the page's entry of `zpb check --translate --format json`}],
//    "summary": {"pages", "converted", "upToDate", "failed", "notDone", "warnings",
//                "interrupted"}}
//
// Pages are in walk order whatever the number of threads, so the report and every output are
// the same for any jobs. Once *cancel is set (by a signal with catchSignals), pages in flight
// finish, no other starts and the rest are "not-done". Two pages whose outputs would be the same
// files: the later fails. Pages' texts are let go as the run goes (TextEpochPacer, the threads
// being the pages in flight), so memory stays that of the pages in flight and the last few done.
ConvertSummary runConvert(const ConvertOptions& options, const std::atomic<bool>* cancel);

}  // namespace zpb

#endif  // ZPB_BATCH_RUNNER_H
