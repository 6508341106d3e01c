// cmd_json.cpp - zpb json: the translated page as one JSON document.
#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "analysis/translation.h"
#include "cli/commands.h"
#include "datamodel/ldschmodel.h"
#include "export/output.h"
#include "export/pagejson.h"

namespace zpb {

namespace {

// What one run holds. The process ends after the output: the data model, the view and the
// owners are left to its end rather than freed object by object, as is the translator
// (ReadingWatch::leaveToExit). The pointer keeps them reachable for leak checkers.
struct JsonRun {
  LDSchModel model;
  PageView view;
  PageOwners owners;
};
JsonRun* leftToExit = nullptr;

}  // namespace

int runJson(const std::string& page, const std::string& output, bool compact) {
  if (outputIsInput(output, page)) return kExitFailed;
  // The page view reads the file again for the bytes the load does not keep: standard input is
  // kept whole first.
  if (page == "-" && !holdStandardInput()) return kExitFailed;
  if (leftToExit == nullptr) leftToExit = new JsonRun;
  LDSchModel& model = leftToExit->model;
  PageView& view = leftToExit->view;
  PageOwners& owners = leftToExit->owners;
  // The page view of the translation's load (pins, dots, the second set and the report) and
  // the owners of its records, found before the reading pass: while the reader's chains live,
  // and before the pass makes its records, so that the lookups' tables are gone by then.
  PageViewWatch load(pagePathOf(page));
  ReadingWatch watch;
  watch.before = [&] {
    view = load.take();
    owners = findOwners(view);
  };
  watch.leaveToExit = true;
  TranslationResult result = translatePage(page, model, watch);
  // A page that does not load writes nothing: an output file stays as it was.
  if (!result.loaded) return kExitFailed;
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;

  const LDPage* translated = model.pages().empty() ? nullptr : model.pages().at(0);
  writePageJson(out, result, translated, view, owners, !compact);
  // A partial page (the messages say what cut it short) goes to standard output but replaces
  // no file.
  bool written = false;
  if (result.succeeded())
    written = out.close();
  else
    out.discard();
  printMessages(result.messages);
  return written ? kExitOk : kExitFailed;
}

}  // namespace zpb
