// cmd_svg.cpp - zpb svg: a picture of the translated page.
#include "analysis/translation.h"
#include "cli/commands.h"
#include "datamodel/ldschmodel.h"
#include "export/output.h"
#include "export/svgpage.h"

namespace zpb {

int runSvg(const std::string& page, const std::string& output) {
  if (outputIsInput(output, page)) return kExitFailed;
  LDSchModel model;
  TranslationResult result = translatePage(page, model);
  if (!result.loaded) return kExitFailed;  // an output file stays as it was
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  if (!model.pages().empty()) writeSvg(out.get(), *model.pages().at(0), result.pageName);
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
