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

// Adds the pages below dir (at any depth) to found. A folder that cannot be read, the given one
// or one inside it, is listed in errors and the walk goes on; links to folders are not followed.
void walkInto(const fs::path& dir, std::vector<fs::path>& found, PageWalk& walk) {
  std::error_code error;
  fs::directory_iterator it(dir, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    if (fs::is_directory(it->symlink_status(typeError)))
      walkInto(it->path(), found, walk);
    else if (it->is_regular_file(typeError) && isPageName(it->path().filename().string()))
      found.push_back(it->path());
  }
  if (error)
    walk.errors.push_back("zpb: cannot read folder " + printableName(dir.string()) + ": " +
                          error.message());
}

void walkFolder(const std::string& folder, PageWalk& walk) {
  std::vector<fs::path> paths;
  walkInto(folder, paths, walk);
  std::vector<FoundPage> found;
  found.reserve(paths.size());
  for (const fs::path& path : paths) {
    FoundPage page;
    page.path = path.string();
    const std::string relative = path.lexically_relative(folder).string();
    page.relativeAt =
        page.path.size() >= relative.size() && page.path.compare(page.path.size() - relative.size(),
                                                                 relative.size(), relative) == 0
            ? page.path.size() - relative.size()
            : 0;
    found.push_back(std::move(page));
  }
  std::sort(found.begin(), found.end(),
            [](const FoundPage& a, const FoundPage& b) { return a.path < b.path; });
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
