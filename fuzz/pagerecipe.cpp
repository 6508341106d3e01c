// pagerecipe.cpp - recipes to pages.
#include "pagerecipe.h"

#include <string>

namespace zpbfuzz {
namespace {

// The same numbers on every platform.
class Sequence {
 public:
  explicit Sequence(uint32_t seed) : state_(seed) {}
  uint32_t next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return bound == 0 ? 0 : (state_ >> 8) % bound;
  }

 private:
  uint32_t state_;
};

// One run of records, as six recipe bytes give it.
struct Group {
  unsigned kind;     // what records
  unsigned count;    // how many
  unsigned place;    // how positions are laid out
  unsigned texts;    // text lengths: 0..255, the high bit asks for random lengths up to it
  unsigned repeats;  // names repeat every `repeats` records (0: never)
};

class Builder {
 public:
  Builder(zpbtest::PageWriter& page, uint32_t seed) : page_(page), rnd_(seed) {}

  void add(const Group& g, uint8_t strideX, uint8_t strideY) {
    for (unsigned i = 0; i < g.count && page_.offset() < kLargestRecipePage; i++) {
      int x, y;
      position(g, i, strideX, strideY, x, y);
      const std::string name = text(g, i);
      switch (g.kind % 7) {
        case 0:  // a component with its PATH and two body properties
          page_.comp(x, y, "PART" + std::to_string(i % 7), {{x, y}, {x + 10, y}});
          page_.prop("PATH", name, 0, x, y);
          page_.prop("VALUE", text(g, i + 1), 0, x, y);
          page_.prop("LOCATION", "R" + std::to_string(i), 0, x, y);
          break;
        case 1:  // a wire with its signal name
          page_.wire(x, y, x + 40, y);
          page_.prop("SIG_NAME", name, 1, x, y, x + 40, y);
          break;
        case 2:
          page_.arc(x, y, 1 + static_cast<int>(rnd_.next(200)), 0, 180);
          break;
        case 3:
          page_.note(x, y, name);
          break;
        case 4:  // a pin property on whatever is at the position
          page_.prop("PN", std::to_string(i % 100), 256, x, y, x + 10, y);
          break;
        case 5:
          page_.dot(x, y, name);
          break;
        default:  // a property of a kind the translator only passes on
          page_.prop(name.substr(0, 31), text(g, i + 7), static_cast<int>(rnd_.next(3)), x, y);
          break;
      }
    }
  }

 private:
  void position(const Group& g, unsigned i, int strideX, int strideY, int& x, int& y) {
    switch (g.place % 5) {
      case 0:  // a grid
        x = -32000 + static_cast<int>(i % 320) * 200;
        y = -32000 + static_cast<int>(i / 320 % 320) * 200;
        break;
      case 1:  // all on one position
        x = strideX * 10;
        y = strideY * 10;
        break;
      case 2:  // a stride the recipe gives, wrapping in 16 bits
        x = static_cast<int16_t>(static_cast<uint16_t>(i * (strideX + 1u)));
        y = static_cast<int16_t>(static_cast<uint16_t>(i * (strideY + 1u) * 256u));
        break;
      case 3:
        x = static_cast<int>(rnd_.next(65536)) - 32768;
        y = static_cast<int>(rnd_.next(65536)) - 32768;
        break;
      default:  // on a line
        x = static_cast<int16_t>(static_cast<uint16_t>(i));
        y = strideY;
        break;
    }
  }

  std::string text(const Group& g, unsigned i) {
    unsigned length = g.texts & 0x7F ? (g.texts & 0x7F) * 2 : 1;  // 1..254
    if (g.texts & 0x80) length = 1 + rnd_.next(length);
    const unsigned n = g.repeats != 0 ? i % g.repeats : i;
    std::string s = std::to_string(n) + "_";
    while (s.size() < length) s += static_cast<char>('A' + (s.size() * 7 + n) % 26);
    s.resize(length);
    return s;
  }

  zpbtest::PageWriter& page_;
  Sequence rnd_;
};

}  // namespace

zpbtest::PageWriter pageFromRecipe(const uint8_t* data, size_t size) {
  zpbtest::PageWriter page(size > 0 && (data[0] & 1) ? zpbtest::Order::Big
                                                     : zpbtest::Order::Little);
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; i++) seed = (seed ^ data[i]) * 16777619u;
  Builder builder(page, seed);
  for (size_t at = 1; at + 6 <= size && page.offset() < kLargestRecipePage; at += 6) {
    const uint8_t* g = data + at;
    const Group group{g[0], static_cast<unsigned>(g[1] | g[2] << 8),
                      static_cast<unsigned>(g[0] >> 3), g[3], static_cast<unsigned>(g[4] >> 4)};
    builder.add(group, g[4], g[5]);
  }
  return page;
}

std::vector<std::vector<uint8_t>> seedRecipes() {
  return {
      // about 20 KB: a few components, wires and notes with long texts
      {0, 0, 40, 0, 0xFF, 0, 0, 1, 60, 0, 120, 0, 0, 3, 20, 0, 0xC0, 0, 0},
      // the same, big-endian, with dots, arcs and pin properties
      {1, 0, 40, 0, 0x7F, 0, 0, 5, 50, 0, 0x7F, 0, 0, 2, 50, 0, 0, 0, 0, 4, 80, 0, 8, 0, 0},
      // about 300 KB: a grid of components and their wires
      {0, 0, 0xA0, 0x0F, 10, 0, 0, 1, 0x40, 0x1F, 10, 0, 0},
      // many components on one position and names that repeat
      {1, 8, 0x88, 0x13, 20, 0x30, 3, 1, 0x88, 0x13, 20, 0x30, 3},
      // about 2 MB: strided positions, random text lengths, everything
      {0, 16,   0x30, 0x75, 0x90, 0x21, 0x41, 17,   0x30, 0x75, 0x90, 0x21, 0x41,
       3, 0x10, 0x27, 0xFF, 0,    0,    6,    0x10, 0x27, 0x20, 0,    0},
  };
}

}  // namespace zpbfuzz
