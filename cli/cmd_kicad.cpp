// cmd_kicad.cpp - zpb kicad: a KiCad 6 schematic per page, folders mirrored.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/nets.h"
#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "analysis/report.h"
#include "analysis/translation.h"
#include "batch/walk.h"
#include "cli/commands.h"
#include "export/checkreport.h"
#include "export/kicad.h"
#include "export/output.h"

namespace zpb {

namespace {

namespace fs = std::filesystem;

// One page to one file; false when the page did not load or the file was not written.
bool exportPage(const std::string& page, const std::string& output, const KicadOptions& options,
                bool listLosses) {
  if (outputIsInput(output, page)) return false;
  // The page view reads the file again after the load: standard input is kept whole first.
  if (page == "-" && !holdStandardInput()) return false;
  const std::string path = pagePathOf(page);
  PageView view = loadPageView(path);
  if (!view.complete) return false;  // the reading module has printed its line
  PageItems items = buildItems(view);
  NetInput input = netInputOf(items);
  NetResult nets = computeNets(input);
  KicadResult result = writeKicadSchematic(pageNamesOf(path), view, items, input, nets, options);
  OutputFile out(output);
  if (!out.isOpen()) return false;
  out.write(result.text);
  if (!out.close()) return false;
  if (listLosses) {
    // The page's report, as `zpb check --translate` lists it, with what the export adds. The
    // export carries dots (as junctions), so the report's dot entries are left out.
    PageCheck check;
    check.path = page;
    for (Warning& w : reportPage(view, items, nullptr))
      if (w.code != "dot") check.warnings.push_back(std::move(w));
    check.warnings.insert(check.warnings.end(), result.losses.begin(), result.losses.end());
    OutputFile report("-");
    writeWarningLines(report, check);
    if (!report.close()) return false;
  }
  return true;
}

}  // namespace

int runKicad(const std::string& input, const std::string& output, double scale, bool listLosses) {
  KicadOptions options;
  options.scale = scale;
  std::error_code error;
  if (!fs::is_directory(input, error))
    return exportPage(input, output, options, listLosses) ? kExitOk : kExitFailed;

  // A folder: every page below it, into the same relative place under OUT. Each folder that
  // cannot be read is reported and counts as one failure.
  const PageWalk walk = walkPages({input});
  for (const std::string& line : walk.errors) std::fprintf(stderr, "%s\n", line.c_str());
  std::vector<fs::path> pages;
  for (const FoundPage& found : walk.pages) pages.push_back(found.path);
  int failed = static_cast<int>(walk.errors.size());
  for (const fs::path& page : pages) {
    fs::path target = fs::path(output) / fs::relative(page, input);
    target.replace_extension(".kicad_sch");
    fs::create_directories(target.parent_path(), error);
    if (error) {
      std::fprintf(stderr, "zpb: cannot create folder %s: %s\n",
                   printableName(target.parent_path().string()).c_str(), error.message().c_str());
      ++failed;
      continue;
    }
    if (!exportPage(page.string(), target.string(), options, listLosses)) ++failed;
  }
  std::printf("%zu pages exported, %d failed\n",
              pages.size() + walk.errors.size() - static_cast<size_t>(failed), failed);
  return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace zpb
