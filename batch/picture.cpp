// picture.cpp - the page view, the drawing over it, then the scene.
#include "batch/picture.h"

#include "analysis/report.h"
#include "analysis/translation.h"

namespace zpb {

namespace {

// The names as the translator derives them: the text after the last "/" without its last
// ".zpb" and what follows; the last folder of what comes before.
void pageNames(const std::string& path, std::string& page, std::string& dir) {
  std::string unix = absolutePagePath(path);
  for (char& c : unix)
    if (c == '\\') c = '/';
  const std::size_t slash = unix.rfind('/');
  page = slash == std::string::npos ? unix : unix.substr(slash + 1);
  const std::size_t extension = page.rfind(".zpb");
  if (extension != std::string::npos) page.resize(extension);
  dir = slash == std::string::npos ? std::string() : unix.substr(0, slash);
  const std::size_t up = dir.rfind('/');
  if (up != std::string::npos) dir = dir.substr(up + 1);
}

}  // namespace

std::unique_ptr<PagePicture> loadPicture(const std::string& path) {
  // By its absolute path, as the translator names it: a page that does not load is named so.
  // Loaded once, so standard input ("-") needs no holding.
  return pictureOf(path, loadPageView(absolutePagePath(pagePathOf(path))));
}

std::unique_ptr<PagePicture> pictureOf(const std::string& path, const PageView& view) {
  auto picture = std::make_unique<PagePicture>();
  if (!view.complete) return picture;
  picture->loaded = true;
  pageNames(pagePathOf(path), picture->pageName, picture->dirName);
  picture->items = buildItems(view);
  std::vector<std::string> warnings;
  for (const Warning& w : reportPage(view, picture->items, nullptr))
    warnings.push_back((w.offset >= 0 ? "offset " + std::to_string(w.offset) + ": " : "") + w.code +
                       ": " + w.message);
  picture->scene = buildScene(picture->items, std::move(warnings), &view);
  return picture;
}

}  // namespace zpb
