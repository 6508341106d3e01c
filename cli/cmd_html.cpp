// cmd_html.cpp - zpb html: the viewer of a page, or of every page below a folder.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "batch/htmlsite.h"
#include "batch/picture.h"
#include "cli/commands.h"
#include "cli/progress.h"
#include "export/html.h"
#include "export/output.h"

namespace zpb {

namespace {

// The pages are written inside writeHtmlSite; this function only supplies the two callbacks and
// turns the result into a summary line and an exit status.
int runHtmlFolder(const std::string& folder, const std::string& outFolder,
                  const SvgOptions& options) {
  // Stays null until the first progress call, because only that call brings the total the bar
  // needs. Later uses therefore test it first.
  std::unique_ptr<ProgressBar> shown;
  HtmlSiteWatch watch;
  watch.progress = [&](std::size_t done, std::size_t total) {
    if (!shown) shown = std::make_unique<ProgressBar>(total, stderrIsTerminal());
    shown->show(done);
  };
  watch.failure = [&](const std::string& line) {
    // The bar gives up its terminal line before the message is printed, so the two do not mix.
    if (shown) shown->hide();
    std::fprintf(stderr, "%s\n", line.c_str());
  };
  HtmlSiteResult site = writeHtmlSite(folder, outFolder, options, watch);
  if (shown) shown->hide();
  for (const std::string& error : site.folderErrors) std::fprintf(stderr, "%s\n", error.c_str());
  // site.pages counts failed pages too, so the written number is a difference: 12 pages with 1
  // failed print "11 pages written, 1 failed".
  std::printf("%zu %s written, %zu failed; index in %s\n", site.pages.size() - site.failed,
              site.pages.size() - site.failed == 1 ? "page" : "pages", site.failed,
              (std::filesystem::path(outFolder) / "index.html").string().c_str());
  return site.failed == 0 && site.indexWritten && site.folderRead ? kExitOk : kExitFailed;
}

}  // namespace

int runHtml(const std::string& path, const std::string& output, bool blackAndWhite) {
  SvgOptions options;
  options.blackAndWhite = blackAndWhite;
  std::error_code error;
  // With the error_code overload a path that cannot be examined yields false instead of throwing,
  // and goes on as a single page.
  if (std::filesystem::is_directory(path, error)) return runHtmlFolder(path, output, options);

  if (outputIsInput(output, path)) return kExitFailed;
  // The page view reads around the load: standard input is kept whole first.
  if (path == "-" && !holdStandardInput()) return kExitFailed;
  std::unique_ptr<PagePicture> picture = loadPicture(path);
  if (!picture->loaded) return kExitFailed;  // an output file stays as it was
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  writeHtml(out.get(), picture->scene, HtmlPageInfo{picture->pageName, picture->dirName, ""},
            options);
  bool written = out.close();
  return written ? kExitOk : kExitFailed;
}

}  // namespace zpb
