// cmd_svg.cpp - zpb svg: a picture of the translated page.
#include "batch/picture.h"
#include "cli/commands.h"
#include "export/output.h"
#include "export/svg.h"

namespace zpb {

int runSvg(const std::string& page, const std::string& output, bool blackAndWhite) {
  std::unique_ptr<PagePicture> picture = loadPicture(page);
  OutputFile out(output);  // after the translation, as for json: a failed load leaves it empty
  if (!out.isOpen()) return kExitFailed;
  if (!picture->loaded) {
    out.close();
    return kExitFailed;
  }
  SvgOptions options;
  options.blackAndWhite = blackAndWhite;
  writeSvg(out.get(), picture->scene, picture->pageName, options);
  bool written = out.close();
  return written ? kExitOk : kExitFailed;
}

}  // namespace zpb
