// cmd_html.cpp - zpb html: the viewer of a page, or of every page below a folder.
#include <filesystem>
#include <system_error>

#include "analysis/translation.h"
#include "cli/commands.h"
#include "datamodel/ldschmodel.h"
#include "export/html.h"
#include "export/output.h"

namespace zpb {

int runHtml(const std::string& path, const std::string& output, bool blackAndWhite) {
  std::error_code error;
  SvgOptions options;
  options.blackAndWhite = blackAndWhite;
  LDSchModel model;
  TranslationResult result = translatePage(path, model);
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  if (!result.loaded) {
    out.close();
    return kExitFailed;
  }
  if (!model.pages().empty())
    writeHtml(out.get(), buildScene(*model.pages().at(0)),
              HtmlPageInfo{result.pageName, result.dirName, ""}, options);
  bool written = out.close();
  printMessages(result.messages);
  return result.succeeded() && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
