// pysink.h - PySink: a JSON event sink that builds Python dicts, lists and scalars directly, so
// that the module hands out the very data the tool writes as text.
#ifndef ZPB_PYTHON_PYSINK_H
#define ZPB_PYTHON_PYSINK_H

#include <pybind11/pybind11.h>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/jsonsink.h"

namespace zpbpy {

// Builds one value per top-level document: call take() after each. The interpreter's cyclic
// garbage collector is paused while the sink lives: the values it builds hold no cycles, and
// collections started by the many new containers would scan them again and again. JSON objects
// become dicts (members in order), arrays lists, texts str (UTF-8 texts decoded as UTF-8, page
// bytes as ISO 8859-1, as the tool decodes them), integers int, numbers float, null None. Every
// call needs the interpreter lock. Raises (error_already_set) when Python runs out of memory.
class PySink : public zpb::JsonSink {
 public:
  PySink();
  ~PySink();
  PySink(const PySink&) = delete;
  PySink& operator=(const PySink&) = delete;

  void beginObject() override;
  void endObject() override;
  void beginArray() override;
  void endArray() override;
  void key(std::string_view utf8) override;
  void string(std::string_view utf8) override;
  void integer(long long value) override;
  void number(double value) override;
  void boolean(bool value) override;
  void null() override;
  void latin1(std::string_view bytes) override;

  // The finished top-level value; the sink is then ready for the next one.
  pybind11::object take();

 private:
  void value(pybind11::object v);  // places v in the open container, or as the result
  pybind11::object keyObject(std::string_view utf8);

  std::vector<pybind11::object> open_;  // the containers being filled, innermost last
  std::vector<pybind11::object> keys_;  // per open container: the pending key (dicts only)
  pybind11::object result_;
  bool collecting_;  // whether the collector ran before the sink paused it
  // Keys repeat in every record: each is made into a Python str once. The map's views point
  // into keyTexts_, so that a lookup needs no allocation.
  std::deque<std::string> keyTexts_;
  std::unordered_map<std::string_view, pybind11::object> keyCache_;
};

}  // namespace zpbpy

#endif  // ZPB_PYTHON_PYSINK_H
