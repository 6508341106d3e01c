// zpb_bench.cpp - the benchmark suite: the floor and every stage, side by side on the same pages.
//
// For each page (three sizes, both byte orders) it registers, in this order:
//   floor/N/ORDER       read the file in 64 KiB blocks, touch every 16-bit word
//   load/N/ORDER        loadbinpage() alone
//   readpass/N/ORDER    the parser's read pass with empty hooks (includes the load)
//   recordpass/N/ORDER  the read pass's record contract alone over a page loaded beforehand:
//                       every record built, handed to a virtual hook, kept or let go
//   dump/N/ORDER        the text dump to a file (includes the read pass)
//   dumpfloor/N/ORDER   writing as many bytes as that dump in 64 KiB blocks: the floor of
//                       the dump's output, which is about eight times the page's size
//   intern/N/ORDER      interning alone: atom() of every text of the page, empty table
//   internbatch/N/ORDER the load's interning contract alone with its best table: every text of
//                       the page through atomnmany() in batches, empty table
//   tables/N/ORDER      the translator's two text-keyed tables alone: its inserts and lookups
//   keytables/N/ORDER   the same inserts and lookups in the tables the translator keeps now,
//                       keyed by the packed positions
//   translate/N/ORDER   the translation into LDSchModel (includes the read pass)
//   modelcalls/N/ORDER  the translation's data model calls alone, recorded once and made
//                       again on a fresh LDSchModel: the model's interface without the page
//   modelfloor/N/ORDER  the same calls on the model's contract floor (bench/modelfloor.h): a
//                       plain structure that keeps exactly what a host observes of the model
//   zpb_dump/N/ORDER    the tool's "zpb dump PAGE -o FILE", timed as a process
//   zpb_json/N/ORDER    the tool's "zpb json PAGE -o FILE", timed as a process; likewise
//                       zpb_records, zpb_svg, zpb_html and zpb_convert, each skipped with a
//                       message while the tool has no such subcommand
//   jsonfloor/N/ORDER   writing as many bytes as the tool's "zpb json" output in 64 KiB blocks:
//                       the floor of that output alone; likewise recordsfloor for "zpb records"
//   spawn/N/ORDER       "zpb --version" as a process: the cost of starting the tool at all
//   jsoncontract/N/ORDER  the contract of "zpb json" alone: the translation into LDSchModel
//                       plus writing as many bytes as its output (the translate and jsonfloor
//                       stages in one iteration)
//   dumpformat/N/ORDER  the dump's own formatting alone: every block of the page built from
//                       records read beforehand and handed to a stream on the null device
//   recordsview/N/ORDER the page view "zpb records" lists (loadPageView) alone
//   recordsformat/N/ORDER  the records listing formatted alone, from a page view loaded
//                       beforehand, its blocks thrown away
// and for each page crafted against the tables' old hashes and its benign twin (bench/crafted.h;
// unless ZPB_BENCH_CRAFTED is 0):
//   keys_translate/KIND/crafted|benign   the translation into LDSchModel
//   keys_json/names/..., keys_trace/names/...  "zpb json PAGE" and "zpb trace PAGE" as processes
// and the translator's table alone against the node-based map it replaced:
//   table_lbhash/N/keys, table_stdmap/N/keys   N position and wire keys inserted, each looked up
//                                              twice, and N absent keys looked up
// Every benchmark reports bytes and records per second and the page's bytes and records. Times
// are wall-clock. Peak memory is not measured here (a child started from this large process
// would count its pages): scripts/bench.sh measures it with zpb_benchstage and the tool.
//
// Environment: ZPB_BENCH_PAGES (folder of the generated pages), ZPB_BENCH_OUT (folder of the
// dump and JSON outputs), ZPB_TOOL (the zpb executable), ZPB_BENCH_SIZES (comma-separated
// component counts to measure, default 1000,10000,100000). Defaults come from the build.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/lbhashtable.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "bench/crafted.h"
#include "bench/modelcalls.h"
#include "bench/modelfloor.h"
#include "bench/pagegen.h"
#include "bench/recordstage.h"
#include "bench/stages.h"
#include "dump/lazolvaneschtotext.h"
#ifdef ZPB_BENCH_HAVE_RECORDS
#include "export/records.h"
#endif
#include "reader/atom.h"

namespace {

using zpbbench::PageInfo;

std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : fallback;
}

std::vector<int> sizesToRun() {
  const std::string list = setting("ZPB_BENCH_SIZES", "");
  if (list.empty()) return zpbbench::benchSizes();
  std::vector<int> sizes;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) sizes.push_back(std::stoi(item));
  return sizes;
}

std::string orderName(const PageInfo& page) { return page.bigEndian ? "be" : "le"; }

std::string outputPath(const std::string& dir, const PageInfo& page, const char* kind) {
  return dir + "/" + kind + "-" + std::to_string(page.components) + "-" + orderName(page) + ".out";
}

void report(benchmark::State& state, const PageInfo& page) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.bytes));
  state.counters["records_per_second"] = benchmark::Counter(
      static_cast<double>(page.records), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(page.bytes);
  state.counters["records"] = static_cast<double>(page.records);
}

// Runs one stage per iteration; `between` runs outside the timing after each one.
template <typename Stage, typename Between>
void measure(benchmark::State& state, const PageInfo& page, Stage stage, Between between) {
  try {
    for (auto _ : state) {
      stage();
      state.PauseTiming();
      between();
      state.ResumeTiming();
    }
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void floorBench(benchmark::State& state, PageInfo page) {
  try {
    for (auto _ : state) benchmark::DoNotOptimize(zpbbench::floorPass(page.path, page.bigEndian));
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void loadBench(benchmark::State& state, PageInfo page) {
  measure(
      state, page, [&] { zpbbench::loadStage(page.path); }, zpbbench::resetAtoms);
}

void readPassBench(benchmark::State& state, PageInfo page) {
  measure(
      state, page, [&] { zpbbench::readPassStage(page.path); }, zpbbench::resetAtoms);
}

void dumpBench(benchmark::State& state, PageInfo page, std::string out) {
  // Each run writes a new file, as a user's dump does: rewriting one in place would add the
  // file system's wait for the old copy's blocks.
  measure(
      state, page, [&] { zpbbench::dumpStage(page.path, out); },
      [&] {
        zpbbench::resetAtoms();
        std::remove(out.c_str());
      });
}

// Writing as many bytes as the page's dump holds: what the dump's output alone costs.
void writeFloorBench(benchmark::State& state, PageInfo page, std::string out) {
  static std::map<std::string, size_t> dumpBytes;  // by page: one untimed dump each
  try {
    if (dumpBytes.count(page.path) == 0) {
      zpbbench::dumpStage(page.path, out);
      zpbbench::resetAtoms();
      dumpBytes[page.path] = zpbbench::fileBytes(out);
    }
    const size_t bytes = dumpBytes[page.path];
    for (auto _ : state) {
      zpbbench::writeFloorPass(out, bytes);
      state.PauseTiming();
      std::remove(out.c_str());  // a new file each time, as for the dump
      state.ResumeTiming();
    }
    report(state, page);
    state.counters["output_bytes"] = static_cast<double>(bytes);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::remove(out.c_str());
}

// Interning alone: every text of the page into an empty atom table, as a load does.
void internBench(benchmark::State& state, PageInfo page) {
  try {
    const zpbbench::PageParts parts = zpbbench::pageParts(page.path);
    for (auto _ : state) {
      benchmark::DoNotOptimize(zpbbench::internStage(parts));
      state.PauseTiming();
      zpbbench::resetAtoms();
      state.ResumeTiming();
    }
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The load's interning contract alone (every text of the page interned once for the process),
// through the table's batched entry, as the load hands it the texts its cache does not know:
// every text of the page, in batches of ATOM_BATCH, into an empty table. Pointers and lengths
// are made beforehand.
void internBatchBench(benchmark::State& state, PageInfo page) {
  try {
    const zpbbench::PageParts parts = zpbbench::pageParts(page.path);
    std::vector<const char*> texts;
    std::vector<size_t> lengths;
    for (const std::string& text : parts.texts) {
      texts.push_back(text.c_str());
      lengths.push_back(text.size());
    }
    std::vector<const char*> out(texts.size());
    for (auto _ : state) {
      for (size_t at = 0; at < texts.size(); at += ATOM_BATCH) {
        const size_t n = std::min<size_t>(ATOM_BATCH, texts.size() - at);
        atomnmany(texts.data() + at, lengths.data() + at, out.data() + at, n);
      }
      benchmark::DoNotOptimize(out.data());
      state.PauseTiming();
      zpbbench::resetAtoms();
      state.ResumeTiming();
    }
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The read pass's record contract alone (bench/recordstage.h): over a page loaded once,
// beforehand, every record built, handed to its virtual hook, kept or let go, destroyed.
void recordContractBench(benchmark::State& state, PageInfo page) {
  try {
    const zpbbench::LoadedPage loaded(page.path);  // lives through this run only
    for (auto _ : state) benchmark::DoNotOptimize(zpbbench::recordContractStage(loaded));
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The translator's two tables alone: its inserts and lookups with keys made beforehand.
void tableBench(benchmark::State& state, PageInfo page) {
  try {
    const zpbbench::PageParts parts = zpbbench::pageParts(page.path);
    for (auto _ : state) benchmark::DoNotOptimize(zpbbench::tableStage(parts));
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The translator's tables as it keeps them now: the same work with packed keys.
void keyTableBench(benchmark::State& state, PageInfo page) {
  try {
    const zpbbench::PageParts parts = zpbbench::pageParts(page.path);
    for (auto _ : state) benchmark::DoNotOptimize(zpbbench::keyTableStage(parts));
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void translateBench(benchmark::State& state, PageInfo page) {
  // The model is the host's: made and destroyed outside the timing.
  auto model = std::make_unique<LDSchModel>();
  measure(
      state, page, [&] { zpbbench::translateStage(page.path, *model); },
      [&] {
        model = std::make_unique<LDSchModel>();
        zpbbench::resetAtoms();
      });
}

// The data model calls of the translation alone: recorded once (and checked to come back the
// same from a replay), then made on a fresh model, which is made and destroyed outside the
// timing as for translate.
void modelCallsBench(benchmark::State& state, PageInfo page) {
  try {
    const zpbbench::ModelCalls calls = zpbbench::ModelCalls::record(page.path);
    zpbbench::resetAtoms();
    if (calls.replayedDigest() != calls.recordedDigest())
      throw std::runtime_error(page.path + ": a replay does not make the recorded calls");
    auto model = std::make_unique<LDSchModel>();
    for (auto _ : state) {
      benchmark::DoNotOptimize(calls.replay(*model));
      state.PauseTiming();
      model = std::make_unique<LDSchModel>();
      state.ResumeTiming();
    }
    report(state, page);
    state.counters["calls"] = static_cast<double>(calls.size());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// ---- the data model's contract floor ----
// The same recorded calls on ModelFloor (bench/modelfloor.h): the least any model can take for
// what a host observes of them. Checked first to hold what LDSchModel holds after them.
void modelFloorBench(benchmark::State& state, PageInfo page) {
  try {
    const zpbbench::ModelCalls calls = zpbbench::ModelCalls::record(page.path);
    zpbbench::resetAtoms();
    {
      LDSchModel model;
      calls.replay(model);
      zpbbench::ModelFloor floor;
      calls.replayFloor(floor);
      if (floor.digest() != zpbbench::ModelFloor::digestOf(model))
        throw std::runtime_error(page.path + ": the floor does not hold what the model holds");
    }
    auto floor = std::make_unique<zpbbench::ModelFloor>();
    for (auto _ : state) {
      benchmark::DoNotOptimize(calls.replayFloor(*floor));
      state.PauseTiming();
      floor = std::make_unique<zpbbench::ModelFloor>();
      state.ResumeTiming();
    }
    report(state, page);
    state.counters["calls"] = static_cast<double>(calls.size());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void toolBench(benchmark::State& state, PageInfo page, std::string tool, std::string command,
               std::string out) {
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    state.SkipWithError(("skipped: the zpb tool is not built (" +
                         (tool.empty() ? std::string("this build has no zpb executable") : tool) +
                         ")")
                            .c_str());
    return;
  }
  try {
    for (auto _ : state) {
      // A new file (convert: a new folder) each time, as for the dump; not in the time.
      std::error_code ignored;
      std::filesystem::remove_all(out, ignored);
      // convert takes a folder and its formats: the page to JSON on one thread, the same output
      // as zpb json plus the folder's report.
      const std::vector<std::string> args =
          command == "convert"
              ? std::vector<std::string>{tool, command, "--to", "json", "-j", "1", page.path, "-o",
                                         out}
              : std::vector<std::string>{tool, command, page.path, "-o", out};
      const zpbbench::ProcessRun run = zpbbench::runProcess(args);
      if (run.exitStatus != 0) {
        state.SkipWithError(
            ("zpb " + command + " exited with status " + std::to_string(run.exitStatus)).c_str());
        break;
      }
      state.SetIterationTime(run.seconds);
    }
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::error_code ignored;
  std::filesystem::remove_all(out, ignored);
}

// Writing as many bytes as the tool's output of COMMAND for the page, in 64 KiB blocks, to a new
// file: the floor of that output alone. The tool runs once, untimed, for the size.
void toolOutputFloorBench(benchmark::State& state, PageInfo page, std::string tool,
                          std::string command, std::string out) {
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    state.SkipWithError("skipped: the zpb tool is not built");
    return;
  }
  try {
    const zpbbench::ProcessRun run = zpbbench::runProcess({tool, command, page.path, "-o", out});
    if (run.exitStatus != 0) throw std::runtime_error("zpb " + command + " failed");
    const size_t bytes = zpbbench::fileBytes(out);
    std::remove(out.c_str());
    for (auto _ : state) {
      zpbbench::writeFloorPass(out, bytes);
      state.PauseTiming();
      std::remove(out.c_str());
      state.ResumeTiming();
    }
    report(state, page);
    state.counters["output_bytes"] = static_cast<double>(bytes);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::remove(out.c_str());
}

// The tool as a process that does nothing ("zpb --version"): the cost of starting one.
void spawnBench(benchmark::State& state, PageInfo page, std::string tool) {
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    state.SkipWithError("skipped: the zpb tool is not built");
    return;
  }
  try {
    for (auto _ : state) {
      const zpbbench::ProcessRun run = zpbbench::runProcess({tool, "--version"});
      if (run.exitStatus != 0) throw std::runtime_error("zpb --version failed");
      state.SetIterationTime(run.seconds);
    }
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The tool's subcommands measured as processes, each "zpb COMMAND PAGE -o FILE".
const char* const kToolCommands[] = {"dump", "json", "records", "svg", "html", "convert"};

// True when the tool's help lists the subcommand (an indented line starting with its name).
bool toolHas(const std::string& tool, const std::string& command) {
  static std::map<std::string, std::string> helpOf;
  if (helpOf.count(tool) == 0) {
    std::string help;
    if (FILE* out = popen((tool + " --help 2>/dev/null").c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, out) != nullptr) help += line;
      pclose(out);
    }
    helpOf[tool] = help;
  }
  std::istringstream lines(helpOf[tool]);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    if (line.rfind("  ", 0) == 0 && words >> first && first == command) return true;
  }
  return false;
}

// The tool on a page, its output thrown away, timed as a process.
void toolOutputBench(benchmark::State& state, PageInfo page, std::string tool,
                     std::string command) {
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    state.SkipWithError("skipped: the zpb tool is not built");
    return;
  }
  try {
    for (auto _ : state) {
      const zpbbench::ProcessRun run = zpbbench::runProcess({tool, command, page.path});
      if (run.exitStatus != 0) {
        state.SkipWithError(
            ("zpb " + command + " exited with status " + std::to_string(run.exitStatus)).c_str());
        break;
      }
      state.SetIterationTime(run.seconds);
    }
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The translator's keys: "x.y" of a component, "x1.y1.x2.y2" of its two wires.
std::vector<std::string> tableKeys(int n, int salt) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; i++) {
    const int x = -32000 + (i % 320) * 200 + salt, y = -32000 + (i / 320) * 200;
    keys.push_back(std::to_string(x) + "." + std::to_string(y));
    keys.push_back(std::to_string(x - 40) + "." + std::to_string(y) + "." + std::to_string(x) +
                   "." + std::to_string(y));
  }
  return keys;
}

void tableLBHashBench(benchmark::State& state, int n) {
  const std::vector<std::string> keys = tableKeys(n, 0), absent = tableKeys(n, 1);
  std::vector<LBString> texts, missing;
  for (const std::string& k : keys) texts.emplace_back(k.c_str());
  for (const std::string& k : absent) missing.emplace_back(k.c_str());
  LBString value("v");
  for (auto _ : state) {
    LBHashTableStr table(false, true, false, 1000);
    for (LBString& k : texts) table.insertKey(&k, &value);
    LBObject* found = nullptr;
    for (int round = 0; round < 2; round++)
      for (LBString& k : texts) benchmark::DoNotOptimize(table.getKey(&k, found));
    for (LBString& k : missing) benchmark::DoNotOptimize(table.getKey(&k, found));
  }
  state.counters["keys"] = static_cast<double>(keys.size());
}

void tableStdMapBench(benchmark::State& state, int n) {
  // The keys as std::string already: the old table looked its keys up by the string's text.
  const std::vector<std::string> keys = tableKeys(n, 0), absent = tableKeys(n, 1);
  LBString value("v");
  for (auto _ : state) {
    std::unordered_map<std::string, LBObject*> table;
    table.reserve(1000);
    for (const std::string& k : keys) table.try_emplace(k, &value);
    for (int round = 0; round < 2; round++)
      for (const std::string& k : keys) benchmark::DoNotOptimize(table.find(k));
    for (const std::string& k : absent) benchmark::DoNotOptimize(table.find(k));
  }
  state.counters["keys"] = static_cast<double>(keys.size());
}

void registerCrafted(const std::string& pageDir, const std::string& tool) {
  for (const zpbbench::CraftedKind& kind : zpbbench::craftedKinds())
    for (bool crafted : {false, true}) {
      const PageInfo page = zpbbench::ensureCraftedPage(pageDir, kind.name, kind.count, crafted);
      const std::string tail =
          "/" + std::string(kind.name) + "/" + (crafted ? "crafted" : "benign");
#ifdef ZPB_BENCH_HAVE_TRANSLATE
      benchmark::RegisterBenchmark(("keys_translate" + tail).c_str(), translateBench, page)
          ->UseRealTime();
#endif
      if (std::string(kind.name) != "names") continue;
      for (const char* command : {"json", "trace"})
        benchmark::RegisterBenchmark(("keys_" + std::string(command) + tail).c_str(),
                                     toolOutputBench, page, tool, command)
            ->UseManualTime();
    }
}

// --- The writers' own parts: the dump's formatting and the records listing, each alone. -----

// The dump writer over records read once beforehand: each run formats every block again.
class DumpFormatOnly : public LAZolvaneSchToText {
 public:
  DumpFormatOnly(const std::string& page, FILE* sink)
      : LAZolvaneSchToText(LBString(page.c_str()), sink) {
    LBStatus status;
    LBParser& parser = *this;
    parser.init(&status);
    parser.read(&status);
    parser.close(&status);
    if (status.getFailureCount() != 0) throw std::runtime_error(page + ": the read pass failed");
  }
  void formatAll() {
    for (zolvane_inwire_s& r : wires_) LAZolvaneSchToText::processWire(&r);
    for (auto& r : components_) LAZolvaneSchToText::processComponent(&r.first, r.second);
    for (zolvane_inarc_s& r : arcs_) LAZolvaneSchToText::processArc(&r);
    for (zolvane_innote_s& r : notes_) LAZolvaneSchToText::processNote(&r);
    for (zolvane_inconn_s& r : dots_) LAZolvaneSchToText::processDot(&r);
    for (zolvane_inprop_s& r : properties_) LAZolvaneSchToText::processProperty(&r);
  }

 protected:
  void processWire(zolvane_inwire_s* r) override { wires_.push_back(*r); }
  void processComponent(zolvane_incomp_s* r, LBString name) override {
    components_.emplace_back(*r, name);
  }
  void processArc(zolvane_inarc_s* r) override { arcs_.push_back(*r); }
  void processNote(zolvane_innote_s* r) override { notes_.push_back(*r); }
  void processDot(zolvane_inconn_s* r) override { dots_.push_back(*r); }
  void processProperty(zolvane_inprop_s* r) override { properties_.push_back(*r); }

 private:
  std::vector<zolvane_inwire_s> wires_;
  std::vector<std::pair<zolvane_incomp_s, LBString>> components_;
  std::vector<zolvane_inarc_s> arcs_;
  std::vector<zolvane_innote_s> notes_;
  std::vector<zolvane_inconn_s> dots_;
  std::vector<zolvane_inprop_s> properties_;
};

void dumpFormatBench(benchmark::State& state, PageInfo page) {
  FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) {
    state.SkipWithError("skipped: no null device");
    return;
  }
  // The dump's own stream buffer, as a stream the writer opens gets.
  std::unique_ptr<char[]> buffer(new char[64 * 1024]);
  std::setvbuf(sink, buffer.get(), _IOFBF, 64 * 1024);
  try {
    DumpFormatOnly dump(page.path, sink);
    for (auto _ : state) dump.formatAll();
    report(state, page);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::fclose(sink);
  zpbbench::resetAtoms();
}

#ifdef ZPB_BENCH_HAVE_RECORDS
void recordsViewBench(benchmark::State& state, PageInfo page) {
  measure(
      state, page, [&] { benchmark::DoNotOptimize(zpb::loadPageView(page.path).records.size()); },
      zpbbench::resetAtoms);
}

void recordsFormatBench(benchmark::State& state, PageInfo page) {
  try {
    std::size_t bytes = 0;
    {
      const zpb::PageView view = zpb::loadPageView(page.path);
      if (!view.complete) throw std::runtime_error(page.path + ": the page view is not complete");
      for (auto _ : state) {
        zpb::formatRecords(
            view,
            [](void* ctx, const char* block, std::size_t n) {
              benchmark::DoNotOptimize(block);
              *static_cast<std::size_t*>(ctx) += n;
            },
            &bytes);
      }
    }
    report(state, page);
    state.counters["output_bytes"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  zpbbench::resetAtoms();
}
#endif

void registerWriterParts(const std::string& tail, const PageInfo& page) {
  benchmark::RegisterBenchmark(("dumpformat" + tail).c_str(), dumpFormatBench, page)->UseRealTime();
#ifdef ZPB_BENCH_HAVE_RECORDS
  benchmark::RegisterBenchmark(("recordsview" + tail).c_str(), recordsViewBench, page)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("recordsformat" + tail).c_str(), recordsFormatBench, page)
      ->UseRealTime();
#endif
}

// --- End of the writers' parts. ---------------------------------------------------------------

void registerPage(const PageInfo& page, const std::string& outDir, const std::string& tool) {
  const std::string tail = "/" + std::to_string(page.components) + "/" + orderName(page);
  benchmark::RegisterBenchmark(("floor" + tail).c_str(), floorBench, page)->UseRealTime();
  benchmark::RegisterBenchmark(("load" + tail).c_str(), loadBench, page)->UseRealTime();
  benchmark::RegisterBenchmark(("readpass" + tail).c_str(), readPassBench, page)->UseRealTime();
  benchmark::RegisterBenchmark(("recordpass" + tail).c_str(), recordContractBench, page)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("dump" + tail).c_str(), dumpBench, page,
                               outputPath(outDir, page, "dump"))
      ->UseRealTime();
  benchmark::RegisterBenchmark(("dumpfloor" + tail).c_str(), writeFloorBench, page,
                               outputPath(outDir, page, "dumpfloor"))
      ->UseRealTime();
  benchmark::RegisterBenchmark(("intern" + tail).c_str(), internBench, page)->UseRealTime();
  benchmark::RegisterBenchmark(("internbatch" + tail).c_str(), internBatchBench, page)
      ->UseRealTime();
  benchmark::RegisterBenchmark(("tables" + tail).c_str(), tableBench, page)->UseRealTime();
  benchmark::RegisterBenchmark(("keytables" + tail).c_str(), keyTableBench, page)->UseRealTime();
#ifdef ZPB_BENCH_HAVE_TRANSLATE
  benchmark::RegisterBenchmark(("translate" + tail).c_str(), translateBench, page)->UseRealTime();
  benchmark::RegisterBenchmark(("modelcalls" + tail).c_str(), modelCallsBench, page)->UseRealTime();
  benchmark::RegisterBenchmark(("modelfloor" + tail).c_str(), modelFloorBench, page)->UseRealTime();
#endif
  for (const char* command : kToolCommands) {
    const std::string name = "zpb_" + std::string(command) + tail;
    if (!tool.empty() && !toolHas(tool, command)) {
      benchmark::RegisterBenchmark(name.c_str(), [command](benchmark::State& state) {
        state.SkipWithError(
            ("skipped: this zpb has no " + std::string(command) + " subcommand").c_str());
        for (auto _ : state) {
        }
      });
      continue;
    }
    benchmark::RegisterBenchmark(name.c_str(), toolBench, page, tool, command,
                                 outputPath(outDir, page, command))
        ->UseManualTime();
  }
  for (const char* command : {"json", "records"}) {
    if (tool.empty() || !toolHas(tool, command)) continue;
    benchmark::RegisterBenchmark((std::string(command) + "floor" + tail).c_str(),
                                 toolOutputFloorBench, page, tool, command,
                                 outputPath(outDir, page, (std::string(command) + "floor").c_str()))
        ->UseRealTime();
  }
  if (!tool.empty())
    benchmark::RegisterBenchmark(("spawn" + tail).c_str(), spawnBench, page, tool)->UseManualTime();
  registerWriterParts(tail, page);
}

// ---- zpb json: its contract alone ----
// The least a "zpb json" of the page can take: the translation into a fresh LDSchModel (the
// document's first part is that model, as the translator's calls build it) and writing as many
// bytes as the tool's output to a new file in 64 KiB blocks. The page view, the pins, the report
// and the formatting of every value come on top, and so does starting the process (spawn).
void jsonContractBench(benchmark::State& state, PageInfo page, std::string tool, std::string out) {
#ifdef ZPB_BENCH_HAVE_TRANSLATE
  if (tool.empty() || access(tool.c_str(), X_OK) != 0) {
    state.SkipWithError("skipped: the zpb tool is not built");
    return;
  }
  try {
    const zpbbench::ProcessRun run = zpbbench::runProcess({tool, "json", page.path, "-o", out});
    if (run.exitStatus != 0) throw std::runtime_error("zpb json failed");
    const size_t bytes = zpbbench::fileBytes(out);
    std::remove(out.c_str());
    auto model = std::make_unique<LDSchModel>();  // the host's: made and freed outside the time
    for (auto _ : state) {
      zpbbench::translateStage(page.path, *model);
      zpbbench::writeFloorPass(out, bytes);
      state.PauseTiming();
      model = std::make_unique<LDSchModel>();
      zpbbench::resetAtoms();
      std::remove(out.c_str());
      state.ResumeTiming();
    }
    report(state, page);
    state.counters["output_bytes"] = static_cast<double>(bytes);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::remove(out.c_str());
#else
  (void)page;
  (void)tool;
  (void)out;
  state.SkipWithError("skipped: the translator is not part of this build");
  for (auto _ : state) {
  }
#endif
}

void registerJsonContract(const PageInfo& page, const std::string& outDir,
                          const std::string& tool) {
  if (tool.empty() || !toolHas(tool, "json")) return;
  const std::string tail = "/" + std::to_string(page.components) + "/" + orderName(page);
  benchmark::RegisterBenchmark(("jsoncontract" + tail).c_str(), jsonContractBench, page, tool,
                               outputPath(outDir, page, "jsoncontract"))
      ->UseRealTime();
}
// ---- end of zpb json's contract ----

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const std::string pageDir = setting("ZPB_BENCH_PAGES", ZPB_BENCH_PAGE_DIR);
  const std::string outDir = setting("ZPB_BENCH_OUT", ZPB_BENCH_OUT_DIR);
  const std::string tool = setting("ZPB_TOOL", ZPB_BENCH_TOOL);
#ifndef ZPB_BENCH_HAVE_TRANSLATE
  std::fprintf(stderr, "translate: skipped, the translator is not part of this build\n");
#endif
  try {
    zpbbench::makeFolders(outDir);
    for (int size : sizesToRun()) {
      for (zpbtest::Order order : {zpbtest::Order::Little, zpbtest::Order::Big}) {
        const PageInfo page = zpbbench::ensureBenchPage(pageDir, size, order);
        // Every record written must come back from a load, or the figures mean nothing.
        if (zpbbench::countPageRecords(page.path) != page.records)
          throw std::runtime_error(page.path + ": a load does not give every record");
        zpbbench::resetAtoms();
        registerPage(page, outDir, tool);
        registerJsonContract(page, outDir, tool);
      }
    }
    if (setting("ZPB_BENCH_CRAFTED", "1") != "0") registerCrafted(pageDir, tool);
    for (int size : sizesToRun()) {
      const std::string tail = "/" + std::to_string(size) + "/keys";
      benchmark::RegisterBenchmark(("table_lbhash" + tail).c_str(), tableLBHashBench, size)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("table_stdmap" + tail).c_str(), tableStdMapBench, size)
          ->UseRealTime();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zpb_bench: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
