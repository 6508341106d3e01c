// folderfloor.cpp - jsonfloor over a share of a folder's pages, one process's part of the floor.
#include "bench/folderfloor.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "bench/jsonfloor.h"
#include "bench/stages.h"

namespace zpbbench {

namespace fs = std::filesystem;

std::size_t folderFloor(const std::string& dir, const std::string& out, std::size_t part,
                        std::size_t parts) {
  if (parts == 0 || part >= parts) throw std::runtime_error("folderfloor: no such share");
  std::vector<fs::path> pages;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".zpb") pages.push_back(entry.path());
  std::sort(pages.begin(), pages.end());
  std::error_code made;
  fs::create_directories(out, made);
  std::size_t done = 0;
  for (std::size_t i = part; i < pages.size(); i += parts) {
    jsonFloorStage(pages[i].string(), (fs::path(out) / pages[i].stem()).string() + ".json");
    // Nothing refers to the page's texts any more: the next page starts from an empty table,
    // as a process of its own would.
    resetAtoms();
    ++done;
  }
  return done;
}

}  // namespace zpbbench
