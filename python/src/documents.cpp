// documents.cpp - the writers' JSON events turned into dicts and lists by PySink.
#include "documents.h"

#include <pybind11/stl/filesystem.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/pageview.h"
#include "analysis/report.h"
#include "analysis/translatedpage.h"
#include "analysis/translation.h"
#include "datamodel/ldschmodel.h"
#include "docfloor.h"
#include "errors.h"
#include "export/checkreport.h"
#include "export/pagejson.h"
#include "export/records.h"
#include "imagebytes.h"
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

// The document of `zpb json` as a dict: from the page view alone where that gives the
// translation's document (analysis/translatedpage.h), else from the translation.
py::object read(const fs::path& page) {
  const std::string path = nativePath(page);
  TextHold texts;
  auto source = withoutInterpreter([&] {
    checkReadable(path);
    LAZolvaneSchMessageSink sink;
    auto done = std::make_unique<zpb::PageSource>();
    zpb::translateForDocument(path, *done, path);  // one load for both
    if (!done->result.loaded)
      throw PageFailure(path, failureReason(sink, zpb::absolutePagePath(path)));
    return done;
  });
  PySink sink;
  zpb::emitPageJson(sink, *source);
  py::object document = sink.take();
  withoutInterpreter([&] { source.reset(); });  // the model's objects freed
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

// Keeps the events it takes, texts copied, to hand them to another sink later.
class RecordingSink : public zpb::JsonSink {
 public:
  void beginObject() override { add(Kind::BeginObject); }
  void endObject() override { add(Kind::EndObject); }
  void beginArray() override { add(Kind::BeginArray); }
  void endArray() override { add(Kind::EndArray); }
  void key(std::string_view utf8) override { add(Kind::Key, utf8); }
  void string(std::string_view utf8) override { add(Kind::String, {}, utf8); }
  void integer(long long value) override { add(Kind::Integer).integer = value; }
  void number(double value) override { add(Kind::Number).number = value; }
  void boolean(bool value) override { add(Kind::Boolean).integer = value; }
  void null() override { add(Kind::Null); }
  void latin1(std::string_view bytes) override { add(Kind::Latin1, {}, bytes); }
  void member(std::string_view k, long long value) override {
    add(Kind::MemberInteger, k).integer = value;
  }
  void memberString(std::string_view k, std::string_view utf8) override {
    add(Kind::MemberString, k, utf8);
  }
  void memberLatin1(std::string_view k, std::string_view bytes) override {
    add(Kind::MemberLatin1, k, bytes);
  }
  void memberBool(std::string_view k, bool value) override {
    add(Kind::MemberBool, k).integer = value;
  }

  // Hands the events to sink in the order they came. Keys are handed as the writer gave them
  // where those are its literals (in the module's read-only image), else from a copy kept once
  // per key, so from the same bytes every time either way.
  void replay(zpb::JsonSink& sink) const {
    for (const Event& e : events_) {
      const std::string_view k(e.key, e.keySize);
      const std::string_view v(texts_.data() + e.text, e.textSize);
      switch (e.kind) {
        case Kind::BeginObject:
          sink.beginObject();
          break;
        case Kind::EndObject:
          sink.endObject();
          break;
        case Kind::BeginArray:
          sink.beginArray();
          break;
        case Kind::EndArray:
          sink.endArray();
          break;
        case Kind::Key:
          sink.key(k);
          break;
        case Kind::String:
          sink.string(v);
          break;
        case Kind::Integer:
          sink.integer(e.integer);
          break;
        case Kind::Number:
          sink.number(e.number);
          break;
        case Kind::Boolean:
          sink.boolean(e.integer != 0);
          break;
        case Kind::Null:
          sink.null();
          break;
        case Kind::Latin1:
          sink.latin1(v);
          break;
        case Kind::MemberInteger:
          sink.member(k, e.integer);
          break;
        case Kind::MemberString:
          sink.memberString(k, v);
          break;
        case Kind::MemberLatin1:
          sink.memberLatin1(k, v);
          break;
        case Kind::MemberBool:
          sink.memberBool(k, e.integer != 0);
          break;
      }
    }
  }

 private:
  enum class Kind : unsigned char {
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    Key,
    String,
    Integer,
    Number,
    Boolean,
    Null,
    Latin1,
    MemberInteger,
    MemberString,
    MemberLatin1,
    MemberBool
  };
  struct Event {
    Kind kind;
    const char* key = nullptr;  // in keyTexts_
    std::size_t keySize = 0;
    std::size_t text = 0, textSize = 0;  // in texts_
    long long integer = 0;
    double number = 0;
  };
  Event& add(Kind kind, std::string_view k = {}, std::string_view v = {}) {
    Event& e = events_.emplace_back();
    e.kind = kind;
    if (!k.empty() && inReadOnlyImage(k.data(), k.size())) {
      e.key = k.data();
      e.keySize = k.size();
    } else if (!k.empty()) {
      auto found = keys_.find(k);
      if (found == keys_.end()) {
        const std::string& kept = keyTexts_.emplace_back(k);
        found = keys_.emplace(std::string_view(kept), kept.data()).first;
      }
      e.key = found->second;
      e.keySize = k.size();
    }
    e.text = texts_.size();
    e.textSize = v.size();
    texts_.append(v);
    return e;
  }
  std::vector<Event> events_;
  std::string texts_;
  std::deque<std::string> keyTexts_;
  std::unordered_map<std::string_view, const char*> keys_;  // views into keyTexts_
};

// The benchmarks' stages below read(): the translation alone (stage 0), all that read() does
// in C++ with the page JSON's events discarded (stage 1), or the page JSON's events made into
// the document's Python objects and dropped, the events kept beforehand (stage 2: returns the
// seconds that took, what the document's dicts, lists and values alone cost). Stages 3 and 4
// are that part's floor: the same document made from a DocumentTape (docfloor.h) and dropped,
// its dicts made empty (3) or at their final size (4); they return the seconds that took.
//
// The timed part of stages 2 to 4: the document made, then dropped. Its own function, so that a
// profile can be limited to it (valgrind --tool=callgrind --toggle-collect='*timedDocument*').
[[gnu::noinline]] double timedDocument(const RecordingSink& recorded, DocumentTape& tape,
                                       int stage) {
  const auto start = std::chrono::steady_clock::now();
  if (stage == 2) {
    PySink sink;
    recorded.replay(sink);
    sink.take();
  } else {
    CollectorPause paused;
    tape.build(stage == 4);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The page's JSON events handed to sink, made as read() makes them.
void pageEvents(const std::string& path, zpb::JsonSink& sink) {
  withoutInterpreter([&] {
    TextHold texts;
    LAZolvaneSchMessageSink messages;
    zpb::PageSource done;
    zpb::translateForDocument(path, done, path);
    if (!done.result.loaded)
      throw PageFailure(path, failureReason(messages, zpb::absolutePagePath(path)));
    zpb::emitPageJson(sink, done);
  });
}

py::object benchStage(const fs::path& page, int stage) {
  const std::string path = nativePath(page);
  if (stage < 0 || stage > 4) throw py::value_error("stage must be 0 to 4");
  if (stage == 0) {
    withoutInterpreter([&] {
      TextHold texts;
      LAZolvaneSchMessageSink messages;
      LDSchModel model;
      const zpb::TranslationResult result = zpb::translatePage(path, model);
      if (!result.loaded)
        throw PageFailure(path, failureReason(messages, zpb::absolutePagePath(path)));
    });
    return py::none();
  }
  RecordingSink recorded;
  DocumentTape tape;
  DiscardingSink discarded;
  pageEvents(path, stage == 1   ? static_cast<zpb::JsonSink&>(discarded)
                   : stage == 2 ? static_cast<zpb::JsonSink&>(recorded)
                                : static_cast<zpb::JsonSink&>(tape));
  if (stage == 1) return py::none();
  tape.makeKeys();  // as they are made once per process
  return py::float_(timedDocument(recorded, tape, stage));
}

// The document stage 3 (presized false) or 4 makes, for the tests: the floor makes the very
// document read() does.
py::object benchFloorDocument(const fs::path& page, bool presized) {
  DocumentTape tape;
  pageEvents(nativePath(page), tape);
  CollectorPause paused;
  return tape.build(presized);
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
        "discards them (read() without making Python objects); stage 2 keeps the events, "
        "then makes the document of them and drops it, and returns the seconds that part "
        "took (the Python objects alone); stages 3 and 4 make the same document from data "
        "decoded beforehand by the fewest interpreter calls (dicts made empty, or at their "
        "final size), drop it and return the seconds that took (the Python objects' floor).");
  m.def("_bench_floor_document", &benchFloorDocument, py::arg("path"), py::arg("presized"),
        "For the tests: the document stage 3 (presized False) or 4 makes.");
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
