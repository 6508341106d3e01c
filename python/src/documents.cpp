// documents.cpp - the writers' JSON events turned into dicts and lists by PySink.
#include "documents.h"

#include <pybind11/stl/filesystem.h>

#include <string>

#include "analysis/pageview.h"
#include "errors.h"
#include "export/records.h"
#include "library.h"
#include "pysink.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace zpbpy {

namespace {

py::object pageError(const std::string& path, const std::string& message) {
  py::object type = py::module_::import("zpb.errors").attr("PageError");
  return type(py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
                  path.data(), static_cast<Py_ssize_t>(path.size()))),
              py::str(message));
}

// The lines of `zpb records` as dicts, and the PageError of a broken page (None when whole).
py::tuple records(const fs::path& page) {
  const std::string path = nativePath(page);
  std::string reason;
  zpb::PageView view = withoutInterpreter([&] {
    checkReadable(path);
    LAZolvaneSchMessageSink sink;
    zpb::PageView loaded = zpb::loadPageView(path);
    if (!loaded.complete) reason = failureReason(sink, path);
    return loaded;
  });
  if (!view.opened) throw PageFailure(path, reason);
  PySink sink;
  py::list lines;
  zpb::emitPageLine(sink, view);
  lines.append(sink.take());
  for (const zpb::PageRecord& record : view.records) {
    zpb::emitRecord(sink, view, record);
    lines.append(sink.take());
  }
  return py::make_tuple(lines, view.complete ? py::object(py::none()) : pageError(path, reason));
}

}  // namespace

void registerDocuments(py::module_& m) {
  m.def("records", &records, py::arg("path"),
        "The lines of `zpb records` (the page line, then every record) as dicts, and the "
        "PageError of a page that broke after them (None for a whole page). Use "
        "zpb.records().");
}

}  // namespace zpbpy
