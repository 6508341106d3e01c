// pysink.h - PySink: a JSON event sink that builds Python dicts, lists and scalars directly, so
// that the module hands out the very data the tool writes as text.
#ifndef ZPB_PYTHON_PYSINK_H
#define ZPB_PYTHON_PYSINK_H

#include <pybind11/pybind11.h>

#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/jsonsink.h"

namespace zpbpy {

// Pauses the interpreter's cyclic garbage collector while any pause lives, on any thread (the
// documents made meanwhile hold no cycles, and collections started by their many new
// containers would scan them again and again); a collector the caller turned off stays off.
// Make and destroy a pause with the interpreter lock held.
class CollectorPause {
 public:
  CollectorPause();
  ~CollectorPause();
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;
};

// Builds one value per top-level document: call take() after each. JSON objects become dicts
// (members in order), arrays lists, texts str (UTF-8 texts decoded as UTF-8, page bytes as
// the page text encoding, ISO 8859-1 unless set_text_encoding changed it, as the tool decodes
// them), integers int, numbers float, null None. Every call
// needs the interpreter lock. Raises (error_already_set) when Python runs out of memory.
//
// The interpreter's cyclic garbage collector is paused while any sink lives (CollectorPause).
// Make and destroy a sink with the interpreter lock held. Keys, and
// short texts that repeat (component and property names), are made into Python objects once per
// sink, and so are integers that repeat (an int is immutable: sharing one changes no value).
class PySink : public zpb::JsonSink {
 public:
  PySink();
  ~PySink() override;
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
  void member(std::string_view k, long long value) override;
  void memberString(std::string_view k, std::string_view utf8) override;
  void memberLatin1(std::string_view k, std::string_view bytes) override;
  void memberBool(std::string_view k, bool value) override;

  // The finished top-level value; the sink is then ready for the next one.
  pybind11::object take();

 private:
  // Places made (a new reference, consumed; null: raises) in the open container, or keeps it
  // as the result.
  void value(PyObject* made);
  void open(PyObject* made);
  // Places made (as value()) under key k of the open dict.
  void memberValue(std::string_view k, PyObject* made);
  PyObject* keyObject(std::string_view utf8);    // borrowed from keyCache_
  PyObject* keyMissed(std::string_view utf8);    // keyObject() past its slots
  PyObject* latin1Text(std::string_view bytes);  // a new reference, or null
  PyObject* shortText(std::string_view bytes);   // a new reference
  PyObject* integerObject(long long value);      // a new reference, or null

  struct Open {
    PyObject* container;  // owned
    PyObject* key;        // the pending key of a dict (borrowed); null for a list
  };
  CollectorPause paused_;
  std::vector<Open> open_;
  PyObject* result_ = nullptr;  // owned
  // The map's views point into keyTexts_, so that a lookup needs no allocation.
  std::deque<std::string> keyTexts_;
  std::unordered_map<std::string_view, pybind11::object> keyCache_;
  // Writers name keys by literals, so a key's bytes come from the same address every time: a
  // slot found by address answers at once, once its bytes are the same too.
  static constexpr std::size_t kKeySlots = 512;
  struct KeySlot {
    const char* at = nullptr;    // where the key's bytes were
    const char* text = nullptr;  // the same bytes, kept in keyTexts_
    std::size_t size = 0;
    PyObject* key = nullptr;  // borrowed from keyCache_
  };
  std::array<KeySlot, kKeySlots> keySlots_{};
  // Short page texts by a hash of their bytes: a slot answers only for the same bytes.
  static constexpr std::size_t kShortText = 16;  // longer texts are rarely repeated
  static constexpr std::size_t kTextSlots = 1024;
  struct TextSlot {
    std::array<char, kShortText> bytes{};
    std::size_t size = 0;
    PyObject* text = nullptr;  // owned
  };
  std::vector<TextSlot> texts_;
  // Integers by a hash of their value: coordinates and sizes repeat all over a page.
  static constexpr std::size_t kIntegerSlots = 1024;
  struct IntegerSlot {
    long long value = 0;
    PyObject* integer = nullptr;  // owned
  };
  std::vector<IntegerSlot> integers_;
};

}  // namespace zpbpy

#endif  // ZPB_PYTHON_PYSINK_H
