// jsonfloor.cpp - "zpb json"'s document from one load, written plainly (see jsonfloor.h).
#include "bench/jsonfloor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "reader/binpage.h"
#include "reader/zone.h"

namespace zpbbench {

namespace {

// Turns one loaded page into one JSON document. During the load onRecord collects the file offset
// of each record, and Chain pairs those with the reader's nodes. jsonFloorStage then joins
// properties to instances and wires through Table lookups, decides how pin coordinates are to be
// read, and writes the text through Out in one pass. Tables hold indexes, not pointers, so chains,
// counts and instances must keep their numbering once filled. Names and values are used in place,
// so the zone has to live until the writing is done.
int16_t word(binword_t w) { return static_cast<int16_t>(w); }
// Keeps the low byte and reads it as signed: 0x01FF gives -1, which clampColor later turns into 0.
int8_t low(binword_t w) { return static_cast<int8_t>(w & 0xFF); }

// Folds ASCII letters only and ignores the locale. A shorter text differs at its terminator, so
// neither text is read past its end.
bool sameNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// A view that owns nothing. After unquoted the byte at at[size] may be a quote rather than a
// terminator, so use size and not strlen.
struct Text {
  const char* at;
  std::size_t size;
};

Text whole(const char* s) { return {s, std::strlen(s)}; }

// Only t is folded, so lower must already be in lower case: "SIG_NAME" matches "sig_name", but
// nothing with a letter would match "SIG_NAME" as the second argument.
bool sameNoCase(Text t, const char* lower) {
  const std::size_t n = std::strlen(lower);
  if (t.size != n) return false;
  for (std::size_t k = 0; k < n; ++k) {
    int x = static_cast<unsigned char>(t.at[k]);
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (x != lower[k]) return false;
  }
  return true;
}

// One pair of enclosing double quotes removed, as an owner receives a property's texts.
Text unquoted(const char* s) {
  const std::size_t n = std::strlen(s);
  // The length test keeps a lone quote as it is, since one character cannot be both the opening
  // and the closing quote. Two quotes alone give an empty text.
  if (n >= 2 && s[0] == '"' && s[n - 1] == '"') return {s + 1, n - 2};
  return {s, n};
}

// Packs x into the top half and y into the bottom half. The cast through 32 unsigned bits keeps a
// negative y from spreading ones over x: (-1, 2) becomes 0xFFFFFFFF00000002.
uint64_t point(int x, int y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
}

// Sixteen bits for each coordinate, in stored order. Direction counts: a property that gives a
// wire's two ends swapped does not find that wire.
uint64_t ends(binword_t x1, binword_t y1, binword_t x2, binword_t y2) {
  return static_cast<uint64_t>(x1) << 48 | static_cast<uint64_t>(y1) << 32 |
         static_cast<uint64_t>(x2) << 16 | y2;
}

// Open addressing from 64-bit keys to 32-bit numbers in one array, sized once, at most half
// full; the first value given for a key stays. The last key found is kept: the records that
// name one owner come one after another.
class Table {
 public:
  // The size is a power of two and shift_ stays 64 minus its logarithm. For count 100 at least 202
  // slots are needed, so n is 256 and shift_ ends at 56. The table does not grow, so no more than
  // count distinct keys may be inserted; the extra 2 leaves free slots even then, which ends each
  // probe.
  explicit Table(std::size_t count) {
    std::size_t n = 16;
    while (n < 2 * count + 2) {
      n *= 2;
      --shift_;
    }
    slots_.assign(n, Slot{});
    mask_ = n - 1;
  }
  // Returns the value now stored for the key, which is the older one if the key was there. The
  // value 0xFFFFFFFF must not be given, as it marks a free slot.
  uint32_t* insert(uint64_t key, uint32_t value) {
    Slot& s = slot(key);
    if (s.value == kEmpty) {
      s.key = key;
      s.value = value;
    }
    last_ = nullptr;
    return &s.value;
  }
  // Gives null for an unknown key. The pointer is into the table and may be written through, which
  // the pin rule uses to set marks; a miss leaves the remembered slot as it was.
  uint32_t* find(uint64_t key) {
    if (last_ != nullptr && last_->key == key) return &last_->value;
    Slot& s = slot(key);
    if (s.value == kEmpty) return nullptr;
    last_ = &s;
    return &s.value;
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  // Occupancy is told by value and not by key, because key 0 is a valid one: it is the point (0,
  // 0).
  struct Slot {
    uint64_t key = 0;
    uint32_t value = kEmpty;
  };
  // Gives the slot that holds the key or, failing that, the free slot where it belongs, so insert
  // and find share one search.
  Slot& slot(uint64_t key) {
    // The seeded key mixed (the finaliser of a 64-bit mixing hash): every bit reaches the top.
    uint64_t h = key ^ 0x5bd1e9955bd1e995ull;
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
    // The top bits choose the starting slot, 4 bits for 16 slots and 8 for 256. Later slots are
    // tried in turn, wrapping round through mask_.
    std::size_t i = static_cast<std::size_t>((h ^ (h >> 31)) >> shift_);
    while (slots_[i].value != kEmpty && slots_[i].key != key) i = (i + 1) & mask_;
    return slots_[i];
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  // Matches the smallest table of 16 slots: 64 - 4. The constructor lowers it by one for each
  // doubling.
  unsigned shift_ = 60;
  Slot* last_ = nullptr;
};

// The document's bytes, in one buffer handed to the file whenever it holds a block.
class Out {
 public:
  // An existing file is emptied at once. If opening fails the destructor does not run, and there
  // is no descriptor to close.
  explicit Out(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)),
        buffer_(new char[kBlock + kRoom]) {
    if (fd_ < 0) throw std::runtime_error("jsonfloor: cannot open " + path);
    at_ = buffer_.get();
  }
  // Closes without flushing, so bytes still in the buffer are lost unless flush was called first.
  ~Out() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Room for n more bytes (n at most kRoom).
  void room(std::size_t n) {
    // The writing methods below do not check the space left, so each group of writes must be
    // preceded by a call that covers its longest form. A 255-byte text of control characters grows
    // to 1530 bytes, so two such texts with their labels fit in the 4096 that callers ask for.
    if (static_cast<std::size_t>(at_ - buffer_.get()) + n > kBlock) flush();
  }
  template <std::size_t N>
  void lit(const char (&s)[N]) {
    std::memcpy(at_, s, N - 1);
    at_ += N - 1;
  }
  void lit(const char* s) {  // one of two literals, picked at run time
    const std::size_t n = std::strlen(s);
    std::memcpy(at_, s, n);
    at_ += n;
  }
  // Digits are made from the last to the first in a local array and then copied. The do loop makes
  // 0 come out as one digit.
  void integer(long value) {
    char digits[24];
    char* d = digits + sizeof digits;
    // The negation is done in unsigned arithmetic, because the smallest long has no positive
    // counterpart.
    unsigned long u = value < 0 ? 0ul - static_cast<unsigned long>(value) : value;
    do {
      *--d = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (value < 0) *--d = '-';
    const std::size_t n = static_cast<std::size_t>(digits + sizeof digits - d);
    std::memcpy(at_, d, n);
    at_ += n;
  }
  // A text between quotes, each byte read as U+0000 to U+00FF; at most 255 bytes.
  void text(Text t) {
    *at_++ = '"';
    escaped(t);
    *at_++ = '"';
  }
  // Writes no quotes of its own, so it can also fill part of a longer string. Bytes from 0x80 up
  // become two UTF-8 bytes: 0xE9 turns into 0xC3 0xA9. Byte 0x7F passes unchanged.
  void escaped(Text t) {
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t k = 0; k < t.size; ++k) {
      const auto b = static_cast<unsigned char>(t.at[k]);
      if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
        *at_++ = static_cast<char>(b);
        continue;
      }
      char e = 0;
      switch (b) {
        case '"':
          e = '"';
          break;
        case '\\':
          e = '\\';
          break;
        case '\b':
          e = 'b';
          break;
        case '\f':
          e = 'f';
          break;
        case '\n':
          e = 'n';
          break;
        case '\r':
          e = 'r';
          break;
        case '\t':
          e = 't';
          break;
        default:
          break;
      }
      if (e != 0) {
        *at_++ = '\\';
        *at_++ = e;
      } else if (b < 0x20) {
        const char u[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
        std::memcpy(at_, u, 6);
        at_ += 6;
      } else {
        *at_++ = static_cast<char>(0xC0 | (b >> 6));
        *at_++ = static_cast<char>(0x80 | (b & 0x3F));
      }
    }
  }
  // A write may take only part of the bytes, so the loop goes on from where it stopped. The buffer
  // is reused from its start only after everything has gone out.
  void flush() {
    const char* from = buffer_.get();
    while (from < at_) {
      const ssize_t n = ::write(fd_, from, static_cast<std::size_t>(at_ - from));
      if (n <= 0) throw std::runtime_error("jsonfloor: cannot write");
      from += n;
      written_ += static_cast<std::size_t>(n);
    }
    at_ = buffer_.get();
  }
  // Counts bytes handed to the file, not those still in the buffer; it is the document's size only
  // after the last flush.
  std::size_t written() const { return written_; }
  static constexpr std::size_t kRoom = 1 << 16;  // the most one object asks for at once

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  char* at_ = nullptr;
  std::size_t written_ = 0;
};

// The offsets of one load's records by set and keyword, in file order.
struct Offsets {
  // The first index is the set, 0 or 1; the second is the record's 4-bit keyword.
  std::vector<long> of[2][16];
};

// ctx is the Offsets given to the load. Bit 7 of the first word selects the set and the low 4 bits
// the keyword: 0x83 goes to set 1, keyword 3.
void onRecord(void* ctx, long offset, unsigned w0, long) {
  static_cast<Offsets*>(ctx)->of[(w0 >> 7) & 1][w0 & 0xF].push_back(offset);
}

// A chain in the reader's order, each node with its record's offset.
template <typename Node>
struct Chain {
  std::vector<const Node*> nodes;
  std::vector<long> offsets;
  // The offsets are turned round because the reader's chain runs from the last record to the
  // first: offsets 10, 20, 30 become 30, 20, 10 beside the nodes. This pairs rightly only while
  // each recorded offset has exactly one node in the chain.
  Chain(const Node* head, const std::vector<long>& fileOrder) {
    nodes.reserve(fileOrder.size());
    for (const Node* n = head; n != nullptr; n = n->next) nodes.push_back(n);
    offsets.assign(fileOrder.rbegin(), fileOrder.rend());
  }
  std::size_t size() const { return nodes.size(); }
};

// comp is an index into comps. Each begin and end pair is a half-open range in the body or pin
// list built later; equal ends mean no properties. The name is borrowed, from a property's value
// or a literal.
struct Instance {
  uint32_t comp;
  const char* name;
  uint32_t bodyBegin = 0, bodyEnd = 0, pinBegin = 0, pinEnd = 0;
};

// Tells which of the three property lists a property joins; kNowhere also covers PATH and
// properties whose owner was not found.
enum Goes : uint8_t { kNowhere, kBody, kPin, kWire };

}  // namespace

// Returns the document's size in bytes and throws std::runtime_error if the page does not load or
// the output cannot be opened or written. The steps depend on their order: instances first, then
// property ownership, then the pin rule, and the output last.
std::size_t jsonFloorStage(const std::string& path, const std::string& out) {
  Offsets offsets;
  // The braces clear the whole observer, so record is the one callback that is set.
  binobserver_s observer{};
  observer.record = onRecord;
  zone_s* zone = zonecreate();
  const binpage_s* page = loadbinpagewatched(path.c_str(), zone, &observer, &offsets);
  if (page == nullptr) {
    zonedestroy(zone);
    throw std::runtime_error(path + ": the page did not load");
  }
  const binset_s& set = *page->sets[0];
  const Chain<bincomp_s> comps(set.comps, offsets.of[0][BINKW_COMP]);
  const Chain<binwire_s> wires(set.wires, offsets.of[0][BINKW_WIRE]);
  const Chain<binarc_s> arcs(set.arcs, offsets.of[0][BINKW_ARC]);
  const Chain<binnote_s> notes(set.notes, offsets.of[0][BINKW_NOTE]);
  const Chain<binprop_s> props(set.props, offsets.of[0][BINKW_PROP]);
  const Chain<binconn_s> dots(set.conns, offsets.of[0][BINKW_CONN]);

  // Components by position (the reader's first there), instances in the order they are made.
  Table compAt(comps.size());
  // Insertion runs in chain order and the first entry stays, so of several components at one
  // position the one latest in the file receives the properties placed there.
  for (uint32_t j = 0; j < comps.size(); ++j)
    compAt.insert(point(word(comps.nodes[j]->w[1]), word(comps.nodes[j]->w[2])), j);
  std::vector<Instance> instances;
  instances.reserve(comps.size() + 1);
  // Marks components that became an instance; the rest are listed under unnamedComponents at the
  // end.
  std::vector<uint8_t> named(comps.size(), 0);
  Table instanceAt(comps.size());
  // The instance's number is the list's size before it is added, so the insert must come before
  // the push. A component with two PATH properties gives two instances, but the position keeps
  // pointing to the first, which then gets all the properties.
  auto addInstance = [&](uint32_t c, const char* name) {
    instanceAt.insert(point(word(comps.nodes[c]->w[1]), word(comps.nodes[c]->w[2])),
                      static_cast<uint32_t>(instances.size()));
    named[c] = 1;
    instances.push_back({c, name});
  };
  // In a property's words, p[0] gives the visibility, p[1] the owner's kind (0 body, 1 wire, 256
  // pin), and p[2] and p[3] the owner's position.
  auto propAt = [](const binprop_s* p) { return point(word(p->p[2]), word(p->p[3])); };
  for (const binprop_s* p : props.nodes)
    if (word(p->p[1]) == 0 && sameNoCase(p->name, "PATH"))
      if (const uint32_t* c = compAt.find(propAt(p))) addInstance(*c, p->value);
  // At most one border is made, from the first property that passes; the two supply symbols are
  // passed over and the search goes on. It runs after the PATH loop, so the border comes last
  // among the instances, and a PATH instance at the same position keeps the properties.
  for (const binprop_s* p : props.nodes) {
    if (!sameNoCase(p->name, "COMMENT_BODY") || !sameNoCase(p->value, "TRUE") || word(p->p[1]) != 0)
      continue;
    const uint32_t* c = compAt.find(propAt(p));
    if (c == nullptr) continue;
    const char* name = comps.nodes[*c]->name;
    if (sameNoCase(name, "supply_0") || sameNoCase(name, "supply_1")) continue;
    addInstance(*c, "PAGE_BORDER");
    break;
  }

  // Every property to its owner, counted first, then placed.
  Table wireAt(wires.size());
  // Wires with identical ends share one key, so their properties all go to the first of them in
  // the chain.
  for (uint32_t j = 0; j < wires.size(); ++j) {
    const binword_t* w = wires.nodes[j]->w;
    wireAt.insert(ends(w[1], w[2], w[3], w[4]), j);
  }
  // An entry of owner has a meaning only where goes is not kNowhere; its 0 would otherwise look
  // like the first owner.
  std::vector<Goes> goes(props.size(), kNowhere);
  std::vector<uint32_t> owner(props.size(), 0);
  // Owner k is counted in entry k + 1, so that running sums turn the counts into starting places.
  // Counts 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5: the third owner has places 2 to
  // 4.
  std::vector<uint32_t> bodyCount(instances.size() + 1, 0), pinCount(instances.size() + 1, 0),
      wireCount(wires.size() + 1, 0);
  for (std::size_t n = 0; n < props.size(); ++n) {
    const binprop_s* p = props.nodes[n];
    // PATH has already served as the instance's name and is not repeated among its properties.
    if (sameNoCase(p->name, "PATH")) continue;
    const int kind = word(p->p[1]);
    const uint32_t* found = nullptr;
    if (kind == 0 || kind == 256) {
      found = instanceAt.find(propAt(p));
      if (found == nullptr) continue;
      goes[n] = kind == 0 ? kBody : kPin;
      ++(kind == 0 ? bodyCount : pinCount)[*found + 1];
    } else if (kind == 1) {
      found = wireAt.find(ends(p->p[2], p->p[3], p->p[4], p->p[5]));
      if (found == nullptr) continue;
      goes[n] = kWire;
      ++wireCount[*found + 1];
    } else {
      continue;
    }
    owner[n] = *found;
  }
  // When step k begins, entry k is already a finished sum, so it can serve as the start. Both ends
  // begin equal, and the end moves forward as properties are placed.
  for (std::size_t k = 0; k < instances.size(); ++k) {
    bodyCount[k + 1] += bodyCount[k];
    pinCount[k + 1] += pinCount[k];
    instances[k].bodyBegin = instances[k].bodyEnd = bodyCount[k];
    instances[k].pinBegin = instances[k].pinEnd = pinCount[k];
  }
  for (std::size_t k = 0; k < wires.size(); ++k) wireCount[k + 1] += wireCount[k];
  // A separate copy is moved forward during placing, because the writer still needs the untouched
  // starts in wireCount. The final entry is left out, being the total and not a start.
  std::vector<uint32_t> wireEnd(wireCount.begin(), wireCount.end() - 1);
  std::vector<uint32_t> body(bodyCount.back()), pin(pinCount.back()), wireProps(wireCount.back());
  // Properties are placed by rising n, so each owner's list keeps the order of the chain.
  // Afterwards each end has reached the next owner's start.
  for (uint32_t n = 0; n < props.size(); ++n) switch (goes[n]) {
      case kBody:
        body[instances[owner[n]].bodyEnd++] = n;
        break;
      case kPin:
        pin[instances[owner[n]].pinEnd++] = n;
        break;
      case kWire:
        wireProps[wireEnd[owner[n]]++] = n;
        break;
      case kNowhere:
        break;
    }

  // The pin rule: distinct wire ends met by pins placed relative, or taken as page positions;
  // on a tie, the pin keys of pin properties.
  std::vector<std::vector<binword_t>> pinPairs(comps.size());  // x, y, file order
  // These five counts decide the rule and are also written to the document under pinRule.
  int pins = 0, relativeHits = 0, absoluteHits = 0, keysRelative = 0, keysAbsolute = 0;
  {
    Table endAt(2 * wires.size());
    for (const binwire_s* w : wires.nodes) {
      // The stored value is a set of marks and not an index: bit 1 is set once a relative pin has
      // met this end, bit 2 once an absolute one has. Wires sharing an end share one entry.
      endAt.insert(point(word(w->w[1]), word(w->w[2])), 0);
      endAt.insert(point(word(w->w[3]), word(w->w[4])), 0);
    }
    // Counts an end once for each reading, however many pins fall on it, so a crowded junction
    // does not outweigh the others.
    auto hit = [&](uint64_t at, uint32_t mark, int& hits) {
      uint32_t* marks = endAt.find(at);
      if (marks == nullptr || (*marks & mark) != 0) return;
      *marks |= mark;
      ++hits;
    };
    for (std::size_t j = 0; j < comps.size(); ++j) {
      const bincomp_s* c = comps.nodes[j];
      std::vector<binword_t>& pairs = pinPairs[j];
      for (const binpin_s* p = c->pins; p != nullptr; p = p->next) {
        // y goes in before x because the whole list is reversed afterwards. A chain of (3,4),
        // (1,2) is pushed as 4, 3, 2, 1 and ends as 1, 2, 3, 4: pairs in x, y order, with the pins
        // turned round to file order.
        pairs.push_back(p->y);
        pairs.push_back(p->x);
      }
      std::reverse(pairs.begin(), pairs.end());
      const int x = word(c->w[1]), y = word(c->w[2]);
      for (std::size_t k = 0; k < pairs.size(); k += 2) {
        ++pins;
        // Each pin is tried both ways. For a component at (100, 50) and a pin stored as (10, 0),
        // the relative reading looks for a wire end at (110, 50) and the absolute one at (10, 0).
        hit(point(x + word(pairs[k]), y + word(pairs[k + 1])), 1, relativeHits);
        hit(point(word(pairs[k]), word(pairs[k + 1])), 2, absoluteHits);
      }
    }
    // Compares the pin key of each pin property, p[4] and p[5], with the pins of the component at
    // its position. With the component at (100, 50), key 110.50 against stored pin (10, 0) speaks
    // for relative, and key 10.0 against stored pin (110, 50) for absolute.
    for (const binprop_s* p : props.nodes) {
      if (word(p->p[1]) != 256) continue;
      const uint32_t* found = compAt.find(propAt(p));
      if (found == nullptr) continue;
      const bincomp_s* c = comps.nodes[*found];
      const int x = word(c->w[1]), y = word(c->w[2]), kx = word(p->p[4]), ky = word(p->p[5]);
      bool same = false, relative = false, absolute = false;
      const std::vector<binword_t>& pairs = pinPairs[*found];
      for (std::size_t k = 0; k < pairs.size(); k += 2) {
        const int px = word(pairs[k]), py = word(pairs[k + 1]);
        same |= px == kx && py == ky;
        relative |= x + px == kx && y + py == ky;
        absolute |= px - x == kx && py - y == ky;
      }
      // A key equal to a stored pin fits either reading, and so does one that supports both or
      // neither; such keys cast no vote.
      if (same || relative == absolute) continue;
      if (relative) ++keysRelative;
      if (absolute) ++keysAbsolute;
    }
  }
  // Wire hits decide first and keys only on a tie. If both are even, or there are no pins, the
  // rule stays unknown.
  const char* rule = "unknown";
  if (pins != 0 && relativeHits != absoluteHits)
    rule = relativeHits > absoluteHits ? "relative" : "absolute";
  else if (pins != 0 && keysRelative != keysAbsolute)
    rule = keysRelative > keysAbsolute ? "relative" : "absolute";
  // False for unknown as well, so undecided pins are placed relative to their component.
  const bool absolutePins = std::strcmp(rule, "absolute") == 0;
  std::string reason;
  {
    const std::string wiresPart =
        "of " + std::to_string(pins) + (pins == 1 ? " pin" : " pins") + ", " +
        std::to_string(relativeHits) +
        " pin positions meet a wire end placed relative to their component, " +
        std::to_string(absoluteHits) + " taken as page positions";
    const std::string keysPart = std::to_string(keysRelative) + " pin keys speak for relative, " +
                                 std::to_string(keysAbsolute) + " for absolute";
    // The branches mirror the choice of rule above and must change with it, or the sentence would
    // contradict the rule it explains.
    if (pins == 0)
      reason = "unknown: no component has pin pairs";
    else if (relativeHits != absoluteHits)
      reason = std::string(rule) + ": " + wiresPart;
    else if (keysRelative != keysAbsolute)
      reason = std::string(rule) + ": " + wiresPart + "; " + keysPart;
    else
      reason = "unknown: the evidence is even: " + wiresPart + "; " + keysPart;
    if (std::strcmp(rule, "unknown") == 0) reason += "; pins are placed relative";
  }

  // The page's names from the path, as the translator derives them.
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  std::string pageName = absolute.filename().string();
  // The length test comes first because the pointer steps back four characters from the end.
  // "BOARD.ZPB" and "BOARD.zpb" both give "BOARD".
  if (pageName.size() >= 4 && sameNoCase(pageName.c_str() + pageName.size() - 4, ".zpb"))
    pageName.resize(pageName.size() - 4);
  // canonical resolves links and dots in the folder, so the real folder's name is given even for a
  // path such as "./A.zpb"; the page's own name is taken unresolved.
  const std::string dirName =
      std::filesystem::canonical(absolute.parent_path()).filename().string();

  // Opened only now, so a page that fails to load leaves an existing output file untouched.
  Out o(out);
  // Folds the stored visibility numbers into four values. Those not listed give 2, among them
  // 1025.
  auto visibility = [](int nvvv) {
    switch (nvvv) {
      case 0:
      case 512:
      case 1024:
        return 0;
      case 1:
        return 1;
      case 256:
        return 3;
      default:
        return 2;
    }
  };
  auto clampColor = [](int color) { return color < 0 || color > 99 ? 0 : color; };
  const auto nvvv = [](const binprop_s* p) { return word(p->p[0]); };

  // The buffer is still empty here, so the opening lines need no call to room.
  o.lit("{\n  \"page\": ");
  o.text(whole(pageName.c_str()));
  o.lit(",\n  \"directory\": ");
  o.text(whole(dirName.c_str()));
  o.lit(",\n  \"instances\": [");
  for (std::size_t k = 0; k < instances.size(); ++k) {
    const Instance& in = instances[k];
    const bincomp_s* c = comps.nodes[in.comp];
    const int x = word(c->w[1]), y = word(c->w[2]);
    o.room(4096);
    o.lit(k == 0 ? "\n    {\n      \"name\": " : ",\n    {\n      \"name\": ");
    o.text(whole(in.name));
    o.lit(",\n      \"x\": ");
    o.integer(x);
    o.lit(",\n      \"y\": ");
    o.integer(y);
    o.lit(",\n      \"component\": ");
    o.text(whole(c->name));
    o.lit(",\n      \"version\": ");
    o.integer(word(c->version));
    // Decided by the name alone, so an instance named PAGE_BORDER by its PATH is marked as a
    // border too.
    if (sameNoCase(in.name, "PAGE_BORDER"))
      o.lit(",\n      \"pageBorder\": true,\n      \"properties\": [");
    else
      o.lit(",\n      \"pageBorder\": false,\n      \"properties\": [");
    for (uint32_t b = in.bodyBegin; b < in.bodyEnd; ++b) {
      const binprop_s* p = props.nodes[body[b]];
      o.room(4096);
      o.lit(b == in.bodyBegin ? "\n        {\n          \"name\": "
                              : ",\n        {\n          \"name\": ");
      o.text(unquoted(p->name));
      o.lit(",\n          \"value\": ");
      o.text(unquoted(p->value));
      o.lit(",\n          \"visibility\": ");
      o.integer(visibility(nvvv(p)));
      o.lit("\n        }");
    }
    o.room(64);
    // An empty list closes on the line where it opened; a filled one puts its bracket on a line of
    // its own. The same choice is made after each list below.
    if (in.bodyBegin == in.bodyEnd)
      o.lit("],\n      \"pinProperties\": [");
    else
      o.lit("\n      ],\n      \"pinProperties\": [");
    for (uint32_t b = in.pinBegin; b < in.pinEnd; ++b) {
      const binprop_s* p = props.nodes[pin[b]];
      o.room(4096);
      o.lit(b == in.pinBegin ? "\n        {\n          \"pin\": \""
                             : ",\n        {\n          \"pin\": \"");
      o.integer(word(p->p[4]));
      o.lit(".");
      o.integer(word(p->p[5]));
      o.lit("\",\n          \"name\": ");
      o.text(unquoted(p->name));
      o.lit(",\n          \"value\": ");
      o.text(unquoted(p->value));
      o.lit(",\n          \"visibility\": ");
      o.integer(visibility(nvvv(p)));
      o.lit("\n        }");
    }
    o.room(64);
    if (in.pinBegin == in.pinEnd)
      o.lit("],\n      \"offset\": ");
    else
      o.lit("\n      ],\n      \"offset\": ");
    o.integer(comps.offsets[in.comp]);
    o.lit(",\n      \"propertyOffsets\": [");
    // Follows the same range as the properties above, so the entry at a given place in either list
    // belongs to the same property.
    for (uint32_t b = in.bodyBegin; b < in.bodyEnd; ++b) {
      o.room(64);
      o.lit(b == in.bodyBegin ? "\n        " : ",\n        ");
      o.integer(props.offsets[body[b]]);
    }
    o.room(64);
    if (in.bodyBegin == in.bodyEnd)
      o.lit("],\n      \"pinPropertyOffsets\": [");
    else
      o.lit("\n      ],\n      \"pinPropertyOffsets\": [");
    for (uint32_t b = in.pinBegin; b < in.pinEnd; ++b) {
      o.room(64);
      o.lit(b == in.pinBegin ? "\n        " : ",\n        ");
      o.integer(props.offsets[pin[b]]);
    }
    o.room(64);
    if (in.pinBegin == in.pinEnd)
      o.lit("],\n      \"pins\": [");
    else
      o.lit("\n      ],\n      \"pins\": [");
    // Taken by component and not by instance, so two instances of one component list the same
    // pins.
    const std::vector<binword_t>& pairs = pinPairs[in.comp];
    for (std::size_t q = 0; q < pairs.size(); q += 2) {
      const int px = word(pairs[q]), py = word(pairs[q + 1]);
      o.room(4096);
      o.lit(q == 0 ? "\n        {\n          \"x\": " : ",\n        {\n          \"x\": ");
      // x and y are the placed position, raw is the stored pair. A stored 10 in a component at x =
      // 100 gives 110 under the relative rule and 10 under the absolute one.
      o.integer(absolutePins ? px : x + px);
      o.lit(",\n          \"y\": ");
      o.integer(absolutePins ? py : y + py);
      o.lit(",\n          \"raw\": {\n            \"x\": ");
      o.integer(px);
      o.lit(",\n            \"y\": ");
      o.integer(py);
      o.lit("\n          },\n          \"key\": \"");
      o.integer(px);
      o.lit(".");
      o.integer(py);
      o.lit("\",\n          \"properties\": [");
      bool any = false;
      for (uint32_t b = in.pinBegin; b < in.pinEnd; ++b) {
        const binprop_s* p = props.nodes[pin[b]];
        // The match is on the stored pair and not the placed position, because a property's key is
        // compared as it was recorded. Pins with equal pairs each list the same properties.
        if (word(p->p[4]) != px || word(p->p[5]) != py) continue;
        o.room(4096);
        o.lit(!any ? "\n            {\n              \"name\": "
                   : ",\n            {\n              \"name\": ");
        any = true;
        o.text(unquoted(p->name));
        o.lit(",\n              \"value\": ");
        o.text(unquoted(p->value));
        o.lit(",\n              \"visibility\": ");
        o.integer(visibility(nvvv(p)));
        o.lit(",\n              \"offset\": ");
        o.integer(props.offsets[pin[b]]);
        o.lit("\n            }");
      }
      o.room(64);
      if (any)
        o.lit("\n          ]\n        }");
      else
        o.lit("]\n        }");
    }
    o.room(64);
    if (pairs.empty())
      o.lit("]\n    }");
    else
      o.lit("\n      ]\n    }");
  }
  o.room(64);
  o.lit(instances.empty() ? "],\n  \"wires\": [" : "\n  ],\n  \"wires\": [");
  for (uint32_t j = 0; j < wires.size(); ++j) {
    const binword_t* w = wires.nodes[j]->w;
    // wireCount holds running sums by now, so neighbouring entries bound this wire's part of
    // wireProps.
    const uint32_t begin = wireCount[j], end = wireCount[j + 1];
    o.room(4096);
    o.lit(j == 0 ? "\n    {\n      \"x1\": " : ",\n    {\n      \"x1\": ");
    o.integer(word(w[1]));
    o.lit(",\n      \"y1\": ");
    o.integer(word(w[2]));
    o.lit(",\n      \"x2\": ");
    o.integer(word(w[3]));
    o.lit(",\n      \"y2\": ");
    o.integer(word(w[4]));
    o.lit(",\n      \"pattern\": ");
    o.integer(word(w[6]));
    o.lit(",\n      \"signal\": ");
    const binprop_s* signal = nullptr;
    // The first SIG_NAME in the wire's list names the signal, with quotes around the property's
    // name ignored. It still appears among the properties below, and a wire without one gets null.
    for (uint32_t b = begin; b < end && signal == nullptr; ++b)
      if (sameNoCase(unquoted(props.nodes[wireProps[b]]->name), "sig_name"))
        signal = props.nodes[wireProps[b]];
    if (signal != nullptr)
      o.text(unquoted(signal->value));
    else
      o.lit("null");
    o.lit(",\n      \"properties\": [");
    for (uint32_t b = begin; b < end; ++b) {
      const binprop_s* p = props.nodes[wireProps[b]];
      o.room(4096);
      o.lit(b == begin ? "\n        {\n          \"name\": "
                       : ",\n        {\n          \"name\": ");
      o.text(unquoted(p->name));
      o.lit(",\n          \"value\": ");
      o.text(unquoted(p->value));
      o.lit(",\n          \"visibility\": ");
      o.integer(visibility(nvvv(p)));
      o.lit("\n        }");
    }
    o.room(64);
    o.lit(begin == end ? "],\n      \"offset\": " : "\n      ],\n      \"offset\": ");
    o.integer(wires.offsets[j]);
    o.lit(",\n      \"propertyOffsets\": [");
    for (uint32_t b = begin; b < end; ++b) {
      o.room(64);
      o.lit(b == begin ? "\n        " : ",\n        ");
      o.integer(props.offsets[wireProps[b]]);
    }
    o.room(64);
    o.lit(begin == end ? "]\n    }" : "\n      ]\n    }");
  }
  o.room(64);
  o.lit(wires.size() == 0 ? "],\n  \"arcs\": [" : "\n  ],\n  \"arcs\": [");
  // Arcs can be left out, so the index does not tell which one is written first; this flag decides
  // about the comma and, later, how the list closes.
  bool first = true;
  for (uint32_t j = 0; j < arcs.size(); ++j) {
    const binword_t* w = arcs.nodes[j]->w;
    // An arc without a positive radius is dropped from the document entirely.
    if (word(w[3]) <= 0) continue;
    o.room(4096);
    o.lit(first ? "\n    {\n      \"x\": " : ",\n    {\n      \"x\": ");
    first = false;
    o.integer(word(w[1]));
    o.lit(",\n      \"y\": ");
    o.integer(word(w[2]));
    o.lit(",\n      \"radius\": ");
    o.integer(word(w[3]));
    o.lit(",\n      \"start\": ");
    o.integer(word(w[4]));
    // Angles are whole numbers in the record; the added ".0" gives them the form of decimals.
    o.lit(".0,\n      \"stop\": ");
    o.integer(word(w[5]));
    o.lit(".0,\n      \"color\": ");
    o.integer(clampColor(low(w[6])));
    o.lit(",\n      \"offset\": ");
    o.integer(arcs.offsets[j]);
    o.lit("\n    }");
  }
  o.room(64);
  o.lit(first ? "],\n  \"texts\": [" : "\n  ],\n  \"texts\": [");
  for (uint32_t j = 0; j < notes.size(); ++j) {
    const binnote_s* n = notes.nodes[j];
    const int x = word(n->w[1]), y = word(n->w[2]), angle = word(n->w[4]), size = word(n->w[6]);
    // The length counts the bytes as stored, before any escaping. Halving drops the remainder, so
    // size 5 gives h = 2.
    const int length = static_cast<int>(std::strlen(n->text)), h = size / 2;
    int left, top, right, bottom;
    // The box treats each character as a square of the text's size, with a margin of 2. Three
    // characters of size 10 at (100, 200) give left 98, top 207, right 132, bottom 193 at angle 0
    // or 180, and left 93, top 202, right 107, bottom 168 at other angles. Top is the larger y.
    if (angle == 0 || angle == 180) {
      left = x - 2;
      top = y + h + 2;
      right = x + length * size + 2;
      bottom = y + h - size - 2;
    } else {
      left = x - h - 2;
      top = y + 2;
      right = x + size - h + 2;
      bottom = y - length * size - 2;
    }
    o.room(4096);
    o.lit(j == 0 ? "\n    {\n      \"text\": " : ",\n    {\n      \"text\": ");
    o.text(whole(n->text));
    o.lit(",\n      \"x\": ");
    o.integer(x);
    o.lit(",\n      \"y\": ");
    o.integer(y);
    o.lit(",\n      \"angle\": ");
    o.integer(angle);
    o.lit(".0,\n      \"size\": ");
    o.integer(size);
    o.lit(",\n      \"length\": ");
    o.integer(length);
    o.lit(",\n      \"color\": ");
    o.integer(clampColor(low(n->w[3])));
    o.lit(",\n      \"justification\": ");
    o.integer(low(n->w[8]));
    o.lit(",\n      \"box\": {\n        \"left\": ");
    o.integer(left);
    o.lit(",\n        \"top\": ");
    o.integer(top);
    o.lit(",\n        \"right\": ");
    o.integer(right);
    o.lit(",\n        \"bottom\": ");
    o.integer(bottom);
    o.lit("\n      },\n      \"offset\": ");
    o.integer(notes.offsets[j]);
    o.lit("\n    }");
  }
  // One request covers the whole pinRule object, whose reason is a sentence of bounded length.
  o.room(4096);
  o.lit(notes.size() == 0 ? "],\n" : "\n  ],\n");
  o.lit("  \"messages\": [],\n  \"version\": 2,\n  \"pinRule\": {\n    \"rule\": \"");
  o.escaped(whole(rule));
  o.lit("\",\n    \"placedBy\": \"");
  o.lit(absolutePins ? "absolute" : "relative");
  o.lit("\",\n    \"reason\": ");
  o.text(whole(reason.c_str()));
  o.lit(",\n    \"pins\": ");
  o.integer(pins);
  o.lit(",\n    \"relativeHits\": ");
  o.integer(relativeHits);
  o.lit(",\n    \"absoluteHits\": ");
  o.integer(absoluteHits);
  o.lit(",\n    \"keysRelative\": ");
  o.integer(keysRelative);
  o.lit(",\n    \"keysAbsolute\": ");
  o.integer(keysAbsolute);
  o.lit("\n  },\n  \"dots\": [");
  for (uint32_t j = 0; j < dots.size(); ++j) {
    const binconn_s* d = dots.nodes[j];
    o.room(4096);
    o.lit(j == 0 ? "\n    {\n      \"x\": " : ",\n    {\n      \"x\": ");
    o.integer(word(d->w[1]));
    o.lit(",\n      \"y\": ");
    o.integer(word(d->w[2]));
    o.lit(",\n      \"name\": ");
    o.text(whole(d->name));
    o.lit(",\n      \"offset\": ");
    o.integer(dots.offsets[j]);
    o.lit("\n    }");
  }
  o.room(64);
  o.lit(dots.size() == 0 ? "],\n  \"unnamedComponents\": [" : "\n  ],\n  \"unnamedComponents\": [");
  first = true;
  // Tests j before lowering it, so the unsigned index ends cleanly at 0 and an empty chain is not
  // entered.
  for (std::size_t j = comps.size(); j-- > 0;) {  // file order
    if (named[j]) continue;
    const bincomp_s* c = comps.nodes[j];
    const int x = word(c->w[1]), y = word(c->w[2]);
    o.room(4096);
    o.lit(first ? "\n    {\n      \"name\": " : ",\n    {\n      \"name\": ");
    first = false;
    o.text(whole(c->name));
    o.lit(",\n      \"x\": ");
    o.integer(x);
    o.lit(",\n      \"y\": ");
    o.integer(y);
    o.lit(",\n      \"version\": ");
    o.integer(word(c->version));
    o.lit(",\n      \"offset\": ");
    o.integer(comps.offsets[j]);
    o.lit(",\n      \"pins\": [");
    const std::vector<binword_t>& pairs = pinPairs[j];
    for (std::size_t q = 0; q < pairs.size(); q += 2) {
      const int px = word(pairs[q]), py = word(pairs[q + 1]);
      o.room(4096);
      o.lit(q == 0 ? "\n        {\n          \"x\": " : ",\n        {\n          \"x\": ");
      o.integer(absolutePins ? px : x + px);
      o.lit(",\n          \"y\": ");
      o.integer(absolutePins ? py : y + py);
      o.lit(",\n          \"raw\": {\n            \"x\": ");
      o.integer(px);
      o.lit(",\n            \"y\": ");
      o.integer(py);
      o.lit("\n          },\n          \"key\": \"");
      o.integer(px);
      o.lit(".");
      o.integer(py);
      // Pin properties are joined to instances only, so the list is written empty here.
      o.lit("\",\n          \"properties\": []\n        }");
    }
    o.room(64);
    o.lit(pairs.empty() ? "]\n    }" : "\n      ]\n    }");
  }
  o.room(64);
  o.lit(first ? "],\n  \"secondSet\": [],\n  \"warnings\": ["
              : "\n  ],\n  \"secondSet\": [],\n  \"warnings\": [");
  // The report: every dot, which the translator does not take, in file order.
  for (std::size_t j = dots.size(); j-- > 0;) {
    const binconn_s* d = dots.nodes[j];
    o.room(4096);
    // The loop runs downwards, so the first dot written is the one with the highest index.
    o.lit(j + 1 == dots.size() ? "\n    {\n      \"code\": \"dot\",\n      \"offset\": "
                               : ",\n    {\n      \"code\": \"dot\",\n      \"offset\": ");
    o.integer(dots.offsets[j]);
    o.lit(
        ",\n      \"kind\": \"dot\",\n      \"set\": 0,\n      \"message\": \"connection dot \\\"");
    // The name inside the message's quotes, escaped as the rest of the message.
    o.escaped(whole(d->name));
    o.lit("\\\" at ");
    o.integer(word(d->w[1]));
    o.lit(",");
    o.integer(word(d->w[2]));
    o.lit(" is not translated\"\n    }");
  }
  o.room(64);
  o.lit(dots.size() == 0 ? "]\n}\n" : "\n  ]\n}\n");
  // Sends out the remaining part of the buffer, which the destructor would drop, and completes the
  // count returned below.
  o.flush();
  // The page was loaded with this zone, so the chains and borrowed names must not be used from
  // here on.
  zonedestroy(zone);
  return o.written();
}

}  // namespace zpbbench
