// pysink.h - PySink: a JSON event sink that builds Python dicts, lists and scalars directly, so
// that the module hands out the very data the tool writes as text.
#ifndef ZPB_PYTHON_PYSINK_H
#define ZPB_PYTHON_PYSINK_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/jsonsink.h"
#include "export/textcodec.h"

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
// them), integers int, numbers float, null None. Every call needs the interpreter lock. Raises
// (error_already_set) when Python runs out of memory; a sink that raised is only fit to be
// destroyed.
//
// The interpreter's cyclic garbage collector is paused while any sink lives (CollectorPause).
// Make and destroy a sink with the interpreter lock held. The page text encoding is taken when
// the sink is made. Keys are made into Python objects once per sink (interned), and so are short
// texts and integers that repeat (component and property names, pins' keys, coordinates): str
// and int are immutable, so sharing one object changes no value. A list's elements are kept
// aside until it ends, then the list is made at its size.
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
  // Places made (a new reference, consumed; null: raises) in the open container.
  void value(PyObject* made);
  // Places made (as value()) under key in the open dict.
  void setMember(PyObject* key, PyObject* made);
  void push(PyObject* made);  // onto values_, made consumed
  static std::size_t keySlot(std::string_view utf8);
  PyObject* keyObject(std::string_view utf8);               // borrowed from keyCache_
  PyObject* keyMissed(std::string_view utf8);               // keyObject() past its slots
  PyObject* latin1Text(std::string_view bytes);             // a new reference, or null
  PyObject* utf8Text(std::string_view bytes);               // a new reference, or null
  PyObject* sharedText(std::string_view bytes, bool utf8);  // a new reference, or null
  PyObject* integerObject(long long value);                 // a new reference, or null
  PyObject* integerMissed(long long value);                 // integerObject() past its slot

  // An open container. A dict is made when it begins and placed in its parent at once (dict
  // set, key the key it is placed under, then the pending key of its next member); a list's
  // elements gather on values_ from base on, and the list is made and placed when it ends,
  // under key in a dict parent. The bottom entry is the top level, a list of the values
  // take() hands out.
  struct Open {
    PyObject* dict;  // borrowed: its parent holds it; null for a list
    PyObject* key;   // borrowed from keyCache_
    std::size_t base;
  };
  CollectorPause paused_;
  const zpb::TextEncoding encoding_;
  std::vector<Open> open_;
  std::vector<PyObject*> values_;  // the open lists' elements (owned)
  // The map's views point into keyTexts_, so that a lookup needs no allocation.
  std::deque<std::string> keyTexts_;
  std::unordered_map<std::string_view, pybind11::object> keyCache_;
  // Writers name keys by literals, so a key's bytes come from the same address every time: a
  // slot found by address answers at once when the address is in the module's read-only image
  // (imagebytes.h), else once its bytes are the same too.
  static constexpr unsigned kKeySlotBits = 10;
  struct KeySlot {
    const char* at = nullptr;  // where the key's bytes were
    std::size_t size = 0;
    bool fixed = false;  // at is in the read-only image

    std::uint64_t low = 0, high = 0;  // a short key's bytes (ShortBytes, pysink.cpp)
    const char* text = nullptr;       // a longer key's bytes, kept in keyTexts_
    PyObject* key = nullptr;          // borrowed from keyCache_
  };
  std::vector<KeySlot> keySlots_;  // on the heap: a sink is made on a thread's stack
  // Short texts by a hash of their bytes: a slot answers only for the same bytes, read the
  // same way (page bytes or UTF-8).
  static constexpr std::size_t kShortText = 16;  // longer texts are rarely repeated
  static constexpr unsigned kTextSlotBits = 10;
  struct TextSlot {
    std::uint64_t low = 0, high = 0;  // the bytes (ShortBytes, pysink.cpp)
    std::uint32_t size = 0;
    bool utf8 = false;
    PyObject* text = nullptr;  // owned
  };
  std::vector<TextSlot> texts_;
  // Integers by a hash of their value: coordinates and sizes repeat all over a page. A page of
  // 10,000 components has about 50,000 distinct ones; 4,096 slots (64 KiB) make 57,000 objects
  // of them, 1,024 slots 64,000 (84,000 keeping all). Integers from kLargest on in size (byte
  // offsets, each made once) are not kept, so that they do not push out those that repeat.
  static constexpr std::size_t kIntegerSlots = 4096;
  static constexpr long long kLargest = 1 << 16;
  struct IntegerSlot {
    long long value = 0;
    PyObject* integer = nullptr;  // owned
  };
  std::vector<IntegerSlot> integers_;
};

}  // namespace zpbpy

#endif  // ZPB_PYTHON_PYSINK_H
