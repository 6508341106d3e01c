// large_fuzzer.cpp - fuzz target over pages of many records: the input is a recipe
// (pagerecipe.h) that makes a page of up to several MB, which then goes through the whole pass
// (load, parse, translation into the data model, dump to a file).
//
// Besides crashes, leaks and failed passes of a page that must load, a finding is a page whose
// pass takes far longer per byte than the norm: the slowest time per byte of a few reference
// pages of dense records (about 100 KB, where a cost that grows faster than the page is still
// small), measured when the target starts, in the same build and on the same machine. A page over
// kSlowFactor times the norm (ZPB_FUZZ_SLOW_FACTOR), measured three times, is a finding; so no page
// shape can make the work grow faster than the page. Pages under kMeasuredFrom bytes are not timed:
// fixed costs rule their time.
//
// When the process ends it prints what it saw: "zpb large: N pages, largest B bytes, slowest S
// ns per byte (R times the norm of M ns per byte)".
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "datamodel/ldschmodel.h"
#include "dump/lazolvaneschtotext.h"
#include "fuzzharness.h"
#include "pagerecipe.h"
#include "reader/atom.h"
#include "translate/lazolvaneschtodm.h"

namespace {

constexpr double kSlowFactor = 4;
constexpr size_t kMeasuredFrom = 512 * 1024;

struct Seen {
  double norm = 0;  // seconds per byte
  long pages = 0;
  size_t largest = 0;
  double slowest = 0;  // seconds per byte, of the timed pages
  ~Seen() {
    if (pages == 0) return;
    std::fprintf(stderr,
                 "zpb large: %ld pages, largest %zu bytes, slowest %.1f ns per byte (%.2f times "
                 "the norm of %.1f ns per byte)\n",
                 pages, largest, slowest * 1e9, norm > 0 ? slowest / norm : 0, norm * 1e9);
  }
};

Seen& seen() {
  static Seen s;
  return s;
}

double slowFactor() {
  const char* env = std::getenv("ZPB_FUZZ_SLOW_FACTOR");
  const double f = env != nullptr ? std::atof(env) : 0;
  return f > 0 ? f : kSlowFactor;
}

// The whole pass over the page at path; false when it did not go through.
bool pass(const std::string& path, const std::string& dumpPath) {
  LDSchModel model;
  LBStatus translated, dumped;
  LBString pathText(path.c_str());
  {
    LAZolvaneSchToDM translator(&pathText, &model);
    translator.init(&translated);
    translator.read(&translated);
    translator.close(&translated);
  }
  {
    LAZolvaneSchToText writer(pathText, LBString(dumpPath.c_str()));
    LAZolvaneSchParser& parser = writer;
    parser.init(&dumped);
    parser.read(&dumped);
    parser.close(&dumped);
  }
  return translated.isSuccess() && dumped.isSuccess();
}

// Seconds of one pass, the page and dump files made and removed around it.
double timedPass(const std::vector<uint8_t>& bytes, std::string& report) {
  const zpbfuzz::Scratch& scratch = zpbfuzz::Scratch::get();
  const std::string path = scratch.write("large.zpb", bytes.data(), bytes.size());
  const std::string dumpPath = scratch.path("large.txt");
  bool ok;
  double seconds;
  {
    zpbfuzz::StderrCapture capture;
    const auto start = std::chrono::steady_clock::now();
    ok = pass(path, dumpPath);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report = capture.text();
  }
  unlink(dumpPath.c_str());
  unlink(path.c_str());
  atomteardown();
  if (!ok || !report.empty()) zpbfuzz::finding("a page made from a recipe did not pass", report);
  return seconds;
}

double leastOfThree(const std::vector<uint8_t>& bytes, std::string& report) {
  double best = timedPass(bytes, report);
  for (int i = 0; i < 2; i++) best = std::min(best, timedPass(bytes, report));
  return best;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The norm: the slowest per byte of small pages made only of small records, which cost the
  // most per byte of all benign pages. Small, so that a cost growing faster than the page
  // shows in the large pages and not in the norm.
  const std::vector<std::vector<uint8_t>> references = {
      {0, 0, 0xE8, 0x03, 1, 0, 0},  // 1,000 components, short texts
      {0, 1, 0xD0, 0x07, 1, 0, 0},  // 2,000 wires
      {0, 2, 0xA0, 0x0F, 1, 0, 0},  // 4,000 arcs
      {0, 0, 0xE8, 0x03, 1, 0, 0, 4, 0xD0, 0x07, 1, 0, 0},
  };
  std::string report;
  for (const std::vector<uint8_t>& recipe : references) {
    const std::vector<uint8_t> bytes =
        zpbfuzz::pageFromRecipe(recipe.data(), recipe.size()).bytes();
    double best = leastOfThree(bytes, report);
    best = std::min(best, leastOfThree(bytes, report));
    seen().norm = std::max(seen().norm, best / bytes.size());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (seen().norm == 0) LLVMFuzzerInitialize(nullptr, nullptr);  // a replay without the engine
  const std::vector<uint8_t> bytes = zpbfuzz::pageFromRecipe(data, size).bytes();
  std::string report;
  double seconds = timedPass(bytes, report);
  Seen& s = seen();
  s.pages++;
  s.largest = std::max(s.largest, bytes.size());
  if (bytes.size() < kMeasuredFrom) return 0;
  double perByte = seconds / bytes.size();
  if (perByte > slowFactor() * s.norm) perByte = leastOfThree(bytes, report) / bytes.size();
  s.slowest = std::max(s.slowest, perByte);
  if (perByte > slowFactor() * s.norm) {
    char what[200];
    std::snprintf(what, sizeof what,
                  "a page of %zu bytes took %.1f ns per byte, %.1f times the norm of %.1f",
                  bytes.size(), perByte * 1e9, perByte / s.norm, s.norm * 1e9);
    zpbfuzz::finding(what, report);
  }
  return 0;
}
