// cmd_svg.cpp - zpb svg: a picture of the page.
#include "batch/picture.h"
#include "cli/commands.h"
#include "export/output.h"
#include "export/svg.h"

namespace zpb {

int runSvg(const std::string& page, const std::string& output, bool blackAndWhite) {
  if (outputIsInput(output, page)) return kExitFailed;
  // The page view reads around the load: standard input is kept whole first.
  if (page == "-" && !holdStandardInput()) return kExitFailed;
  std::unique_ptr<PagePicture> picture = loadPicture(page);
  if (!picture->loaded) return kExitFailed;  // an output file stays as it was
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  SvgOptions options;
  options.blackAndWhite = blackAndWhite;
  writeSvg(out.get(), picture->scene, picture->pageName, options);
  return out.close() ? kExitOk : kExitFailed;
}

}  // namespace zpb
