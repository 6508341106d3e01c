// convert.cpp - converts pages into an output folder for zpb.dask.
#include "convert.h"

#include <fcntl.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "analysis/translation.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "batch/picture.h"
#include "datamodel/ldschmodel.h"
#include "dump/lazolvaneschtotext.h"
#include "errors.h"
#include "export/html.h"
#include "export/output.h"
#include "export/pagejson.h"
#include "export/svg.h"
#include "library.h"
#include "memstream.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace zpbpy {

namespace {

struct PageItem {
  std::string source;    // absolute path of the page
  std::string relative;  // its output path under the output folder, with the page's name
};

struct PageEntry {
  std::string relative;
  bool ok = false;
  std::string error;  // the failure line
  std::vector<std::string> outputs;
};

// The output name of a page for a format: the page's name without its extension, plus the
// format's suffix.
std::string outputName(const std::string& relative, const std::string& format) {
  fs::path path(relative);
  path.replace_extension();
  if (format == "json") return path.string() + ".json";
  if (format == "svg") return path.string() + ".svg";
  if (format == "html") return path.string() + ".html";
  if (format == "dump") return path.string() + ".dump.txt";
  throw std::invalid_argument("format not available yet: " + format);
}

// A temporary file beside target, "DIR/.NAME.zpbtmp-XXXXXX", created empty; renamed over the
// target by commit() once whole, removed by the destructor otherwise.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::string& target) : target_(target) {
    const fs::path t(target);
    fs::create_directories(t.parent_path());
    path_ = (t.parent_path() / ("." + t.filename().string() + ".zpbtmp-XXXXXX")).string();
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) throw SystemFailure(errno, target);
    ::fchmod(fd, 0644);
    ::close(fd);
  }
  ~TemporaryOutput() {
    if (!committed_) ::unlink(path_.c_str());
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::string& path() const { return path_; }
  void commit() {
    if (::rename(path_.c_str(), target_.c_str()) != 0) throw SystemFailure(errno, target_);
    committed_ = true;
  }

 private:
  std::string target_;
  std::string path_;
  bool committed_ = false;
};

void writeBytes(const std::string& target, const std::string& bytes) {
  TemporaryOutput temp(target);
  zpb::OutputFile out(temp.path());
  if (!out.isOpen()) throw SystemFailure(errno, target);
  out.write(bytes);
  if (!out.close()) throw SystemFailure(errno, target);
  temp.commit();
}

PageEntry convertPage(const PageItem& item, const std::string& outDir,
                      const std::vector<std::string>& formats) {
  PageEntry entry;
  entry.relative = item.relative;
  auto target = [&](const std::string& format) {
    entry.outputs.push_back(outputName(item.relative, format));
    return (fs::path(outDir) / entry.outputs.back()).string();
  };
  LAZolvaneSchMessageSink sink;
  bool translate = false;
  for (const std::string& format : formats) {
    if (format == "json") translate = true;
    if (format != "dump") continue;
    MemoryStream stream;
    LBStatus status;
    {
      LAZolvaneSchToText writer(LBString(item.source.c_str()), stream.get());
      LBParser& parser = writer;
      parser.init(&status);
      parser.read(&status);
      parser.close(&status);
    }
    if (status.getFailureCount() != 0) {
      entry.error = sink.last();
      return entry;
    }
    writeBytes(target(format), stream.take());
  }
  bool picture = false;
  for (const std::string& format : formats)
    picture = picture || format == "svg" || format == "html";
  if (picture) {
    std::unique_ptr<zpb::PagePicture> loaded = zpb::loadPicture(item.source);
    if (!loaded->loaded) {
      entry.error = sink.last();
      return entry;
    }
    for (const std::string& format : formats) {
      MemoryStream stream;
      if (format == "svg")
        zpb::writeSvg(stream.get(), loaded->scene, loaded->pageName);
      else if (format == "html")
        zpb::writeHtml(stream.get(), loaded->scene,
                       zpb::HtmlPageInfo{loaded->pageName, loaded->dirName, ""});
      else
        continue;
      writeBytes(target(format), stream.take());
    }
  }
  if (translate) {
    LDSchModel model;
    zpb::TranslationResult result = zpb::translatePage(item.source, model);
    if (!result.loaded) {
      entry.error = sink.last();
      return entry;
    }
    const LDPage* page = model.pages().empty() ? nullptr : model.pages().at(0);
    const zpb::PageView view = zpb::loadPageView(item.source);
    const std::string name = target("json");
    TemporaryOutput temp(name);
    zpb::OutputFile out(temp.path());
    if (!out.isOpen()) throw SystemFailure(errno, name);
    zpb::writePageJson(out, result, page, view, true);
    if (!out.close()) throw SystemFailure(errno, name);
    temp.commit();
  }
  entry.ok = true;
  return entry;
}

}  // namespace

void registerConvert(py::module_& m) {
  m.def(
      "convert_pages",
      [](const std::vector<std::pair<std::string, std::string>>& items, const std::string& outDir,
         const std::vector<std::string>& formats) {
        std::vector<PageEntry> entries = withoutInterpreter([&] {
          std::vector<PageEntry> done;
          for (const auto& [source, relative] : items)
            done.push_back(convertPage({source, relative}, outDir, formats));
          return done;
        });
        py::list out;
        for (const PageEntry& e : entries) {
          py::dict d;
          d["page"] = e.relative;
          d["status"] = e.ok ? "ok" : "failed";
          d["error"] = e.ok ? py::object(py::none()) : py::object(py::str(e.error));
          d["outputs"] = e.outputs;
          out.append(d);
        }
        return out;
      },
      py::arg("items"), py::arg("out_dir"), py::arg("formats"));
}

}  // namespace zpbpy
