// htmlsite.h - a viewer per page below a folder, mirroring its folders, and an index.
#ifndef ZPB_BATCH_HTMLSITE_H
#define ZPB_BATCH_HTMLSITE_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "export/htmlindex.h"
#include "export/svg.h"

namespace zpb {

struct HtmlSiteResult {
  std::vector<IndexEntry> pages;  // in name order
  std::size_t failed = 0;         // pages that did not load, translate or write
  bool indexWritten = false;
  bool folderRead = true;  // false when the folder (or part of it) could not be walked
  std::vector<std::string> folderErrors;  // "zpb: cannot read folder F: REASON", one per folder
};

// Called before each page (done of total) and once at the end (total of total); failure lines
// are handed to `failure` as they happen.
struct HtmlSiteWatch {
  std::function<void(std::size_t done, std::size_t total)> progress;
  std::function<void(const std::string& line)> failure;
};

// Every *.zpb file below folder (any depth, any case of the extension, name order) becomes
// outFolder/RELATIVE.html (the .zpb replaced; a top-level index.zpb becomes index.zpb.html),
// folders made as needed; outFolder/index.html
// lists them all with their counts and warnings, and each failed page with its one line. Each
// file is written whole or not at all (OutputFile). Failure lines also go to watch.failure.
HtmlSiteResult writeHtmlSite(const std::string& folder, const std::string& outFolder,
                             const SvgOptions& options, const HtmlSiteWatch& watch = {});

}  // namespace zpb

#endif  // ZPB_BATCH_HTMLSITE_H
