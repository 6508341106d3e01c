// pass_fuzzer.cpp - fuzz target over the whole pass: load, parse, translate into the data
// model and dump to a temporary file.
//
// The page is loaded three times: once bare, for reference counts, then by the translator
// and by the dump writer. Besides crashes, hangs, leaks and escaping exceptions, a finding
// is a pass that reports wrongly: a failed load that does not print the same one line each
// time, a status that disagrees with the load, or a data model that lost or invented wires
// or notes.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "datamodel/ldschmodel.h"
#include "dump/lazolvaneschtotext.h"
#include "fuzzharness.h"
#include "reader/atom.h"
#include "reader/binpage.h"
#include "reader/zone.h"
#include "translate/lazolvaneschtodm.h"

namespace {

// What the translator must build from the first record set.
struct Expected {
  bool loaded = false;
  int wires = 0;
  int arcs = 0;  // arcs of positive radius; the others are skipped
  int notes = 0;
};

Expected loadBare(const std::string& path) {
  Expected e;
  zone_s* zone = zonecreate();
  if (const binpage_s* page = loadbinpage(path.c_str(), zone)) {
    const binset_s* set = page->sets[0];
    e.loaded = true;
    for (const binwire_s* w = set->wires; w != nullptr; w = w->next) e.wires++;
    for (const binarc_s* a = set->arcs; a != nullptr; a = a->next)
      if (static_cast<int16_t>(a->w[3]) > 0) e.arcs++;
    for (const binnote_s* n = set->notes; n != nullptr; n = n->next) e.notes++;
  }
  zonedestroy(zone);
  return e;
}

void checkModel(const LDSchModel& model, const Expected& e, const std::string& report) {
  int wires = model.unplaced().wires().size(), arcs = model.unplaced().arcs().size(),
      texts = model.unplaced().texts().size();
  for (const LDPage* page : model.pages()) {
    wires += page->wires().size();
    arcs += page->arcs().size();
    texts += page->texts().size();
  }
  if (wires != e.wires || arcs != e.arcs || texts != e.notes)
    zpbfuzz::finding("the data model does not hold the page's wires, arcs and notes", report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zpbfuzz::Scratch& scratch = zpbfuzz::Scratch::get();
  const std::string path = scratch.write("page.zpb", data, size);
  const std::string dumpPath = scratch.path("dump.txt");
  LDSchModel model;
  LBStatus translated, dumped;
  Expected expected;
  std::string report;
  {
    zpbfuzz::StderrCapture capture;
    expected = loadBare(path);
    LBString pathText(path.c_str());
    {
      LAZolvaneSchToDM translator(&pathText, &model);
      translator.init(&translated);
      translator.read(&translated);
      translator.close(&translated);
    }
    {
      LAZolvaneSchToText writer(pathText, LBString(dumpPath.c_str()));
      LAZolvaneSchParser& parser = writer;  // the host drives it as a parser
      parser.init(&dumped);
      parser.read(&dumped);
      parser.close(&dumped);
    }
    report = capture.text();
  }
  if (expected.loaded) {
    if (!report.empty()) zpbfuzz::finding("a page that loads printed something", report);
    if (!translated.isSuccess() || !dumped.isSuccess())
      zpbfuzz::finding("a page that loads gave a failed status", report);
    checkModel(model, expected, report);
  } else {
    const std::string line = report.substr(0, report.find('\n') + 1);
    zpbfuzz::oneLine(line, path);
    if (report != line + line + line)
      zpbfuzz::finding("three loads of one file did not print the same one line each", report);
    if (translated.isSuccess() || dumped.isSuccess())
      zpbfuzz::finding("a page that fails to load gave a good status", report);
  }
  unlink(dumpPath.c_str());
  unlink(path.c_str());
  atomteardown();
  return 0;
}
