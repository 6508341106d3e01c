// pysink.cpp - JSON events into Python objects.
#include "pysink.h"

#include <cstdint>
#include <cstring>

#include "export/textcodec.h"

namespace py = pybind11;

namespace zpbpy {

namespace {

// Pauses alive on all threads, and whether the collector ran before the first of them paused
// it. Both change only with the interpreter lock held.
int pausing = 0;
bool collectorWasOn = false;

}  // namespace

CollectorPause::CollectorPause() {
  if (pausing++ == 0) collectorWasOn = PyGC_Disable() != 0;
}

CollectorPause::~CollectorPause() {
  if (--pausing == 0 && collectorWasOn) PyGC_Enable();
}

PySink::PySink() : texts_(kTextSlots), integers_(kIntegerSlots) {}

PySink::~PySink() {
  for (Open& o : open_) Py_DECREF(o.container);
  Py_XDECREF(result_);
  for (TextSlot& slot : texts_) Py_XDECREF(slot.text);
  for (IntegerSlot& slot : integers_) Py_XDECREF(slot.integer);
}

void PySink::value(PyObject* made) {
  if (made == nullptr) throw py::error_already_set();
  if (open_.empty()) {
    Py_XDECREF(result_);
    result_ = made;
    return;
  }
  const Open& o = open_.back();
  const int failed = o.key == nullptr ? PyList_Append(o.container, made)
                                      : PyDict_SetItem(o.container, o.key, made);
  Py_DECREF(made);
  if (failed != 0) throw py::error_already_set();
}

void PySink::memberValue(std::string_view k, PyObject* made) {
  if (made == nullptr) throw py::error_already_set();
  PyObject* key;
  try {
    key = keyObject(k);
  } catch (...) {
    Py_DECREF(made);
    throw;
  }
  const int failed = PyDict_SetItem(open_.back().container, key, made);
  Py_DECREF(made);
  if (failed != 0) throw py::error_already_set();
}

void PySink::open(PyObject* made) {
  if (made == nullptr) throw py::error_already_set();
  open_.push_back({made, nullptr});
}

void PySink::beginObject() { open(PyDict_New()); }
void PySink::beginArray() { open(PyList_New(0)); }

void PySink::endObject() {
  PyObject* done = open_.back().container;
  open_.pop_back();
  value(done);
}

void PySink::endArray() { endObject(); }

PyObject* PySink::keyObject(std::string_view utf8) {
  const auto at = reinterpret_cast<std::uintptr_t>(utf8.data());
  const KeySlot& slot = keySlots_[(at ^ (at >> 9) ^ utf8.size()) % kKeySlots];
  if (slot.at == utf8.data() && slot.size == utf8.size() &&
      std::memcmp(slot.text, utf8.data(), utf8.size()) == 0)
    return slot.key;
  return keyMissed(utf8);
}

PyObject* PySink::keyMissed(std::string_view utf8) {
  auto found = keyCache_.find(utf8);
  if (found == keyCache_.end()) {
    PyObject* made = PyUnicode_DecodeUTF8(utf8.data(), utf8.size(), "strict");
    if (made == nullptr) throw py::error_already_set();
    PyUnicode_InternInPlace(&made);
    py::object key = py::reinterpret_steal<py::object>(made);
    found = keyCache_.emplace(std::string_view(keyTexts_.emplace_back(utf8)), key).first;
  }
  const auto at = reinterpret_cast<std::uintptr_t>(utf8.data());
  KeySlot& slot = keySlots_[(at ^ (at >> 9) ^ utf8.size()) % kKeySlots];
  slot = {utf8.data(), found->first.data(), utf8.size(), found->second.ptr()};
  return slot.key;
}

void PySink::key(std::string_view utf8) { open_.back().key = keyObject(utf8); }

void PySink::string(std::string_view utf8) {
  value(PyUnicode_DecodeUTF8(utf8.data(), utf8.size(), "surrogateescape"));
}

PyObject* PySink::shortText(std::string_view bytes) {
  std::size_t hash = bytes.size();
  for (char c : bytes) hash = hash * 31 + static_cast<unsigned char>(c);
  TextSlot& slot = texts_[hash % kTextSlots];
  if (slot.text != nullptr && slot.size == bytes.size() &&
      std::memcmp(slot.bytes.data(), bytes.data(), bytes.size()) == 0) {
    Py_INCREF(slot.text);
    return slot.text;
  }
  PyObject* made = PyUnicode_DecodeLatin1(bytes.data(), bytes.size(), "strict");
  if (made == nullptr) return nullptr;
  Py_XDECREF(slot.text);
  std::memcpy(slot.bytes.data(), bytes.data(), bytes.size());
  slot.size = bytes.size();
  slot.text = made;
  Py_INCREF(made);
  return made;
}

PyObject* PySink::latin1Text(std::string_view bytes) {
  const zpb::TextEncoding encoding = zpb::pageTextEncoding();
  if (encoding != zpb::TextEncoding::Latin1) {
    const std::string utf8 = zpb::decodeText(bytes, encoding);
    return PyUnicode_DecodeUTF8(utf8.data(), utf8.size(), "strict");
  }
  return bytes.size() <= kShortText ? shortText(bytes)
                                    : PyUnicode_DecodeLatin1(bytes.data(), bytes.size(), "strict");
}

void PySink::latin1(std::string_view bytes) { value(latin1Text(bytes)); }

void PySink::member(std::string_view k, long long v) { memberValue(k, integerObject(v)); }

void PySink::memberString(std::string_view k, std::string_view utf8) {
  memberValue(k, PyUnicode_DecodeUTF8(utf8.data(), utf8.size(), "surrogateescape"));
}

void PySink::memberLatin1(std::string_view k, std::string_view bytes) {
  memberValue(k, latin1Text(bytes));
}

void PySink::memberBool(std::string_view k, bool v) {
  PyObject* b = v ? Py_True : Py_False;
  Py_INCREF(b);
  memberValue(k, b);
}

PyObject* PySink::integerObject(long long v) {
  const std::uint64_t hash = static_cast<std::uint64_t>(v) * 0x9E3779B97F4A7C15ull;
  IntegerSlot& slot = integers_[(hash >> 32) % kIntegerSlots];
  if (slot.integer != nullptr && slot.value == v) {
    Py_INCREF(slot.integer);
    return slot.integer;
  }
  PyObject* made = PyLong_FromLongLong(v);
  if (made == nullptr) return nullptr;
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

py::object PySink::take() {
  PyObject* done = result_;
  result_ = nullptr;
  return py::reinterpret_steal<py::object>(done);
}

}  // namespace zpbpy
