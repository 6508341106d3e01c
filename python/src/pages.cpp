// pages.cpp - one page in, one output back: the text dump and the picture, through the same
// writers as the tool's dump and svg.
#include "pages.h"

#include <fcntl.h>
#include <pybind11/stl/filesystem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "analysis/translation.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "batch/picture.h"
#include "datamodel/ldschmodel.h"
#include "dump/lazolvaneschtotext.h"
#include "errors.h"
#include "export/html.h"
#include "export/svg.h"
#include "export/textcodec.h"
#include "library.h"
#include "memstream.h"
#include "schematic/lazolvaneschmessages.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace zpbpy {

void checkReadable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SystemFailure(errno, path);
  struct stat info;
  const bool folder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  if (folder) throw SystemFailure(EISDIR, path);
}

// The reason of the sink's line "NAME: REASON": the text after the name when the line starts
// with it (the reader names the page as it was given to it), else the whole line.
std::string failureReason(const LAZolvaneSchMessageSink& sink, const std::string& name) {
  std::string line = sink.last();
  if (line.empty()) return "the page does not load";
  const std::string prefix = name + ": ";
  if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return line;
}

namespace {

// The translator's messages as one line each, "FACILITY-CODE: TEXT", as the tool prints them.
std::string messageLines(const std::vector<zpb::StatusMessage>& messages) {
  std::string lines;
  for (const zpb::StatusMessage& m : messages) {
    if (!lines.empty()) lines += "\n";
    lines += m.facility + "-" + m.code + ": " + m.text;
  }
  return lines;
}

py::bytes dump(const fs::path& page) {
  const std::string path = nativePath(page);
  std::string bytes = withoutInterpreter([&] {
    checkReadable(path);
    MemoryStream stream;
    LAZolvaneSchMessageSink sink;
    LBStatus status;
    {
      LAZolvaneSchToText writer(LBString(path.c_str()), stream.get());
      LBParser& parser = writer;  // close is the writer's protected step
      parser.init(&status);
      parser.read(&status);
      parser.close(&status);
    }
    if (status.getFailureCount() != 0) throw PageFailure(path, failureReason(sink, path));
    const std::vector<zpb::StatusMessage> messages = zpb::messagesOf(status);
    if (!messages.empty()) throw PageFailure(path, messageLines(messages));
    return stream.take();
  });
  return py::bytes(bytes);
}

// The page loaded and laid out for drawing, as `svg` and `html` do; raises for a page that
// does not load whole.
std::unique_ptr<zpb::PagePicture> picture(const std::string& path) {
  checkReadable(path);
  LAZolvaneSchMessageSink sink;
  std::unique_ptr<zpb::PagePicture> loaded = zpb::loadPicture(path);
  if (!loaded->loaded) throw PageFailure(path, failureReason(sink, path));
  return loaded;
}

zpb::SvgOptions svgOptions(bool blackAndWhite) {
  zpb::SvgOptions options;
  options.blackAndWhite = blackAndWhite;
  return options;
}

py::str svg(const fs::path& page, bool blackAndWhite) {
  const std::string path = nativePath(page);
  std::string text = withoutInterpreter([&] {
    std::unique_ptr<zpb::PagePicture> loaded = picture(path);
    MemoryStream stream;
    zpb::writeSvg(stream.get(), loaded->scene, loaded->pageName, svgOptions(blackAndWhite));
    return stream.take();
  });
  return py::str(text);
}

py::str html(const fs::path& page, bool blackAndWhite) {
  const std::string path = nativePath(page);
  std::string text = withoutInterpreter([&] {
    std::unique_ptr<zpb::PagePicture> loaded = picture(path);
    MemoryStream stream;
    zpb::writeHtml(stream.get(), loaded->scene,
                   zpb::HtmlPageInfo{loaded->pageName, loaded->dirName, ""},
                   svgOptions(blackAndWhite));
    return stream.take();
  });
  return py::str(text);
}

}  // namespace

void registerPages(py::module_& m) {
  m.def(
      "set_text_encoding",
      [](const std::string& name) {
        zpb::TextEncoding encoding;
        if (!zpb::parseTextEncoding(name, encoding))
          throw py::value_error("unknown text encoding '" + name + "' (latin1, cp1252, utf8)");
        zpb::setPageTextEncoding(encoding);
      },
      py::arg("name"),
      "Sets how page texts are decoded, for the whole process, as the tool's --encoding: "
      "\"latin1\" (ISO 8859-1, the default), \"cp1252\" or \"utf8\". Call it before "
      "pages are read, not while other threads read them.");
  m.def("dump", &dump, py::arg("path"),
        "The text dump of every record of the page, as `zpb dump` writes it (bytes: page texts "
        "are written as they stand).\n\n"
        "Raises PageError when the page does not load or its reading is cut short, OSError "
        "when the file cannot be opened.");
  m.def("svg", &svg, py::arg("path"), py::kw_only(), py::arg("black_and_white") = false,
        "A picture of the translated page as one SVG document, as `zpb svg` writes it "
        "(black_and_white: `--black-and-white`).\n\n"
        "Raises PageError when the page does not load whole, OSError when the file cannot be "
        "opened.");
  m.def("html", &html, py::arg("path"), py::kw_only(), py::arg("black_and_white") = false,
        "The page's viewer as one self-contained HTML document, as `zpb html PAGE` writes it "
        "(black_and_white: `--black-and-white`).\n\n"
        "Raises PageError when the page does not load whole, OSError when the file cannot be "
        "opened.");
}

}  // namespace zpbpy
