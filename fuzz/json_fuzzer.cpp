// json_fuzzer.cpp - fuzz target over the page JSON: the document made from the page view alone
// (where the view says it is exact) against the document made from the full translation, and
// the text writer's own layouts against the same events through the sink interface, both
// layouts, byte for byte.
//
// A finding, besides crashes, leaks and escaping exceptions: the documents differ, one way
// loads the page and the other does not, or a page that does not load, or whose instance names
// repeat, is made from the view.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "analysis/pageitems.h"
#include "analysis/translatedpage.h"
#include "analysis/translation.h"
#include "datamodel/ldschmodel.h"
#include "export/output.h"
#include "export/pagejson.h"
#include "fuzzharness.h"
#include "reader/atom.h"

namespace {

// The bytes a writer gives, through a file of the scratch folder.
template <typename Write>
std::string written(const std::string& path, Write write) {
  {
    zpb::OutputFile out(path);
    write(out);
    out.close();
  }
  std::string bytes;
  if (FILE* in = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) bytes.append(block, n);
    std::fclose(in);
  }
  unlink(path.c_str());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zpbfuzz::Scratch& scratch = zpbfuzz::Scratch::get();
  const std::string path = scratch.write("page.zpb", data, size);
  const std::string out = scratch.path("page.json");
  std::string report;
  {
    zpbfuzz::StderrCapture capture;
    LDSchModel model;
    zpb::PageView view;
    const zpb::TranslationResult result = zpb::translatePage(path, model, view, path);
    zpb::PageSource source;
    zpb::translateForDocument(path, source, path);
    report = capture.text();
    if (result.loaded != source.result.loaded)
      zpbfuzz::finding("the two ways disagree on whether the page loads", report);
    if (!result.loaded && source.direct)
      zpbfuzz::finding("a page that does not load was made from the view", report);
    if (source.direct && source.owners.repeatedNames)
      zpbfuzz::finding("a page whose instance names repeat was made from the view", report);
    if (result.loaded) {
      const LDPage* page = model.pages().empty() ? nullptr : model.pages().at(0);
      const zpb::PageOwners owners = zpb::findOwners(view);
      for (bool pretty : {true, false}) {
        const std::string translated = written(out, [&](zpb::OutputFile& o) {
          zpb::writePageJson(o, result, page, view, owners, pretty);
        });
        const std::string direct =
            written(out, [&](zpb::OutputFile& o) { zpb::writePageJson(o, source, pretty); });
        if (translated != direct || translated.empty())
          zpbfuzz::finding(std::string("the page JSON from ") +
                               (source.direct ? "the view" : "the fallback") +
                               " differs from the translation's" + (pretty ? "" : " (compact)"),
                           report);
        // The text writer's own layouts against the same events through the sink interface.
        zpb::JsonTextWriter events(pretty);
        zpb::emitPageJson(static_cast<zpb::JsonSink&>(events), source);
        events.raw("\n");
        if (events.text() != direct)
          zpbfuzz::finding(std::string("the text writer's layouts differ from its events") +
                               (pretty ? "" : " (compact)"),
                           report);
      }
    }
  }
  unlink(path.c_str());
  atomteardown();
  return 0;
}
