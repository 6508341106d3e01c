// cmd_svg.cpp - zpb svg: a picture of the translated page.
#include "analysis/translation.h"
#include "cli/commands.h"
#include "datamodel/ldschmodel.h"
#include "export/output.h"
#include "export/svg.h"

namespace zpb {

int runSvg(const std::string& page, const std::string& output, bool blackAndWhite) {
  LDSchModel model;
  TranslationResult result = translatePage(page, model);
  OutputFile out(output);  // after the translation, as for json: a failed load leaves it empty
  if (!out.isOpen()) return kExitFailed;
  if (!result.loaded) {
    out.close();
    return kExitFailed;
  }
  if (!model.pages().empty()) {
    SvgOptions options;
    options.blackAndWhite = blackAndWhite;
    writeSvg(out.get(), buildScene(*model.pages().at(0)),
             result.pageName, options);
  }
  bool written = out.close();
  printMessages(result.messages);
  return result.succeeded() && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
