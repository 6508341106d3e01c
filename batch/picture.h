// picture.h - a page loaded and laid out for drawing: what `svg`, `html` and the folder viewer
// share.
#ifndef ZPB_BATCH_PICTURE_H
#define ZPB_BATCH_PICTURE_H

#include <memory>
#include <string>

#include "analysis/translation.h"
#include "datamodel/ldschmodel.h"
#include "export/scene.h"

namespace zpb {

// The translated page, its laid-out scene and what the translation said. Not copyable (the
// scene points into the model).
struct PagePicture {
  std::unique_ptr<LDSchModel> model;
  TranslationResult result;
  bool hasPage = false;  // the model holds a page (false when the page did not load)
  Scene scene;           // valid when hasPage
};

// Loads and translates the page at path and lays it out. A page that does not load gives
// result.loaded false; its one line went wherever the thread's reader messages go.
std::unique_ptr<PagePicture> loadPicture(const std::string& path);

}  // namespace zpb

#endif  // ZPB_BATCH_PICTURE_H
