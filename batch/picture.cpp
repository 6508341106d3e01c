// picture.cpp - translation, then the scene over the data model page.
#include "batch/picture.h"

namespace zpb {

std::unique_ptr<PagePicture> loadPicture(const std::string& path) {
  auto picture = std::make_unique<PagePicture>();
  picture->model = std::make_unique<LDSchModel>();
  picture->result = translatePage(path, *picture->model);
  if (picture->result.loaded && !picture->model->pages().empty()) {
    picture->hasPage = true;
    SceneExtras extras;
    for (const StatusMessage& m : picture->result.messages)
      extras.warnings.push_back(m.facility + "-" + m.code + ": " + m.text);
    picture->scene = buildScene(*picture->model->pages().at(0), std::move(extras));
  }
  return picture;
}

}  // namespace zpb
