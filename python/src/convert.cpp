// convert.cpp - zpb.dask's work on the workers and on the caller: the walk, one task's pages
// through batch/'s convertPage (the bytes of `zpb convert`), and the combined report written by
// the JSON text writer.
#include "convert.h"

#include <fcntl.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "batch/convert.h"
#include "batch/runner.h"
#include "batch/walk.h"
#include "errors.h"
#include "export/jsonsink.h"
#include "export/output.h"
#include "library.h"
#include "pysink.h"
#include "schematic/lazolvaneschreader.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace zpbpy {

namespace {

std::vector<zpb::Format> formatsOf(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
  std::vector<zpb::Format> formats;
  std::string error;
  if (!zpb::parseFormats(list, formats, error)) throw py::value_error(error);
  return formats;
}

// The sources' pages as (path, relative), in `zpb convert`'s order, and the folders that could
// not be read.
py::tuple walk(const std::vector<std::string>& sources) {
  zpb::PageWalk found = withoutInterpreter([&] { return zpb::walkPages(sources); });
  py::list pages;
  for (const zpb::FoundPage& page : found.pages)
    pages.append(py::make_tuple(py::bytes(page.path), py::bytes(page.relative())));
  py::list errors;
  for (const std::string& error : found.errors)
    errors.append(py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(error.data(), error.size(), "surrogateescape")));
  return py::make_tuple(pages, errors);
}

// The files a page's outputs go to.
std::vector<std::string> targets(const std::string& outDir, const std::string& relative,
                                 const std::vector<std::string>& formats) {
  std::vector<std::string> paths;
  for (const zpb::PageTarget& t : zpb::targetsFor(outDir, relative, formatsOf(formats)))
    paths.push_back(t.path);
  return paths;
}

// The tasks converting now on the process's threads (a worker runs several at once), and the
// pace of the text epochs over all of them, as `zpb convert`'s runner paces them (the tasks
// running being the pages in flight), and one when the last task in flight ends.
std::atomic<std::size_t> tasksRunning{0};
zpb::TextEpochPacer textEpochs;

// Converts the pages of one task, one after another, and returns their report entries.
py::list convertPages(const std::vector<std::pair<std::string, std::string>>& items,
                      const std::string& outDir, const std::vector<std::string>& names) {
  const std::vector<zpb::Format> formats = formatsOf(names);
  std::vector<zpb::PageResult> results = withoutInterpreter([&] {
    struct Running {  // counted while the task converts, whatever it throws
      Running() { ++tasksRunning; }
      ~Running() {
        if (--tasksRunning == 0) LAZolvaneSchReader::newTextEpoch();  // the last pages' texts
      }
    } running;
    std::vector<zpb::PageResult> done;
    for (const auto& [page, relative] : items) {
      done.push_back(zpb::convertPage(page, zpb::targetsFor(outDir, relative, formats)));
      textEpochs.pageDone(tasksRunning.load());
    }
    return done;
  });
  py::list entries;
  PySink sink;
  for (const zpb::PageResult& result : results) {
    zpb::emitPageResult(sink, result, outDir);
    entries.append(sink.take());
  }
  return entries;
}

// The entry of a page that was not converted because another page's outputs are its own.
py::object failedEntry(const std::string& page, const std::string& error,
                       const std::string& outDir) {
  zpb::PageResult result;
  result.page = page;
  result.outcome = zpb::PageResult::Outcome::Failed;
  result.error = error;
  PySink sink;
  zpb::emitPageResult(sink, result, outDir);
  return sink.take();
}

// Hands a value made of dicts, lists, str, int, float, bool and None to sink, as the events
// that made it (PySink's inverse).
void emitValue(zpb::JsonSink& sink, py::handle value) {
  PyObject* v = value.ptr();
  if (v == Py_None) {
    sink.null();
  } else if (PyBool_Check(v)) {
    sink.boolean(v == Py_True);
  } else if (PyLong_Check(v)) {
    sink.integer(PyLong_AsLongLong(v));
    if (PyErr_Occurred()) throw py::error_already_set();
  } else if (PyFloat_Check(v)) {
    sink.number(PyFloat_AsDouble(v));
  } else if (PyUnicode_Check(v)) {
    py::object utf8 =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(v, "utf-8", "surrogateescape"));
    if (!utf8) throw py::error_already_set();
    sink.string(std::string_view(PyBytes_AS_STRING(utf8.ptr()),
                                 static_cast<std::size_t>(PyBytes_GET_SIZE(utf8.ptr()))));
  } else if (PyDict_Check(v)) {
    sink.beginObject();
    for (auto item : py::reinterpret_borrow<py::dict>(value)) {
      sink.key(py::cast<std::string>(item.first));
      emitValue(sink, item.second);
    }
    sink.endObject();
  } else if (PyList_Check(v) || PyTuple_Check(v)) {
    sink.beginArray();
    for (py::handle element : value) emitValue(sink, element);
    sink.endArray();
  } else {
    throw py::type_error("cannot write a " + std::string(Py_TYPE(v)->tp_name) + " as JSON");
  }
}

// Writes value to path as the tool writes its JSON documents (pretty, then a line end),
// replacing the file whole.
void writeJson(const std::string& path, py::handle value) {
  zpb::OutputFile out(path);
  if (!out.isOpen()) throw SystemFailure(errno, path);
  {
    zpb::JsonTextWriter writer(out, true);
    emitValue(writer, value);
    writer.raw("\n");
    writer.flush();
  }
  errno = 0;
  if (!out.close()) throw SystemFailure(errno != 0 ? errno : EIO, path);
}

// value made again by PySink from the events that make it.
py::object rebuilt(py::handle value) {
  PySink sink;
  emitValue(sink, value);
  return sink.take();
}

}  // namespace

void registerConvert(py::module_& m) {
  m.def("walk", &walk, py::arg("sources"),
        "The pages of the sources as `zpb convert` finds them: [(path, relative)] as bytes, "
        "and the folders that could not be read.");
  m.def("targets", &targets, py::arg("out_dir"), py::arg("relative"), py::arg("formats"),
        "The output files of a page found at relative.");
  m.def("convert_pages", &convertPages, py::arg("items"), py::arg("out_dir"), py::arg("formats"),
        "Converts [(path, relative)] into out_dir as `zpb convert` does, one page after "
        "another; returns each page's report entry.");
  m.def("failed_entry", &failedEntry, py::arg("page"), py::arg("error"), py::arg("out_dir"),
        "The report entry of a page that failed before it was converted.");
  m.def("write_json", &writeJson, py::arg("path"), py::arg("value"),
        "Writes value (dicts, lists, texts, numbers) as the tool writes JSON, replacing path "
        "whole.");
  m.def("_rebuilt", &rebuilt, py::arg("value"),
        "For the tests: value (as write_json takes it) handed to the sink that makes the "
        "module's documents, as the events that make it, and the copy it makes.");
}

}  // namespace zpbpy
