// pysink.cpp - JSON events into Python objects.
#include "pysink.h"

namespace py = pybind11;

namespace zpbpy {

namespace {

py::object checked(PyObject* made) {
  if (made == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(made);
}

}  // namespace

PySink::PySink() : collecting_(PyGC_Disable() != 0) {}

PySink::~PySink() {
  if (collecting_) PyGC_Enable();
}

void PySink::value(py::object v) {
  if (open_.empty()) {
    result_ = std::move(v);
    return;
  }
  PyObject* container = open_.back().ptr();
  if (PyList_Check(container)) {
    if (PyList_Append(container, v.ptr()) != 0) throw py::error_already_set();
  } else {
    if (PyDict_SetItem(container, keys_.back().ptr(), v.ptr()) != 0) throw py::error_already_set();
  }
}

void PySink::beginObject() {
  open_.push_back(checked(PyDict_New()));
  keys_.emplace_back();
}

void PySink::beginArray() {
  open_.push_back(checked(PyList_New(0)));
  keys_.emplace_back();
}

void PySink::endObject() {
  py::object done = std::move(open_.back());
  open_.pop_back();
  keys_.pop_back();
  value(std::move(done));
}

void PySink::endArray() { endObject(); }

py::object PySink::keyObject(std::string_view utf8) {
  auto found = keyCache_.find(utf8);
  if (found != keyCache_.end()) return found->second;
  py::object made = checked(PyUnicode_DecodeUTF8(utf8.data(), utf8.size(), "strict"));
  PyObject* interned = made.release().ptr();
  PyUnicode_InternInPlace(&interned);
  py::object key = py::reinterpret_steal<py::object>(interned);
  keyCache_.emplace(std::string_view(keyTexts_.emplace_back(utf8)), key);
  return key;
}

void PySink::key(std::string_view utf8) { keys_.back() = keyObject(utf8); }

void PySink::string(std::string_view utf8) {
  value(checked(PyUnicode_DecodeUTF8(utf8.data(), utf8.size(), "surrogateescape")));
}

void PySink::latin1(std::string_view bytes) {
  value(checked(PyUnicode_DecodeLatin1(bytes.data(), bytes.size(), "strict")));
}

void PySink::integer(long long v) { value(checked(PyLong_FromLongLong(v))); }
void PySink::number(double v) { value(checked(PyFloat_FromDouble(v))); }
void PySink::boolean(bool v) { value(py::bool_(v)); }
void PySink::null() { value(py::none()); }

py::object PySink::take() { return std::move(result_); }

}  // namespace zpbpy
