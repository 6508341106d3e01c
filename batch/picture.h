// picture.h - a page loaded and laid out for drawing: what `svg`, `html` and the folder viewer
// share.
#ifndef ZPB_BATCH_PICTURE_H
#define ZPB_BATCH_PICTURE_H

#include <memory>
#include <string>

#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "export/scene.h"

namespace zpb {

// The page view, its drawing and the laid-out scene. Not copyable (the scene points into the
// items).
struct PagePicture {
  bool loaded = false;   // false when the page did not load whole (its one line was printed)
  std::string pageName;  // the file name without its last ".zpb", as the translator names it
  std::string dirName;   // the name of the folder that holds it (the path made absolute)
  PageItems items;
  Scene scene;  // valid when loaded
};

// Loads the page at path ("-": standard input) once (the lossless view), builds its drawing by
// the translator's rules, reports it (analysis/report.h: each warning "offset N: CODE: TEXT")
// and lays it out. A page that does not load gives loaded false; its one line went wherever the
// thread's reader messages go.
std::unique_ptr<PagePicture> loadPicture(const std::string& path);

// The same from a view of the page at path already loaded (path gives the names only). The
// picture keeps nothing of the view.
std::unique_ptr<PagePicture> pictureOf(const std::string& path, const PageView& view);

}  // namespace zpb

#endif  // ZPB_BATCH_PICTURE_H
