// cmd_json.cpp - zpb json: the translated page as one JSON document.
#include "analysis/translation.h"
#include "cli/commands.h"
#include "datamodel/ldschmodel.h"
#include "export/output.h"
#include "export/pagejson.h"

namespace zpb {

int runJson(const std::string& page, const std::string& output, bool compact) {
  LDSchModel model;
  TranslationResult result = translatePage(page, model);
  // Opened after the translation, like the dump file: a page that does not load leaves the
  // output empty.
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  if (!result.loaded) {
    out.close();
    return kExitFailed;
  }

  const LDPage* translated = model.pages().empty() ? nullptr : model.pages().at(0);
  writePageJson(out, result, translated, !compact);
  bool written = out.close();
  printMessages(result.messages);
  return result.succeeded() && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
