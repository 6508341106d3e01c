// docfloor.h - DocumentTape: a JSON document kept as a flat tape in C++, then made into Python
// objects by the fewest interpreter calls.
#ifndef ZPB_PYTHON_DOCFLOOR_H
#define ZPB_PYTHON_DOCFLOOR_H

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/jsonsink.h"

namespace zpbpy {

// Takes a document's events, with or without the interpreter lock, and keeps them as a flat
// tape with all that the interpreter's part need not work out itself: each container's size,
// each text's widest character, and which values repeat (ints and short texts, made once and
// shared, as PySink shares them). build() then makes the document with the lock held: each
// dict at its final size, each list filled by index, ASCII and ISO 8859-1 texts copied in.
// The document is the one PySink makes of the same events (python/tests compare them).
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
  void member(std::string_view k, long long value) override;
  void memberString(std::string_view k, std::string_view utf8) override;
  void memberLatin1(std::string_view k, std::string_view bytes) override;
  void memberBool(std::string_view k, bool value) override;

  // Makes the keys (interned) that build() has not made yet. Needs the interpreter lock.
  void makeKeys();
  // The document (a new reference). Needs the interpreter lock; pause the collector meanwhile
  // (CollectorPause, pysink.h). presized false makes dicts empty and lets them grow, for the
  // benchmarks' comparison.
  pybind11::object build(bool presized = true);

 private:
  enum class Kind : unsigned char {
    Dict,
    List,
    Text1,     // ASCII or ISO 8859-1 bytes (flag: a character above U+007F)
    TextUtf8,  // UTF-8 with a character above U+007F
    Integer,
    Number,
    Bool,
    None,
    SameInteger,  // the integer slot `size` holds
    SameText      // the text slot `size` holds
  };
  struct Node {
    Kind kind;
    bool flag;           // Text1: a character above U+007F; Bool: the value
    std::uint32_t key;   // in keys_, +1 (0: not a member)
    std::uint32_t size;  // Dict, List: values; texts: bytes; Same*: the slot
    std::uint32_t slot;  // Integer, Text1: the slot it is kept in, +1 (0: not kept)
    union {
      long long integer;
      double number;
      std::size_t text;  // in texts_
    };
  };
  Node& add(Kind kind);
  void text1(std::string_view bytes, bool isWide);
  void utf8(std::string_view bytes);
  std::uint32_t keyIndex(std::string_view utf8);
  std::uint32_t keyMissed(std::string_view utf8);

  std::vector<Node> nodes_;
  std::vector<std::size_t> open_;  // the open containers' nodes
  std::string texts_;
  std::uint32_t pendingKey_ = 0;
  // Keys by the address of their bytes (writers name them by literals), then by their bytes.
  std::deque<std::string> keyTexts_;
  std::unordered_map<std::string_view, std::uint32_t> keyIndex_;  // views into keyTexts_
  static constexpr std::size_t kKeySlots = 512;
  struct KeySlot {
    const char* at = nullptr;
    const char* text = nullptr;  // in keyTexts_
    std::size_t size = 0;
    std::uint32_t index = 0;
  };
  std::array<KeySlot, kKeySlots> keySlots_{};
  std::vector<pybind11::object> keys_;
  // The values that repeat, by a hash: what each slot holds at this point of the tape.
  static constexpr std::size_t kShortText = 16;
  static constexpr std::size_t kTextSlots = 1024;
  struct TextSlot {
    std::array<char, kShortText> bytes{};
    std::size_t size = 0;
    bool used = false;
  };
  std::vector<TextSlot> textSlots_;
  static constexpr std::size_t kIntegerSlots = 4096;
  static constexpr long long kLargest = 1 << 16;  // integers kept from here on: none
  struct IntegerSlot {
    long long value = 0;
    bool used = false;
  };
  std::vector<IntegerSlot> integerSlots_;
};

}  // namespace zpbpy

#endif  // ZPB_PYTHON_DOCFLOOR_H
