// walk.cpp - finding the pages below folders, in a stable order.
#include "batch/walk.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "export/output.h"

namespace zpb {

namespace fs = std::filesystem;

bool isPageName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".zpb";
}

namespace {

// Adds the pages below dir (at any depth) to found, each with the place where its path below
// root starts. A folder that cannot be read, the given one or one inside it, is listed in errors
// and the walk goes on; links to folders are not followed. Only plain strings are kept per page
// (a path object carries a list of its parts as well), so that a walk of many pages stays small.
void walkInto(const fs::path& dir, const fs::path& root, std::vector<FoundPage>& found,
              PageWalk& walk) {
  std::error_code error;
  fs::directory_iterator it(dir, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    const fs::path& path = it->path();
    if (fs::is_directory(it->symlink_status(typeError))) {
      walkInto(path, root, found, walk);
    } else if (it->is_regular_file(typeError) && isPageName(path.filename().string())) {
      FoundPage page;
      page.path = path.string();
      const std::string relative = path.lexically_relative(root).string();
      page.relativeAt = page.path.size() >= relative.size() &&
                                page.path.compare(page.path.size() - relative.size(),
                                                  relative.size(), relative) == 0
                            ? page.path.size() - relative.size()
                            : 0;
      found.push_back(std::move(page));
    }
  }
  if (error)
    walk.errors.push_back("zpb: cannot read folder " + printableName(dir.string()) + ": " +
                          error.message());
}

void walkFolder(const std::string& folder, PageWalk& walk) {
  std::vector<FoundPage> found;
  walkInto(folder, folder, found, walk);
  std::sort(found.begin(), found.end(),
            [](const FoundPage& a, const FoundPage& b) { return a.path < b.path; });
  if (walk.pages.empty()) {
    walk.pages = std::move(found);
    walk.pages.shrink_to_fit();
    return;
  }
  walk.pages.reserve(walk.pages.size() + found.size());
  for (FoundPage& page : found) walk.pages.push_back(std::move(page));
}

}  // namespace

PageWalk walkPages(const std::vector<std::string>& paths) {
  PageWalk walk;
  for (const std::string& path : paths) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
      walkFolder(path, walk);
    } else {
      FoundPage page;
      page.path = path;
      page.relativeAt = path.size() - fs::path(path).filename().string().size();
      walk.pages.push_back(std::move(page));
    }
  }
  return walk;
}

}  // namespace zpb
