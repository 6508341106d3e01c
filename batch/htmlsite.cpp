// htmlsite.cpp - walks a folder, writes a viewer per page and the index.
#include "batch/htmlsite.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "batch/picture.h"
#include "batch/walk.h"
#include "export/html.h"
#include "export/output.h"
#include "schematic/lazolvaneschmessages.h"

namespace zpb {

namespace {

namespace fs = std::filesystem;

// The pages below folder, relative to it, in name order; each folder that cannot be read is
// listed in errors.
std::vector<fs::path> pagesBelow(const std::string& folder, std::vector<std::string>& errors) {
  PageWalk walk = walkPages({folder});
  std::vector<fs::path> found;
  found.reserve(walk.pages.size());
  for (const FoundPage& page : walk.pages) found.push_back(fs::path(page.relative()));
  errors = std::move(walk.errors);
  return found;
}

// "../" once per folder level of a page below the index.
std::string backToIndex(const fs::path& relative) {
  std::string up;
  for (auto part = relative.begin(); std::next(part) != relative.end(); ++part) up += "../";
  return up + "index.html";
}

IndexEntry writePage(const fs::path& source, const fs::path& relative, const fs::path& target,
                     const SvgOptions& options) {
  IndexEntry entry;
  entry.source = relative.generic_string();
  LAZolvaneSchMessageSink sink;  // the page's failure line, for the index
  std::unique_ptr<PagePicture> picture = loadPicture(source.string());
  if (!picture->loaded) {
    entry.failure = sink.last().empty() ? source.string() + ": cannot be read" : sink.last();
    return entry;
  }
  const Scene& scene = picture->scene;
  entry.instances = scene.instances.size();
  entry.wires = scene.wires.size();
  entry.nets = scene.nets.size();
  entry.notes = picture->items.notes.size();
  entry.dots = picture->items.dots.size();
  entry.warnings = scene.warnings;
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  OutputFile out(target.string());
  if (!out.isOpen()) {
    entry.failure = "zpb: cannot open " + target.string();
    return entry;
  }
  writeHtml(out.get(), scene,
            HtmlPageInfo{picture->pageName, picture->dirName, backToIndex(relative)}, options);
  if (!out.close()) {
    entry.failure = "zpb: cannot write " + target.string();
    return entry;
  }
  entry.link = (relative.parent_path() / target.filename()).generic_string();
  entry.ok = true;
  return entry;
}

}  // namespace

HtmlSiteResult writeHtmlSite(const std::string& folder, const std::string& outFolder,
                             const SvgOptions& options, const HtmlSiteWatch& watch) {
  HtmlSiteResult site;
  const fs::path in(folder), out(outFolder);
  const std::vector<fs::path> pages = pagesBelow(folder, site.folderErrors);
  site.folderRead = site.folderErrors.empty();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (watch.progress) watch.progress(i, pages.size());
    fs::path target = out / pages[i];
    target.replace_extension(".html");
    // A page index.zpb at the top would take the index's name: its viewer keeps its extension.
    if (pages[i].parent_path().empty() && target.filename() == "index.html")
      target = out / (pages[i].string() + ".html");
    IndexEntry entry = writePage(in / pages[i], pages[i], target, options);
    if (!entry.ok) {
      ++site.failed;
      if (watch.failure) watch.failure(entry.failure);
    }
    site.pages.push_back(std::move(entry));
  }
  if (watch.progress) watch.progress(pages.size(), pages.size());
  std::error_code error;
  fs::create_directories(out, error);
  OutputFile index((out / "index.html").string());
  if (index.isOpen()) {
    writeHtmlIndex(index.get(), in.filename().empty() ? folder : in.filename().string(),
                   site.pages);
    site.indexWritten = index.close();
  }
  return site;
}

}  // namespace zpb
