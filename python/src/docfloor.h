// docfloor.h - the benchmarks' floor of read()'s Python part: the page JSON document made into
// Python objects from data already decoded in memory, by the fewest interpreter calls.
#ifndef ZPB_PYTHON_DOCFLOOR_H
#define ZPB_PYTHON_DOCFLOOR_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/jsonsink.h"

namespace zpbpy {

// Takes a document's events (without the interpreter lock) and keeps them as a flat tape, all
// that the interpreter's part does not need done again: each container's size, each dict's
// shape (its keys in order), each text's widest character, and which values repeat (ints and
// short texts, made once and shared, as the module shares them). build() then makes the
// document of it with the interpreter lock held.
class DocumentTape : public zpb::JsonSink {
 public:
  DocumentTape();
  ~DocumentTape() override;
  DocumentTape(const DocumentTape&) = delete;
  DocumentTape& operator=(const DocumentTape&) = delete;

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

  // Makes the keys (interned), as the module makes them once per process.
  void makeKeys();
  // The document (a new reference), the keys made first if they are not yet. How dicts
  // are made: 0 empty then key by key, 1 at their final size then key by key, 2 copies of a
  // dict of the same keys made once per shape, the values then put in place.
  pybind11::object build(int dicts);

 private:
  enum class Kind : unsigned char {
    Dict,
    List,
    Text1,
    TextUtf8,
    Integer,
    Number,
    Bool,
    None,
    Same
  };
  struct Node {
    Kind kind;
    bool flag = false;        // Text1: a character above U+007F; Bool: true; kept for Same: a slot
    std::uint32_t key = 0;    // in keys_, +1 (0: an element of a list)
    std::uint32_t size = 0;   // Dict, List: members; texts: bytes; Same: the slot
    std::uint32_t shape = 0;  // Dict: in shapes_
    std::uint32_t slot = 0;   // values that repeat: the slot they are kept in, +1
    std::size_t text = 0;     // in texts_
    long long integer = 0;
    double number = 0;
  };
  Node& add(Kind kind);
  void end();
  void shared(Node& n, const std::string& id);

  std::vector<Node> nodes_;
  std::vector<std::size_t> open_;  // the open containers' nodes
  std::string texts_;
  std::uint32_t pendingKey_ = 0;
  std::vector<std::string> keyTexts_;
  std::unordered_map<std::string, std::uint32_t> keyIndex_;
  std::vector<pybind11::object> keys_;
  std::vector<std::vector<std::uint32_t>> shapes_;
  std::unordered_map<std::string, std::uint32_t> shapeIndex_;
  std::unordered_map<std::string, std::uint32_t> values_;  // ints and short texts: their slots
};

}  // namespace zpbpy

#endif  // ZPB_PYTHON_DOCFLOOR_H
