// cmd_json.cpp - zpb json: the translated page as one JSON document.
#include "analysis/pageview.h"
#include "analysis/translation.h"
#include "cli/commands.h"
#include "datamodel/ldschmodel.h"
#include "export/output.h"
#include "export/pagejson.h"

namespace zpb {

int runJson(const std::string& page, const std::string& output, bool compact) {
  LDSchModel model;
  TranslationResult result = translatePage(page, model);
  // The page view of the same file: pins, dots, the second set and the report. Its load prints
  // nothing more when the translator's load failed: that one has already said why.
  PageView view;
  if (result.loaded) view = loadPageView(page);
  // Opened after the translation, like the dump file: a page that does not load leaves the
  // output empty.
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  if (!result.loaded) {
    out.close();
    return kExitFailed;
  }

  const LDPage* translated = model.pages().empty() ? nullptr : model.pages().at(0);
  writePageJson(out, result, translated, view, !compact);
  bool written = out.close();
  printMessages(result.messages);
  return result.succeeded() && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
