// documents.cpp - the writers' JSON events turned into dicts and lists by PySink.
#include "documents.h"

#include <pybind11/stl/filesystem.h>

#include <memory>
#include <string>

#include "analysis/pageview.h"
#include "analysis/report.h"
#include "analysis/translation.h"
#include "datamodel/ldschmodel.h"
#include "errors.h"
#include "export/checkreport.h"
#include "export/pagejson.h"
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
  TextHold texts;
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

// A translated page with its view: what the page JSON is made of.
struct TranslatedPage {
  std::unique_ptr<LDSchModel> model = std::make_unique<LDSchModel>();
  zpb::TranslationResult result;
  zpb::PageView view;
  const LDPage* page() const { return model->pages().empty() ? nullptr : model->pages().at(0); }
};

// The document of `zpb json` as a dict.
py::object read(const fs::path& page) {
  const std::string path = nativePath(page);
  TextHold texts;
  TranslatedPage translated = withoutInterpreter([&] {
    checkReadable(path);
    LAZolvaneSchMessageSink sink;
    TranslatedPage done;
    done.result = zpb::translatePage(path, *done.model, done.view, path);  // one load for both
    if (!done.result.loaded)
      throw PageFailure(path, failureReason(sink, zpb::absolutePagePath(path)));
    return done;
  });
  PySink sink;
  zpb::emitPageJson(sink, translated.result, translated.page(), translated.view);
  py::object document = sink.take();
  withoutInterpreter([&] { translated = TranslatedPage(); });  // the model's objects freed
  return document;
}

// The page's entry of `zpb check --format json` as a dict.
py::object report(const fs::path& page, bool translate) {
  const std::string path = nativePath(page);
  zpb::PageCheck check = withoutInterpreter([&] {
    checkReadable(path);
    LAZolvaneSchMessageSink sink;
    zpb::PageCheck done = zpb::checkPage(path, translate);
    if (!done.loaded && done.failureLine.empty()) done.failureLine = sink.last();
    return done;
  });
  PySink sink;
  zpb::emitPageCheck(sink, check);
  return sink.take();
}

// Takes every event and keeps nothing: the page JSON's own cost, without output.
class DiscardingSink : public zpb::JsonSink {
 public:
  void beginObject() override {}
  void endObject() override {}
  void beginArray() override {}
  void endArray() override {}
  void key(std::string_view) override {}
  void string(std::string_view) override {}
  void integer(long long) override {}
  void number(double) override {}
  void boolean(bool) override {}
  void null() override {}
  void latin1(std::string_view) override {}
};

// The benchmarks' stages below read(): the translation alone (stage 0), or all that read()
// does in C++ with the page JSON's events discarded (stage 1).
void benchStage(const fs::path& page, int stage) {
  const std::string path = nativePath(page);
  withoutInterpreter([&] {
    TextHold texts;
    LAZolvaneSchMessageSink messages;
    TranslatedPage done;
    if (stage == 0)
      done.result = zpb::translatePage(path, *done.model);
    else
      done.result = zpb::translatePage(path, *done.model, done.view, path);
    if (!done.result.loaded)
      throw PageFailure(path, failureReason(messages, zpb::absolutePagePath(path)));
    if (stage == 0) return;
    DiscardingSink sink;
    zpb::emitPageJson(sink, done.result, done.page(), done.view);
  });
}

}  // namespace

void registerDocuments(py::module_& m) {
  m.def("records", &records, py::arg("path"),
        "The lines of `zpb records` (the page line, then every record) as dicts, and the "
        "PageError of a page that broke after them (None for a whole page). Use "
        "zpb.records().");
  m.def("_bench_stage", &benchStage, py::arg("path"), py::arg("stage"),
        "For the benchmarks: stage 0 translates the page into an in-memory data model and "
        "drops it (read()'s floor); stage 1 also builds the page JSON's events in C++ and "
        "discards them (read() without making Python objects).");
  m.def("read", &read, py::arg("path"),
        "The translated page as the document of `zpb json`: a dict with the same keys, in the "
        "same order, and the same values (texts decoded as the tool decodes them). The "
        "translator's status messages, when its reading was cut short, are under "
        "\"messages\" (the tool then exits 1 after writing the same document).\n\n"
        "Raises PageError when the page does not load, OSError when the file cannot be "
        "opened.");
  m.def("report", &report, py::arg("path"), py::kw_only(), py::arg("translate") = true,
        "The translation report of the page: its entry in `zpb check --format json` "
        "(`--translate` unless translate is False), with path, status, the failure line and "
        "offset, the record counts by kind and set, and the warnings. A page that does not "
        "load is reported (status \"failed\"), not raised; a file that cannot be opened "
        "raises OSError.");
}

}  // namespace zpbpy
