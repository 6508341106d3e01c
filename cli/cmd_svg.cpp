// cmd_svg.cpp - zpb svg: a picture of the translated page.
#include "cli/commands.h"
#include "export/output.h"
#include "export/svgpage.h"
#include "analysis/translation.h"
#include "datamodel/ldschmodel.h"

namespace zpb {

int runSvg(const std::string& page, const std::string& output) {
  LDSchModel model;
  TranslationResult result = translatePage(page, model);
  OutputFile out(output);  // after the translation, as for json: a failed load leaves it empty
  if (!out.isOpen()) return kExitFailed;
  if (!result.loaded) {
    out.close();
    return kExitFailed;
  }
  if (!model.pages().empty()) writeSvg(out.get(), *model.pages().at(0), result.pageName);
  bool written = out.close();
  printMessages(result.messages);
  return result.succeeded() && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
