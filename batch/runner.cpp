// runner.cpp - the pool of threads, the progress line, cancellation and the convert run.
#include "batch/runner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "batch/walk.h"
#include "export/jsonsink.h"
#include "export/output.h"
#include "schematic/lazolvaneschreader.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zpb {

namespace fs = std::filesystem;

namespace {

// How often the calling thread wakes to redraw the progress line while items run.
constexpr std::chrono::milliseconds kTick(100);

// The steady clock never goes back when the system time is set, so the elapsed time and the rate
// stay sensible.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Any jobs of 0 or below counts as "one per core". The system may report 0 cores when it does not
// know, which gives one thread.
int threadCount(int jobs) {
  if (jobs > 0) return jobs;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores != 0 ? static_cast<int>(cores) : 1;
}

// Workers claim items from the shared counter and queue the finished ones; the calling thread
// empties the queue and alone runs finished and tick, so those two need no locking between
// themselves.
std::size_t runPool(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                    const std::function<void(std::size_t)>& finished,
                    const std::function<void()>& tick, const std::atomic<bool>* cancel) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::size_t> done;
  // There are never more threads than items: 8 jobs for 3 items start 3. A count of 0 still starts
  // one thread, whose first claim is already past the end.
  std::size_t running = static_cast<std::size_t>(std::max(1, threadCount(jobs)));
  running = std::min(running, std::max<std::size_t>(count, 1));
  const std::size_t threads = running;
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (;;) {
        // The flag is looked at before an item is claimed, so a claimed item is always worked. The
        // items done are therefore an unbroken run from 0, and cancelling leaves out only the
        // tail.
        if (cancel != nullptr && cancel->load()) break;
        const std::size_t item = next.fetch_add(1);
        if (item >= count) break;
        work(item);
        // The lock is taken only after the work. It also hands over what work wrote: the calling
        // thread takes the same mutex before it sees the item.
        std::lock_guard<std::mutex> hold(mutex);
        done.push_back(item);
        changed.notify_one();
      }
      std::lock_guard<std::mutex> hold(mutex);
      // A thread leaves the count only after its last item is queued, so a count of 0 with an
      // empty queue means nothing more can come.
      --running;
      changed.notify_one();
    });
  }
  std::size_t finishedCount = 0;
  std::unique_lock<std::mutex> hold(mutex);
  for (;;) {
    changed.wait_for(hold, kTick, [&] { return !done.empty() || running == 0; });
    while (!done.empty()) {
      const std::size_t item = done.front();
      done.pop_front();
      ++finishedCount;
      // The lock is let go around the callback, so that workers can queue their items while it
      // prints or writes.
      hold.unlock();
      if (finished) finished(item);
      hold.lock();
    }
    // The queue was found empty under this same hold of the lock, so no item can slip in between
    // the drain and this test.
    if (running == 0) break;
    hold.unlock();
    if (tick) tick();
    hold.lock();
  }
  hold.unlock();
  for (std::thread& thread : pool) thread.join();
  return finishedCount;
}

// Each call gets its own number from the counter, so exactly one thread in each group starts the
// epoch. With 4 pages in flight a group is 8, and the calls that read 7, 15 and 23 start one; with
// 1 in flight every call does. Relaxed order is enough, as only the count matters.
void TextEpochPacer::pageDone(std::size_t inFlight) {
  const std::size_t pages = inFlight > 1 ? 2 * inFlight : 1;
  if (done_.fetch_add(1, std::memory_order_relaxed) % pages == pages - 1)
    LAZolvaneSchReader::newTextEpoch();
}

bool stderrTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

namespace {

constexpr int kBarWidth = 30;
// The bar, two counts of up to ten digits, the rate and the time left.
constexpr int kLineWidth = kBarWidth + 60;

}  // namespace

// A total of 0 turns the line off, which also keeps show from dividing by it.
RateProgress::RateProgress(std::size_t total, bool enabled)
    : total_(total), enabled_(enabled && total > 0), start_(secondsNow()) {}

void RateProgress::show(std::size_t done) {
  if (!enabled_) return;
  const double elapsed = secondsNow() - start_;
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  // Whole cells, rounded down: 120 of 2000 pages fill 120 * 30 / 2000 = 1 of 30. done must not
  // exceed the total, or the count of blanks below would wrap around.
  const std::size_t filled = done * kBarWidth / total_;
  char figures[96];
  if (done > 0 && rate > 0) {
    // Rounded to the nearest second: 1880 pages left at 85.2 a second give 22, shown as 0:22.
    const long left = static_cast<long>(static_cast<double>(total_ - done) / rate + 0.5);
    std::snprintf(figures, sizeof figures, "] %zu/%zu  %.1f pages/s  %ld:%02ld left", done, total_,
                  rate, left / 60, left % 60);
  } else {
    std::snprintf(figures, sizeof figures, "] %zu/%zu", done, total_);
  }
  std::string line = "\r[";
  line.append(filled, '#');
  line.append(kBarWidth - filled, ' ');
  line += figures;
  // Blanks up to a fixed width cover what a longer earlier line left behind. The subtraction is
  // done in int so that an overlong line gives 0 and not a huge unsigned count.
  line.append(
      static_cast<std::size_t>(std::max<int>(0, kLineWidth - static_cast<int>(line.size()))), ' ');
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = true;
}

void RateProgress::hide() {
  if (!shown_) return;
  const std::string blank = "\r" + std::string(kLineWidth, ' ') + "\r";
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
  shown_ = false;
}

namespace {

// A signal handler is given nothing but the signal's number, so what it needs lives at file scope.
std::atomic<bool>* signalFlag = nullptr;
void (*previousInt)(int) = SIG_DFL;
void (*previousTerm)(int) = SIG_DFL;

// The first signal asks the run to stop; a second one gets the handler that was there before
// (the output files' cleanup, or the default end).
extern "C" void onCancelSignal(int sig) {
  // exchange returns the old value: false for the first signal, which only sets the flag. If the
  // flag was already set, by a signal or by other code, the earlier handler is put back and the
  // signal raised again for it.
  if (signalFlag == nullptr || signalFlag->exchange(true)) {
    std::signal(sig, sig == SIGINT ? previousInt : previousTerm);
    std::raise(sig);
  }
}

}  // namespace

CancelOnSignal::CancelOnSignal(std::atomic<bool>* flag) {
  // The flag is in place before the handlers that use it; the destructor goes the other way round,
  // handlers first.
  signalFlag = flag;
  previousInt = std::signal(SIGINT, onCancelSignal);
  previousTerm = std::signal(SIGTERM, onCancelSignal);
}

CancelOnSignal::~CancelOnSignal() {
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  signalFlag = nullptr;
}

std::vector<PageTarget> targetsFor(const std::string& outDir, const std::string& relative,
                                   const std::vector<Format>& formats) {
  std::string stem = relative;
  // Only the page ending is cut, in any case of letters: "a/b.ZPB" becomes "a/b.svg", while
  // "a/b.txt" becomes "a/b.txt.svg".
  if (isPageName(stem)) stem.resize(stem.size() - 4);
  std::vector<PageTarget> targets;
  for (Format format : formats)
    targets.push_back(
        {format, (fs::path(outDir) / (stem + formatInfo(format).extension)).string()});
  return targets;
}

ConvertSummary runConvert(const ConvertOptions& options, const std::atomic<bool>* cancel) {
  ConvertSummary summary;
  PageWalk walk = walkPages(options.sources);
  for (const std::string& error : walk.errors) std::fprintf(stderr, "%s\n", error.c_str());
  summary.folderErrors = walk.errors.size();
  const std::size_t count = walk.pages.size();
  summary.pages = count;

  // A page whose outputs an earlier page's would be fails; found by the hashes of the first
  // outputs' names, sorted, so that the plan of a large run stays small.
  std::unordered_map<std::size_t, std::string> clash;
  {
    // One output stands for all, since a page's outputs differ only in their endings. formats must
    // not be empty when there are pages. The path is normalized so that two spellings of one file
    // compare equal.
    auto firstOutput = [&](std::size_t i) {
      return fs::path(
                 targetsFor(options.outDir, walk.pages[i].relative(), options.formats).front().path)
          .lexically_normal()
          .string();
    };
    std::vector<std::pair<std::size_t, std::size_t>> hashes(count);
    for (std::size_t i = 0; i < count; ++i)
      hashes[i] = {std::hash<std::string>()(firstOutput(i)), i};
    std::sort(hashes.begin(), hashes.end());
    // Equal hashes lie side by side after the sort, and each page is compared with those before it
    // in its run. The names are built again because different names can share a hash. With pages
    // 0, 1 and 2 on one output, 1 is reported against 0 and 2 against 1.
    for (std::size_t k = 1; k < count; ++k)
      for (std::size_t j = k; j-- > 0 && hashes[j].first == hashes[k].first;) {
        const std::size_t earlier = std::min(hashes[j].second, hashes[k].second);
        const std::size_t later = std::max(hashes[j].second, hashes[k].second);
        if (clash.count(later) == 0 && firstOutput(earlier) == firstOutput(later))
          clash[later] = "zpb: " + walk.pages[later].path + ": its outputs would be those of " +
                         walk.pages[earlier].path;
      }
  }

  std::error_code made;
  fs::create_directories(options.outDir, made);
  const std::string reportPath = (fs::path(options.outDir) / "report.json").string();

  // Sized once and never grown: each worker fills only its own slot, so no lock is needed here.
  std::vector<std::unique_ptr<PageResult>> results(count);
  const std::size_t inFlight = static_cast<std::size_t>(std::max(1, threadCount(options.jobs)));
  TextEpochPacer epochs;
  auto work = [&](std::size_t i) {
    auto result = std::make_unique<PageResult>();
    const std::string& page = walk.pages[i].path;
    const std::vector<PageTarget> targets =
        targetsFor(options.outDir, walk.pages[i].relative(), options.formats);
    const auto clashing = clash.find(i);  // read only, while the pool runs
    // Tested before the update check; otherwise the earlier page's files could make this one look
    // up to date.
    if (clashing != clash.end()) {
      result->page = page;
      result->outcome = PageResult::Outcome::Failed;
      result->error = clashing->second;
    } else if (options.update && targetsUpToDate(page, targets)) {
      result->page = page;
      result->outcome = PageResult::Outcome::UpToDate;
    } else {
      *result = convertPage(page, targets);
    }
    results[i] = std::move(result);
    epochs.pageDone(inFlight);  // the texts of the pages done go once no page in flight uses them
  };

  // The report keeps the walk's order: a page's entry is written once every earlier page is
  // done, and then freed, so memory holds only the pages finished out of order.
  OutputFile reportOut(reportPath);
  JsonTextWriter report(reportOut, true);
  report.beginObject();
  report.memberString("format", "zpb-convert");
  report.member("version", 1);
  report.key("formats");
  report.beginArray();
  for (Format format : options.formats) report.string(formatInfo(format).name);
  report.endArray();
  report.key("pages");
  report.beginArray();
  std::size_t emitted = 0;
  // Touched by the calling thread only: neighbouring elements of a vector<bool> share bytes, so
  // workers could not set them without a lock.
  std::vector<bool> done(count, false);
  // If pages finish in the order 2, 0, 1, then page 2 waits, 0 is written at once, and 1 brings 2
  // out with it.
  auto emitReady = [&] {
    while (emitted < count && done[emitted]) {
      const PageResult& r = *results[emitted];
      emitPageResult(report, r, options.outDir);
      results[emitted].reset();
      ++emitted;
    }
  };

  // After the first output file: its cleanup handlers are in place, and a second signal goes on
  // to them.
  std::unique_ptr<CancelOnSignal> onSignal;
  // The handler writes to the flag, so with catchSignals the caller's object must not itself be
  // const.
  if (options.catchSignals && cancel != nullptr)
    onSignal = std::make_unique<CancelOnSignal>(const_cast<std::atomic<bool>*>(cancel));
  RateProgress bar(count, options.progress);
  std::size_t finishedPages = 0;
  auto finished = [&](std::size_t i) {
    const PageResult& r = *results[i];
    ++finishedPages;
    switch (r.outcome) {
      case PageResult::Outcome::Converted:
        ++summary.converted;
        break;
      case PageResult::Outcome::UpToDate:
        ++summary.upToDate;
        break;
      default:
        ++summary.failed;
        break;
    }
    if (r.checked) summary.warnings += r.check.warnings.size();
    if (!r.error.empty()) {
      bar.hide();
      std::fprintf(stderr, "%s\n", r.error.c_str());
    }
    bar.show(finishedPages);
    // This comes last, since emitReady may free the result that r refers to.
    done[i] = true;
    emitReady();
  };
  runPool(
      count, options.jobs, work, finished, [&] { bar.show(finishedPages); }, cancel);
  bar.hide();
  LAZolvaneSchReader::newTextEpoch();  // the last pages' texts

  // What never started.
  for (std::size_t i = 0; i < count; ++i)
    if (!done[i]) {
      // The pool's threads are joined by now, so the slots can be filled here. Marking these pages
      // done lets emitReady write the rest of the list.
      results[i] = std::make_unique<PageResult>();
      results[i]->page = walk.pages[i].path;
      ++summary.notDone;
      done[i] = true;
    }
  emitReady();
  // A cancel that came after the last page had started leaves no page undone, but still counts as
  // an interruption.
  summary.interrupted = summary.notDone > 0 || (cancel != nullptr && cancel->load());
  report.endArray();
  report.key("summary");
  report.beginObject();
  report.member("pages", static_cast<long long>(summary.pages));
  report.member("converted", static_cast<long long>(summary.converted));
  report.member("upToDate", static_cast<long long>(summary.upToDate));
  report.member("failed", static_cast<long long>(summary.failed));
  report.member("notDone", static_cast<long long>(summary.notDone));
  report.member("warnings", static_cast<long long>(summary.warnings));
  report.memberBool("interrupted", summary.interrupted);
  report.endObject();
  report.endObject();
  report.raw("\n");
  report.flush();
  summary.reportWritten = reportOut.close();
  return summary;
}

}  // namespace zpb
