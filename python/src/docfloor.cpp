// docfloor.cpp - DocumentTape: events kept flat, then made into the document.
#include "docfloor.h"

#include <cstring>
#include <stdexcept>

#include "export/textcodec.h"
#include "pysink.h"

namespace py = pybind11;

namespace zpbpy {

namespace {

// ORs all the bytes together: the result exceeds 0x7F exactly when some byte has its top bit set.
// An empty text is not wide.
bool wide(std::string_view bytes) {
  unsigned char any = 0;
  for (char c : bytes) any |= static_cast<unsigned char>(c);
  return any > 0x7F;
}

}  // namespace

// The slot tables get their full size here and must keep it, since a slot's index is its distance
// from the table's start.
DocumentTape::DocumentTape() : textSlots_(kTextSlots), integerSlots_(kIntegerSlots) {
  nodes_.reserve(1024);
}

DocumentTape::~DocumentTape() = default;

// Gives the new node the pending key, clears that key, and counts the node in the innermost open
// container. The reference holds only until the next add(), which may move the nodes.
DocumentTape::Node& DocumentTape::add(Kind kind) {
  Node& n = nodes_.emplace_back();
  n.kind = kind;
  n.flag = false;
  n.key = pendingKey_;
  n.size = 0;
  n.slot = 0;
  n.integer = 0;
  pendingKey_ = 0;
  if (!open_.empty()) ++nodes_[open_.back()].size;
  return n;
}

// add() comes before the push, so the container is counted in its parent and not in itself.
void DocumentTape::beginObject() {
  add(Kind::Dict);
  open_.push_back(nodes_.size() - 1);
}

void DocumentTape::beginArray() {
  add(Kind::List);
  open_.push_back(nodes_.size() - 1);
}

// An end leaves no node on the tape: build() closes a container by its count of values. Each end
// needs its begin before it.
void DocumentTape::endObject() { open_.pop_back(); }
void DocumentTape::endArray() { open_.pop_back(); }

std::uint32_t DocumentTape::keyIndex(std::string_view utf8) {
  const auto at = reinterpret_cast<std::uintptr_t>(utf8.data());
  const KeySlot& slot = keySlots_[(at ^ (at >> 9) ^ utf8.size()) % kKeySlots];
  // The bytes are compared even when address and size match, because a caller's buffer may hold
  // another key by now.
  if (slot.at == utf8.data() && slot.size == utf8.size() &&
      std::memcmp(slot.text, utf8.data(), utf8.size()) == 0)
    return slot.index;
  return keyMissed(utf8);
}

// Finds the key by its bytes, or gives it the next index, then takes over the slot. Two keys that
// share a slot only cost more lookups here.
std::uint32_t DocumentTape::keyMissed(std::string_view utf8) {
  auto found = keyIndex_.find(utf8);
  if (found == keyIndex_.end()) {
    const auto index = static_cast<std::uint32_t>(keyTexts_.size());
    // A deque leaves its strings in place as it grows, so the map's views and the slots' text
    // pointers stay valid.
    found = keyIndex_.emplace(std::string_view(keyTexts_.emplace_back(utf8)), index).first;
  }
  const auto at = reinterpret_cast<std::uintptr_t>(utf8.data());
  KeySlot& slot = keySlots_[(at ^ (at >> 9) ^ utf8.size()) % kKeySlots];
  slot = {utf8.data(), found->first.data(), utf8.size(), found->second};
  return slot.index;
}

void DocumentTape::key(std::string_view utf8) { pendingKey_ = keyIndex(utf8) + 1; }

void DocumentTape::text1(std::string_view bytes, bool isWide) {
  if (bytes.size() <= kShortText) {
    // For "A" the hash is 1 * 31 + 65 = 96, so it goes to slot 96 and its node records 97.
    std::size_t hash = bytes.size();
    for (char c : bytes) hash = hash * 31 + static_cast<unsigned char>(c);
    TextSlot& slot = textSlots_[hash % kTextSlots];
    const auto index = static_cast<std::uint32_t>(&slot - textSlots_.data());
    // Without the used flag, an empty text would match a slot never filled, whose size is 0 too.
    if (slot.used && slot.size == bytes.size() &&
        std::memcmp(slot.bytes.data(), bytes.data(), bytes.size()) == 0) {
      add(Kind::SameText).size = index;
      return;
    }
    // A different text in the slot is replaced. If it comes again later, it is written to the tape
    // in full again.
    slot.used = true;
    slot.size = bytes.size();
    std::memcpy(slot.bytes.data(), bytes.data(), bytes.size());
    Node& n = add(Kind::Text1);
    n.slot = index + 1;
    n.flag = isWide;
    n.size = static_cast<std::uint32_t>(bytes.size());
    n.text = texts_.size();
    texts_.append(bytes);
    return;
  }
  Node& n = add(Kind::Text1);
  n.flag = isWide;
  n.size = static_cast<std::uint32_t>(bytes.size());
  n.text = texts_.size();
  texts_.append(bytes);
}

void DocumentTape::utf8(std::string_view bytes) {
  Node& n = add(Kind::TextUtf8);
  n.size = static_cast<std::uint32_t>(bytes.size());
  n.text = texts_.size();
  texts_.append(bytes);
}

void DocumentTape::string(std::string_view bytes) {
  if (wide(bytes)) {
    utf8(bytes);
    return;
  }
  text1(bytes, false);  // ASCII: short ones shared, as PySink shares them
}

// Bytes in another page encoding are decoded first and take string()'s path; ISO 8859-1 bytes are
// kept as they are.
void DocumentTape::latin1(std::string_view bytes) {
  const zpb::TextEncoding encoding = zpb::pageTextEncoding();
  if (encoding != zpb::TextEncoding::Latin1) {
    const std::string decoded = zpb::decodeText(bytes, encoding);
    string(decoded);
    return;
  }
  text1(bytes, wide(bytes));
}

void DocumentTape::integer(long long value) {
  // Values from -65535 to 65535 go on to the slots.
  if (value >= kLargest || value <= -kLargest) {
    add(Kind::Integer).integer = value;  // not kept
    return;
  }
  // The slot comes from the product's upper half: the value 1 gives 0x9E3779B9, whose remainder by
  // 4096 is 2489.
  const std::uint64_t hash = static_cast<std::uint64_t>(value) * 0x9E3779B97F4A7C15ull;
  IntegerSlot& slot = integerSlots_[(hash >> 32) % kIntegerSlots];
  const auto index = static_cast<std::uint32_t>(&slot - integerSlots_.data());
  if (slot.used && slot.value == value) {
    add(Kind::SameInteger).size = index;
    return;
  }
  slot.used = true;
  slot.value = value;
  Node& n = add(Kind::Integer);
  n.integer = value;
  n.slot = index + 1;
}

void DocumentTape::number(double value) { add(Kind::Number).number = value; }
void DocumentTape::boolean(bool value) { add(Kind::Bool).flag = value; }
void DocumentTape::null() { add(Kind::None); }

// The key must come first: the value's add() consumes it.
void DocumentTape::member(std::string_view k, long long value) {
  key(k);
  integer(value);
}

void DocumentTape::memberString(std::string_view k, std::string_view utf8) {
  key(k);
  string(utf8);
}

void DocumentTape::memberLatin1(std::string_view k, std::string_view bytes) {
  key(k);
  latin1(bytes);
}

void DocumentTape::memberBool(std::string_view k, bool value) {
  key(k);
  boolean(value);
}

// Starts after the keys already made, so it can be called again as the tape grows, and keys_ keeps
// the order of keyTexts_.
void DocumentTape::makeKeys() {
  for (std::size_t k = keys_.size(); k < keyTexts_.size(); ++k) {
    const std::string& text = keyTexts_[k];
    PyObject* made =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (made == nullptr) throw py::error_already_set();
    // May swap the new string for an equal one already interned, so the pointer is stored only
    // afterwards.
    PyUnicode_InternInPlace(&made);
    keys_.push_back(py::reinterpret_steal<py::object>(made));
  }
}

py::object DocumentTape::build(bool presized) {
  makeKeys();
  // What each slot holds at this point (borrowed: the document holds them).
  std::vector<PyObject*> texts(kTextSlots), integers(kIntegerSlots);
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
        made = presized ? _PyDict_NewPresized(n.size) : PyDict_New();
        break;
      case Kind::List:
        made = PyList_New(n.size);
        break;
      case Kind::Text1:
        // Both limits give one byte per character, so the tape's bytes can be copied in unchanged.
        made = PyUnicode_New(n.size, n.flag ? 0xFF : 0x7F);
        if (made != nullptr)
          std::memcpy(PyUnicode_1BYTE_DATA(made), texts_.data() + n.text, n.size);
        // Nodes are read in the order they were recorded, so this replaces the slot's earlier text
        // just where the tape did.
        if (n.slot != 0) texts[n.slot - 1] = made;
        break;
      case Kind::TextUtf8:
        made = PyUnicode_DecodeUTF8(texts_.data() + n.text, n.size, "surrogateescape");
        break;
      case Kind::Integer:
        made = PyLong_FromLongLong(n.integer);
        if (n.slot != 0) integers[n.slot - 1] = made;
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
      case Kind::SameInteger:
        made = integers[n.size];
        Py_INCREF(made);
        break;
      case Kind::SameText:
        made = texts[n.size];
        Py_INCREF(made);
        break;
    }
    if (made == nullptr) throw py::error_already_set();
    // With no container open, the value is the document itself. It owns all that is attached
    // below, so an exception midway frees the partial document.
    if (open.empty()) {
      result = py::reinterpret_steal<py::object>(made);
    } else {
      Open& o = open.back();
      if (o.dict) {
        if (n.key == 0) {
          Py_DECREF(made);
          throw std::logic_error("a dict's value without a key");
        }
        // PyDict_SetItem takes its own reference, so ours is dropped; PyList_SET_ITEM below takes
        // ours over.
        const int failed = PyDict_SetItem(o.container, keys_[n.key - 1].ptr(), made);
        Py_DECREF(made);
        if (failed != 0) throw py::error_already_set();
      } else {
        PyList_SET_ITEM(o.container, o.filled, made);
      }
      ++o.filled;
    }
    // Containers are attached before they are filled, and empty ones are never opened. In [[1],
    // 2], the 1 fills the inner list, which closes; the outer one has 1 of 2 and closes after the
    // 2. One value can close several levels, hence the loop.
    if ((n.kind == Kind::Dict || n.kind == Kind::List) && n.size > 0)
      open.push_back({made, n.kind == Kind::Dict, 0, n.size});
    while (!open.empty() && open.back().filled == open.back().size) open.pop_back();
  }
  return result;
}

}  // namespace zpbpy
