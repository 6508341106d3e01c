// cmd_json.cpp - zpb json: the translated page as one JSON document.
#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "analysis/translatedpage.h"
#include "analysis/translation.h"
#include "cli/commands.h"
#include "export/output.h"
#include "export/pagejson.h"

namespace zpb {

namespace {

// What one run holds. The process ends after the output: the data model, the view and the
// owners are left to its end rather than freed object by object, as is the translator
// (ReadingWatch::leaveToExit). The pointer keeps them reachable for leak checkers.
struct JsonRun {
  PageSource source;
};
JsonRun* leftToExit = nullptr;

}  // namespace

int runJson(const std::string& page, const std::string& output, bool compact) {
  if (outputIsInput(output, page)) return kExitFailed;
  // The page view reads the file again for the bytes the load does not keep: standard input is
  // kept whole first.
  if (page == "-" && !holdStandardInput()) return kExitFailed;
  if (leftToExit == nullptr) leftToExit = new JsonRun;
  PageSource& source = leftToExit->source;
  // The page view of the translation's load (pins, dots, the second set and the report) and
  // its owners; the document comes from them alone where they give the translation's.
  translateForDocument(page, source, pagePathOf(page), true);
  const TranslationResult& result = source.result;
  // A page that does not load writes nothing: an output file stays as it was.
  if (!result.loaded) return kExitFailed;
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;

  writePageJson(out, source, !compact);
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
