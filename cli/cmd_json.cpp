// cmd_json.cpp - zpb json: the translated page as one JSON document.
#include "analysis/pageview.h"
#include "analysis/translation.h"
#include "cli/commands.h"
#include "datamodel/ldschmodel.h"
#include "export/output.h"
#include "export/pagejson.h"

namespace zpb {

int runJson(const std::string& page, const std::string& output, bool compact) {
  if (outputIsInput(output, page)) return kExitFailed;
  // The page is loaded twice (translation and page view): standard input is kept whole first.
  if (page == "-" && !holdStandardInput()) return kExitFailed;
  LDSchModel model;
  TranslationResult result = translatePage(page, model);
  // A page that does not load writes nothing: an output file stays as it was.
  if (!result.loaded) return kExitFailed;
  // The page view of the same file: pins, dots, the second set and the report.
  PageView view = loadPageView(pagePathOf(page));
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;

  const LDPage* translated = model.pages().empty() ? nullptr : model.pages().at(0);
  writePageJson(out, result, translated, view, !compact);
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
