// docfloor.cpp - a document made from a tape by the fewest interpreter calls.
#include "docfloor.h"

#include <cstring>

#include "export/textcodec.h"

namespace py = pybind11;

namespace zpbpy {

namespace {

constexpr std::size_t kShared = 16;  // texts up to this length are made once, as PySink does

bool wide(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) > 0x7F) return true;
  return false;
}

}  // namespace

DocumentTape::DocumentTape() = default;
DocumentTape::~DocumentTape() = default;

DocumentTape::Node& DocumentTape::add(Kind kind) {
  Node& n = nodes_.emplace_back();
  n.kind = kind;
  n.key = pendingKey_;
  pendingKey_ = 0;
  if (!open_.empty()) ++nodes_[open_.back()].size;
  return n;
}

void DocumentTape::beginObject() {
  add(Kind::Dict);
  open_.push_back(nodes_.size() - 1);
}

void DocumentTape::beginArray() {
  add(Kind::List);
  open_.push_back(nodes_.size() - 1);
}

void DocumentTape::end() {
  const std::size_t at = open_.back();
  open_.pop_back();
  Node& n = nodes_[at];
  if (n.kind != Kind::Dict) return;
  // The shape: the keys of the direct members, in order.
  std::vector<std::uint32_t> keys;
  std::size_t k = at + 1;
  for (std::uint32_t m = 0; m < n.size; ++m) {
    keys.push_back(nodes_[k].key - 1);
    // Past the member and everything inside it.
    std::size_t inside = 1;
    while (inside > 0) {
      const Node& c = nodes_[k++];
      --inside;
      if (c.kind == Kind::Dict || c.kind == Kind::List) inside += c.size;
    }
  }
  const std::string id(reinterpret_cast<const char*>(keys.data()), keys.size() * 4);
  auto found = shapeIndex_.find(id);
  if (found == shapeIndex_.end()) {
    found = shapeIndex_.emplace(id, static_cast<std::uint32_t>(shapes_.size())).first;
    shapes_.push_back(keys);
  }
  n.shape = found->second;
}

void DocumentTape::endObject() { end(); }
void DocumentTape::endArray() { end(); }

void DocumentTape::key(std::string_view utf8) {
  auto found = keyIndex_.find(std::string(utf8));
  if (found == keyIndex_.end()) {
    found =
        keyIndex_.emplace(std::string(utf8), static_cast<std::uint32_t>(keyTexts_.size())).first;
    keyTexts_.emplace_back(utf8);
  }
  pendingKey_ = found->second + 1;
}

void DocumentTape::shared(Node& n, const std::string& id) {
  auto found = values_.find(id);
  if (found != values_.end()) {
    n.kind = Kind::Same;
    n.size = found->second;
    return;
  }
  const auto slot = static_cast<std::uint32_t>(values_.size());
  values_.emplace(id, slot);
  n.slot = slot + 1;
}

void DocumentTape::string(std::string_view utf8) {
  const bool ascii = !wide(utf8);
  Node& n = add(ascii ? Kind::Text1 : Kind::TextUtf8);
  n.text = texts_.size();
  n.size = static_cast<std::uint32_t>(utf8.size());
  texts_.append(utf8);
}

void DocumentTape::latin1(std::string_view bytes) {
  if (zpb::pageTextEncoding() != zpb::TextEncoding::Latin1) {
    string(zpb::decodeText(bytes, zpb::pageTextEncoding()));
    return;
  }
  Node& n = add(Kind::Text1);
  n.flag = wide(bytes);
  n.text = texts_.size();
  n.size = static_cast<std::uint32_t>(bytes.size());
  texts_.append(bytes);
  if (bytes.size() <= kShared) shared(n, "t" + std::string(bytes));
}

void DocumentTape::integer(long long value) {
  Node& n = add(Kind::Integer);
  n.integer = value;
  shared(n, "i" + std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

void DocumentTape::number(double value) { add(Kind::Number).number = value; }
void DocumentTape::boolean(bool value) { add(Kind::Bool).flag = value; }
void DocumentTape::null() { add(Kind::None); }

void DocumentTape::makeKeys() {
  for (std::size_t k = keys_.size(); k < keyTexts_.size(); ++k) {
    const std::string& text = keyTexts_[k];
    PyObject* made =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (made == nullptr) throw py::error_already_set();
    PyUnicode_InternInPlace(&made);
    keys_.push_back(py::reinterpret_steal<py::object>(made));
  }
}

py::object DocumentTape::build(int dicts) {
  makeKeys();
  std::vector<py::object> patterns(dicts == 2 ? shapes_.size() : 0);
  std::vector<PyObject*> slots(values_.size());  // borrowed: the document holds them
  struct Open {
    PyObject* container;  // borrowed: its own container holds it
    bool dict;
    std::uint32_t filled, size;
  };
  std::vector<Open> open;
  open.reserve(64);
  py::object result;
  for (const Node& n : nodes_) {
    PyObject* made = nullptr;
    switch (n.kind) {
      case Kind::Dict:
        if (dicts == 1) {
          made = _PyDict_NewPresized(n.size);
        } else if (dicts == 2 && n.size > 0) {
          py::object& pattern = patterns[n.shape];
          if (!pattern) {
            pattern = py::reinterpret_steal<py::object>(PyDict_New());
            for (std::uint32_t k : shapes_[n.shape])
              if (PyDict_SetItem(pattern.ptr(), keys_[k].ptr(), Py_None) != 0)
                throw py::error_already_set();
          }
          made = PyDict_Copy(pattern.ptr());
        } else {
          made = PyDict_New();
        }
        break;
      case Kind::List:
        made = PyList_New(n.size);
        break;
      case Kind::Text1:
        made = PyUnicode_New(n.size, n.flag ? 0xFF : 0x7F);
        if (made != nullptr)
          std::memcpy(PyUnicode_1BYTE_DATA(made), texts_.data() + n.text, n.size);
        break;
      case Kind::TextUtf8:
        made = PyUnicode_DecodeUTF8(texts_.data() + n.text, n.size, "surrogateescape");
        break;
      case Kind::Integer:
        made = PyLong_FromLongLong(n.integer);
        break;
      case Kind::Number:
        made = PyFloat_FromDouble(n.number);
        break;
      case Kind::Bool:
        made = n.flag ? Py_True : Py_False;
        Py_INCREF(made);
        break;
      case Kind::None:
        made = Py_None;
        Py_INCREF(made);
        break;
      case Kind::Same:
        made = slots[n.size];
        Py_INCREF(made);
        break;
    }
    if (made == nullptr) throw py::error_already_set();
    if (n.slot != 0) slots[n.slot - 1] = made;
    if (open.empty()) {
      result = py::reinterpret_steal<py::object>(made);
    } else {
      Open& o = open.back();
      if (o.dict) {
        const int failed = PyDict_SetItem(o.container, keys_[n.key - 1].ptr(), made);
        Py_DECREF(made);
        if (failed != 0) throw py::error_already_set();
      } else {
        PyList_SET_ITEM(o.container, o.filled, made);
      }
      ++o.filled;
    }
    if ((n.kind == Kind::Dict || n.kind == Kind::List) && n.size > 0)
      open.push_back({made, n.kind == Kind::Dict, 0, n.size});
    while (!open.empty() && open.back().filled == open.back().size) open.pop_back();
  }
  return result;
}

}  // namespace zpbpy
