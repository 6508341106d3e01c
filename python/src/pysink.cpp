// pysink.cpp - JSON events into Python objects.
#include "pysink.h"

#include <cstring>
#include <stdexcept>

#include "imagebytes.h"

namespace py = pybind11;

namespace zpbpy {

namespace {

// Pauses alive on all threads, and whether the collector ran before the first of them paused
// it. Both change only with the interpreter lock held.
int pausing = 0;
bool collectorWasOn = false;

std::uint64_t load64(const char* at) {
  std::uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

std::uint32_t load32(const char* at) {
  std::uint32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// The n bytes at `at` (n at most 16) as two words that, with n, tell them exactly: two loads
// that overlap when n is not 8 or 16 (4 to 7: two of 4 bytes; 0 to 3: the first, middle and
// last byte), so that comparing texts of one size is comparing two words, without reading
// past their ends.
struct ShortBytes {
  std::uint64_t low, high;
  ShortBytes(const char* at, std::size_t n) {
    // For n = 11 the words cover bytes 0 to 7 and 3 to 10; for n = 8 both are the same word.
    if (n >= 8) {
      low = load64(at);
      high = load64(at + n - 8);
    } else if (n >= 4) {
      low = load32(at);
      high = load32(at + n - 4);
    } else if (n > 0) {
      // For n = 1 the one byte is taken three times; for n = 2 the middle and the last are both
      // at[1]. The size must be compared as well, or "a" and "aa" would look the same.
      low = static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[n / 2]) << 8 |
            static_cast<unsigned char>(at[n - 1]) << 16;
      high = 0;
    } else {
      low = high = 0;
    }
  }
};

// Call only after a Python C call has failed: it carries the Python error already set into a C++
// exception.
void fail() { throw py::error_already_set(); }

// Multiplicative hashing (the golden ratio's odd 64-bit multiple): the high bits of the product
// depend on all bits of the value, so literals laid out a fixed distance apart spread.
constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15ull;

}  // namespace

CollectorPause::CollectorPause() {
  // PyGC_Disable returns the collector's earlier state, so only the first of overlapping pauses
  // may record it; a later one would record "off".
  if (pausing++ == 0) collectorWasOn = PyGC_Disable() != 0;
}

CollectorPause::~CollectorPause() {
  // The last pause to end restores the collector, and leaves it off if it was off before the
  // first.
  if (--pausing == 0 && collectorWasOn) PyGC_Enable();
}

PySink::PySink()
    : encoding_(zpb::pageTextEncoding()),
      keySlots_(std::size_t{1} << kKeySlotBits),
      texts_(std::size_t{1} << kTextSlotBits),
      integers_(kIntegerSlots) {
  open_.reserve(32);
  // With base 0 and no dict it acts like an array that is never closed, so open_.back() is valid
  // before the first event.
  open_.push_back({nullptr, nullptr, 0});  // the top level
  values_.reserve(1024);
}

// values_ and the text and integer slots own their references; the dicts in open_ and the keys in
// keySlots_ are borrowed and not released here. Needs the interpreter lock.
PySink::~PySink() {
  for (PyObject* v : values_) Py_DECREF(v);
  for (TextSlot& slot : texts_) Py_XDECREF(slot.text);
  for (IntegerSlot& slot : integers_) Py_XDECREF(slot.integer);
}

// Takes over the caller's reference, and drops it when the vector cannot grow.
void PySink::push(PyObject* made) {
  try {
    values_.push_back(made);
  } catch (...) {
    Py_DECREF(made);
    throw;
  }
}

// Consumes the reference to made on every path, while key stays borrowed. A null made means that
// creating the value failed with a Python error set. A key given twice keeps the later value.
inline void PySink::setMember(PyObject* key, PyObject* made) {
  if (made == nullptr) fail();
  PyObject* dict = open_.back().dict;
  if (dict == nullptr || key == nullptr) {
    Py_DECREF(made);
    throw std::logic_error("a member outside an object, or without a key");
  }
  // The dict takes its own references, so ours is dropped whether or not the call succeeds.
  const int failed = PyDict_SetItem(dict, key, made);
  Py_DECREF(made);
  if (failed != 0) fail();
}

inline void PySink::value(PyObject* made) {
  const Open& o = open_.back();
  if (o.dict != nullptr) return setMember(o.key, made);
  if (made == nullptr) fail();
  push(made);
}

// The dict is placed in its parent while still empty and filled there, so when a later event
// throws, its owner releases it and nothing else has to.
void PySink::beginObject() {
  PyObject* made = PyDict_New();
  if (made == nullptr) fail();
  Open& parent = open_.back();
  PyObject* under = parent.key;
  if (parent.dict == nullptr) {
    push(made);
  } else {
    setMember(under, made);
  }
  open_.push_back({made, nullptr, 0});  // borrowed: placed already
}

void PySink::endObject() { open_.pop_back(); }

// Elements gather in values_ from base on, and the list is made only at the end, when its length
// is known. The parent's key is kept for placing it then.
void PySink::beginArray() { open_.push_back({nullptr, open_.back().key, values_.size()}); }

// With base 3 and five values, entries 3 and 4 become a list of two, values_ shrinks to three, and
// the list goes to the parent array as entry 3 or into the parent dict.
void PySink::endArray() {
  const Open done = open_.back();
  const std::size_t n = values_.size() - done.base;
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
  if (list == nullptr) fail();
  PyObject** from = values_.data() + done.base;
  // PyList_SET_ITEM takes over each reference, so the resize below drops bare pointers without
  // releasing them. If making the list failed, the values are still in values_ for the destructor.
  for (std::size_t k = 0; k < n; ++k) PyList_SET_ITEM(list, static_cast<Py_ssize_t>(k), from[k]);
  values_.resize(done.base);
  open_.pop_back();
  Open& parent = open_.back();
  if (parent.dict == nullptr) return push(list);
  setMember(done.key, list);
}

// Hashes where the key ends, not its text. Address 100 with size 4 and address 101 with size 3
// share a slot; keyObject tells them apart by comparing both.
inline std::size_t PySink::keySlot(std::string_view utf8) {
  const auto at = reinterpret_cast<std::uintptr_t>(utf8.data()) + utf8.size();
  return static_cast<std::size_t>((at * kMix) >> (64 - kKeySlotBits));
}

// Returns a borrowed key. The same address and size do not prove the same text, as a buffer may
// have been refilled, so the bytes are compared too unless they lie in the read-only image.
inline PyObject* PySink::keyObject(std::string_view utf8) {
  const KeySlot& slot = keySlots_[keySlot(utf8)];
  if (slot.at == utf8.data() && slot.size == utf8.size()) {
    if (slot.fixed) return slot.key;
    if (utf8.size() <= kShortText) {
      const ShortBytes bytes(utf8.data(), utf8.size());
      if (slot.low == bytes.low && slot.high == bytes.high) return slot.key;
    } else if (std::memcmp(slot.text, utf8.data(), utf8.size()) == 0) {
      return slot.key;
    }
  }
  return keyMissed(utf8);
}

PyObject* PySink::keyMissed(std::string_view utf8) {
  auto found = keyCache_.find(utf8);
  if (found == keyCache_.end()) {
    PyObject* made = PyUnicode_DecodeUTF8(utf8.data(), utf8.size(), "strict");
    if (made == nullptr) fail();
    PyUnicode_InternInPlace(&made);
    py::object key = py::reinterpret_steal<py::object>(made);
    // The map's key views the copy in keyTexts_, because the caller's bytes may change or go away.
    found = keyCache_.emplace(std::string_view(keyTexts_.emplace_back(utf8)), key).first;
  }
  KeySlot& slot = keySlots_[keySlot(utf8)];
  // The two words cannot tell a longer key exactly, so it gets the words of an empty text, and
  // keyObject compares its full text instead.
  const ShortBytes bytes(utf8.data(), utf8.size() <= kShortText ? utf8.size() : 0);
  slot = {utf8.data(),        utf8.size(), inReadOnlyImage(utf8.data(), utf8.size()),
          bytes.low,          bytes.high,  found->first.data(),
          found->second.ptr()};
  return slot.key;
}

void PySink::key(std::string_view utf8) { open_.back().key = keyObject(utf8); }

// Returns a new reference, or null with a Python error set. The utf8 flag is part of the match
// because equal bytes can decode differently: E9 alone is U+00E9 in Latin-1 but the escape U+DCE9
// here in UTF-8.
PyObject* PySink::sharedText(std::string_view bytes, bool utf8) {
  const ShortBytes b(bytes.data(), bytes.size());
  const std::uint64_t hash =
      (b.low * kMix) ^ (b.high * 0xC2B2AE3D27D4EB4Full) ^ (bytes.size() << 1 | (utf8 ? 1 : 0));
  TextSlot& slot = texts_[hash >> (64 - kTextSlotBits)];
  if (slot.text != nullptr && slot.low == b.low && slot.high == b.high &&
      slot.size == bytes.size() && slot.utf8 == utf8) {
    Py_INCREF(slot.text);
    return slot.text;
  }
  PyObject* made = utf8 ? PyUnicode_DecodeUTF8(bytes.data(), bytes.size(), "surrogateescape")
                        : PyUnicode_DecodeLatin1(bytes.data(), bytes.size(), "strict");
  if (made == nullptr) return nullptr;
  // Releases only the slot's reference; documents holding the old text keep theirs. The new text
  // needs two references, one for the slot and one for the caller.
  Py_XDECREF(slot.text);
  slot.low = b.low;
  slot.high = b.high;
  slot.size = static_cast<std::uint32_t>(bytes.size());
  slot.utf8 = utf8;
  slot.text = made;
  Py_INCREF(made);
  return made;
}

inline PyObject* PySink::utf8Text(std::string_view bytes) {
  if (bytes.size() <= kShortText) return sharedText(bytes, true);
  return PyUnicode_DecodeUTF8(bytes.data(), bytes.size(), "surrogateescape");
}

inline PyObject* PySink::latin1Text(std::string_view bytes) {
  if (encoding_ != zpb::TextEncoding::Latin1) {
    const std::string utf8 = zpb::decodeText(bytes, encoding_);
    return PyUnicode_DecodeUTF8(utf8.data(), utf8.size(), "strict");
  }
  if (bytes.size() <= kShortText) return sharedText(bytes, false);
  return PyUnicode_DecodeLatin1(bytes.data(), bytes.size(), "strict");
}

void PySink::string(std::string_view utf8) { value(utf8Text(utf8)); }

void PySink::latin1(std::string_view bytes) { value(latin1Text(bytes)); }

// The members' key first: it is borrowed, so nothing is lost when making the value fails.
void PySink::member(std::string_view k, long long v) {
  PyObject* key = keyObject(k);
  setMember(key, integerObject(v));
}

void PySink::memberString(std::string_view k, std::string_view utf8) {
  PyObject* key = keyObject(k);
  setMember(key, utf8Text(utf8));
}

void PySink::memberLatin1(std::string_view k, std::string_view bytes) {
  PyObject* key = keyObject(k);
  setMember(key, latin1Text(bytes));
}

void PySink::memberBool(std::string_view k, bool v) {
  PyObject* key = keyObject(k);
  PyObject* b = v ? Py_True : Py_False;
  Py_INCREF(b);
  setMember(key, b);
}

inline PyObject* PySink::integerObject(long long v) {
  // Unsigned, so that the product wraps around; a signed overflow would be undefined.
  const std::uint64_t hash = static_cast<std::uint64_t>(v) * kMix;
  IntegerSlot& slot = integers_[(hash >> 32) % kIntegerSlots];
  if (slot.integer != nullptr && slot.value == v) {
    Py_INCREF(slot.integer);
    return slot.integer;
  }
  return integerMissed(v);
}

PyObject* PySink::integerMissed(long long v) {
  PyObject* made = PyLong_FromLongLong(v);
  // Values at or beyond kLargest in either direction are made afresh each time and leave the slot
  // as it was.
  if (made == nullptr || v >= kLargest || v <= -kLargest) return made;
  const std::uint64_t hash = static_cast<std::uint64_t>(v) * kMix;
  IntegerSlot& slot = integers_[(hash >> 32) % kIntegerSlots];
  Py_XDECREF(slot.integer);
  slot.value = v;
  slot.integer = made;
  Py_INCREF(made);
  return made;
}

void PySink::integer(long long v) { value(integerObject(v)); }
void PySink::number(double v) { value(PyFloat_FromDouble(v)); }

void PySink::boolean(bool v) {
  PyObject* b = v ? Py_True : Py_False;
  Py_INCREF(b);
  value(b);
}

void PySink::null() {
  Py_INCREF(Py_None);
  value(Py_None);
}

// Only the top level may be open, so each object and array must have ended. The last top-level
// value is handed over with its reference; values_ is then empty, so a second call without new
// events throws.
py::object PySink::take() {
  if (open_.size() != 1 || values_.empty()) throw std::logic_error("no finished document");
  PyObject* done = values_.back();
  values_.pop_back();
  for (PyObject* v : values_) Py_DECREF(v);  // earlier top-level values, never taken
  values_.clear();
  return py::reinterpret_steal<py::object>(done);
}

}  // namespace zpbpy
