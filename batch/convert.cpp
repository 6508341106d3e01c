// convert.cpp - one page to its outputs and its report entry.
#include "batch/convert.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "analysis/translatedpage.h"
#include "analysis/translation.h"
#include "batch/picture.h"
#include "dump/lazolvaneschtotext.h"
#include "export/checkreport.h"
#include "export/html.h"
#include "export/output.h"
#include "export/pagejson.h"
#include "export/records.h"
#include "export/svg.h"
#include "schematic/lazolvaneschmessages.h"

namespace zpb {

namespace fs = std::filesystem;

const std::vector<FormatInfo>& allFormats() {
  static const std::vector<FormatInfo> formats = {
      {Format::Json, "json", ".json", true}, {Format::Records, "records", ".jsonl", true},
      {Format::Svg, "svg", ".svg", true},    {Format::Html, "html", ".html", true},
      {Format::Dump, "dump", ".dump", true},
  };
  return formats;
}

const FormatInfo& formatInfo(Format format) {
  for (const FormatInfo& info : allFormats())
    if (info.format == format) return info;
  return allFormats().front();
}

bool parseFormats(const std::string& list, std::vector<Format>& formats, std::string& error) {
  formats.clear();
  std::stringstream in(list);
  std::string name;
  while (std::getline(in, name, ',')) {
    const FormatInfo* found = nullptr;
    for (const FormatInfo& info : allFormats())
      if (name == info.name) found = &info;
    if (found == nullptr) {
      error = "unknown format '" + name + "' (json, records, svg, html, dump)";
      return false;
    }
    if (!found->available) {
      error = "format '" + name + "' is not available in this build";
      return false;
    }
    for (Format f : formats)
      if (f == found->format) {
        error = "format '" + name + "' given twice";
        return false;
      }
    formats.push_back(found->format);
  }
  if (formats.empty()) {
    error = "no format given";
    return false;
  }
  return true;
}

const char* outcomeName(PageResult::Outcome outcome) {
  switch (outcome) {
    case PageResult::Outcome::Converted:
      return "converted";
    case PageResult::Outcome::UpToDate:
      return "up-to-date";
    case PageResult::Outcome::Failed:
      return "failed";
    case PageResult::Outcome::NotDone:
      break;
  }
  return "not-done";
}

bool targetsUpToDate(const std::string& page, const std::vector<PageTarget>& targets) {
  std::error_code error;
  const fs::file_time_type pageTime = fs::last_write_time(page, error);
  if (error) return false;
  for (const PageTarget& target : targets) {
    const fs::file_time_type outTime = fs::last_write_time(target.path, error);
    if (error || outTime < pageTime) return false;
  }
  return true;
}

namespace {

// The text dump of the page into out, as `zpb dump` writes it.
bool writeDump(const std::string& page, OutputFile& out, std::string& error) {
  LBStatus status;
  {
    LAZolvaneSchToText writer(LBString(page.c_str()), out.get());
    LBParser& parser = writer;  // close is the writer's protected step
    parser.init(&status);
    parser.read(&status);
    parser.close(&status);
  }
  const std::vector<StatusMessage> messages = messagesOf(status);
  if (!messages.empty())
    error = "zpb: " + messages[0].facility + "-" + messages[0].code + ": " + messages[0].text;
  else if (status.getFailureCount() != 0)
    error = "zpb: " + page + ": the dump failed";
  return error.empty();
}

// What a page gives its outputs: the translation's source (its page view, the view's owners
// and, where the view alone does not give it, the translated page) for json and records, the
// laid-out picture for svg and html (made from the same view on first use).
struct PageSources {
  const std::string& page;
  const std::string& file;  // the page's file for the translator and the picture's names
  const PageSource& source;
  std::unique_ptr<PagePicture> picture;

  const PagePicture* drawing() {
    if (!picture) picture = pictureOf(file, source.view);
    return picture->loaded ? picture.get() : nullptr;
  }
};

// Writes one target, as the subcommand of its format writes it; false with error set when it
// could not be written whole (the target then stays as it was).
bool writeTarget(const PageTarget& target, PageSources& from, std::string& error) {
  std::error_code made;
  const fs::path folder = fs::path(target.path).parent_path();
  if (!folder.empty() && !fs::create_directories(folder, made) && !fs::is_directory(folder)) {
    error = "zpb: cannot make folder " + folder.string() + ": " + made.message();
    return false;
  }
  const PagePicture* picture = nullptr;
  if (target.format == Format::Svg || target.format == Format::Html) {
    picture = from.drawing();
    if (picture == nullptr) {
      error = "zpb: " + from.page + ": the page did not load for its picture";
      return false;
    }
  }
  OutputFile out(target.path);
  if (!out.isOpen()) {
    error = "zpb: cannot open " + target.path;
    return false;
  }
  bool good = true;
  switch (target.format) {
    case Format::Json:
      writePageJson(out, from.source, true);
      break;
    case Format::Records:
      writeRecords(out, from.source.view);
      break;
    case Format::Svg:
      writeSvg(out.get(), picture->scene, picture->pageName, SvgOptions{});
      break;
    case Format::Html:
      writeHtml(out.get(), picture->scene, HtmlPageInfo{picture->pageName, picture->dirName, ""},
                SvgOptions{});
      break;
    case Format::Dump:
      good = writeDump(from.page, out, error);
      break;
  }
  if (!good) {
    out.discard();
    return false;
  }
  errno = 0;
  if (!out.close()) {
    error = "zpb: cannot write " + target.path + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace

PageResult convertPage(const std::string& page, const std::vector<PageTarget>& targets) {
  PageResult result;
  result.page = page;
  result.outcome = PageResult::Outcome::Failed;
  LAZolvaneSchMessageSink lines;  // the reader's line for this page, not the shared stderr
  try {
    // One load: the translation's, its view taken as loadPageView(page) gives it, the reading
    // pass only where the view alone does not give the translated page.
    PageSource source;
    PageView named;  // the page loaded again by its name as given, when the translation's failed
    const PageView* view = &source.view;
    // A page is a file here: "-" is the file of that name for the view as for the translator
    // (which would take it for standard input).
    const std::string file = pagePathOf(page) == page ? page : "./" + page;
    translateForDocument(file, source, page);
    // A load that failed names the page by its absolute path: its line and report entry are
    // those of a load by the name as given (the view too, should the file have changed).
    if (!source.result.loaded || !source.view.complete) {
      named = loadPageView(page);
      view = &named;
    }
    PageCheck& check = result.check;
    check.path = page;
    check.loaded = view->complete;
    for (const PageRecord& r : view->records)
      for (std::size_t k = 0; k < 6; ++k)
        if (kAllKinds[k] == r.kind) ++check.counts[k][r.set];
    result.checked = view->opened;
    if (!view->complete) {
      check.failureOffset = view->opened ? view->failure.offset : -1;
      check.failureLine = lines.last();
      // A page that did not load has its failure line as its one finding, as in `check`: what
      // the records before the break would say about the page is not known to hold.
      result.error = check.failureLine.empty() ? "zpb: " + page + ": the page did not load"
                                               : check.failureLine;
      return result;
    }
    const TranslationResult& translation = source.result;
    check.translated = translation.loaded;
    if (view == &source.view) {
      check.warnings = reportPage(*view, source.owners, &translation.messages);
    } else {
      check.warnings = reportPage(*view, findOwners(*view), &translation.messages);
    }
    if (!translation.loaded || view != &source.view) {
      result.error =
          lines.last().empty() ? "zpb: " + page + ": the page did not load" : lines.last();
      return result;
    }
    if (!translation.messages.empty()) {
      // A page the translator cut short replaces no output, as with `zpb json`.
      const StatusMessage& m = translation.messages.front();
      result.error = "zpb: " + m.facility + "-" + m.code + ": " + m.text;
      return result;
    }
    PageSources from{page, file, source, nullptr};
    for (const PageTarget& target : targets) {
      std::string error;
      if (!writeTarget(target, from, error)) {
        result.error = error;
        return result;
      }
      result.written.push_back(target.path);
    }
    result.outcome = PageResult::Outcome::Converted;
  } catch (const std::exception& e) {
    result.error = "zpb: " + page + ": " + e.what();
  }
  return result;
}

void emitPageResult(JsonSink& sink, const PageResult& result, const std::string& outRoot) {
  sink.beginObject();
  sink.key("path");
  emitPath(sink, result.page);
  sink.memberString("result", outcomeName(result.outcome));
  sink.key("outputs");
  sink.beginArray();
  for (const std::string& written : result.written) {
    const fs::path relative = fs::path(written).lexically_relative(outRoot);
    const bool below = !relative.empty() && *relative.begin() != "..";
    emitPath(sink, below ? relative.string() : written);
  }
  sink.endArray();
  sink.key("error");
  if (result.error.empty())
    sink.null();
  else
    emitPath(sink, result.error);  // a path in it is UTF-8 when the name is
  sink.key("check");
  if (result.checked)
    emitPageCheck(sink, result.check);
  else
    sink.null();
  sink.endObject();
}

}  // namespace zpb
