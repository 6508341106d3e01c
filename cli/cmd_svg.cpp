// cmd_svg.cpp - zpb svg: a picture of the translated page.
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/svgpage.h"
#include "cli/translation.h"
#include "datamodel/ldschmodel.h"

namespace zpbcli {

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

}  // namespace zpbcli
