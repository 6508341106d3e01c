// pointindex.h - flat indexes from 64-bit keys (positions, a wire's two ends) and from texts
// (names) to numbers, for the analyses' lookups over a page's records.
//
// Open addressing in one array sized once from the number of keys expected, at most half full.
// A text's slot is picked by the keyed hash (base/lbkeyedhash.h); a 64-bit key's by
// multiply-shift hashing with an odd multiplier drawn from that hash's secret key once per
// process, its product mixed by a fixed bijection: keys taken from a page cannot be chosen to
// share one probe run, and regular positions do not fall into runs either. Nothing is allocated
// per key.
#ifndef ZPB_ANALYSIS_POINTINDEX_H
#define ZPB_ANALYSIS_POINTINDEX_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/lbkeyedhash.h"

namespace zpb {

// A point as one 64-bit key.
inline uint64_t pointKey(int x, int y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
}

// The multiplier of PointIndex's hashing: odd, and unknown outside the process.
inline uint64_t pointMultiplier() {
  static const uint64_t multiplier = LBKeyedTextHash::ofValue(0x9E3779B97F4A7C15ull) | 1;
  return multiplier;
}

class PointIndex {
 public:
  // Room for count keys; more grow the index. A stored number is never SIZE_MAX (the mark of
  // an empty slot): the analyses store record numbers, counts and a few bits.
  explicit PointIndex(std::size_t count) { make(count); }

  // The number stored under key, inserting value first when the key is not there; the flag
  // says whether it was inserted. The pointer is good until the next insertion.
  std::pair<std::size_t*, bool> emplace(uint64_t key, std::size_t value) {
    lastValid_ = false;
    if (size_ * 2 >= slots_.size()) grow();
    Slot& slot = probe(key);
    if (slot.value != kEmpty) return {&slot.value, false};
    slot.key = key;
    slot.value = value;
    ++size_;
    return {&slot.value, true};
  }
  // The number stored under key, or null. The last answer is kept until the next insertion:
  // records that name one owner come one after the other.
  std::size_t* find(uint64_t key) {
    if (lastValid_ && lastKey_ == key) return lastValue_;
    Slot& slot = probe(key);
    lastKey_ = key;
    lastValue_ = slot.value != kEmpty ? &slot.value : nullptr;
    lastValid_ = true;
    return lastValue_;
  }
  const std::size_t* find(uint64_t key) const { return const_cast<PointIndex*>(this)->find(key); }
  std::size_t size() const { return size_; }

  // Lookups and insertions in batches, for an index larger than the caches: home(key) is
  // where the key's probe starts, asked for from memory at once; findAt and emplaceAt (as find,
  // without its last answer, and emplace) then probe from there. A home is good until the index
  // grows: before the homes of a batch of insertions are taken, reserve room for all of them.
  void reserve(std::size_t more) {
    while ((size_ + more) * 2 >= slots_.size()) grow();
  }
  std::size_t home(uint64_t key) const {
    const std::size_t at = homeOf(key);
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(&slots_[at]);
#endif
    return at;
  }
  std::size_t* findAt(uint64_t key, std::size_t home) {
    Slot& slot = probeFrom(key, home);
    return slot.value != kEmpty ? &slot.value : nullptr;
  }
  std::pair<std::size_t*, bool> emplaceAt(uint64_t key, std::size_t value, std::size_t home) {
    lastValid_ = false;
    if (size_ * 2 >= slots_.size()) {  // no room reserved: the home is found again
      grow();
      home = homeOf(key);
    }
    Slot& slot = probeFrom(key, home);
    if (slot.value != kEmpty) return {&slot.value, false};
    slot.key = key;
    slot.value = value;
    ++size_;
    return {&slot.value, true};
  }

 private:
  // 16 bytes: an empty slot's value is kEmpty.
  static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
  struct Slot {
    uint64_t key = 0;
    std::size_t value = kEmpty;
  };

  void make(std::size_t count) {
    std::size_t n = 16;
    unsigned bits = 4;
    while (n < 2 * count + 2) {
      n *= 2;
      ++bits;
    }
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    shift_ = 64 - bits;
    size_ = 0;
  }
  // The keyed product, then mixed before its high bits are taken. Multiply-shift alone is
  // universal, but with linear probing a page's regular grid of positions fills some
  // multipliers' slots in long runs (4 to 10 times the probes of others, drawn at random per
  // process); the fixed mix after it, a bijection, spreads every multiplier's products evenly.
  std::size_t homeOf(uint64_t key) const {
    uint64_t h = key * multiplier_;
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h >> shift_);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    make(old.size());
    for (const Slot& s : old)
      if (s.value != kEmpty) emplace(s.key, s.value);
  }
  Slot& probe(uint64_t key) { return probeFrom(key, homeOf(key)); }
  Slot& probeFrom(uint64_t key, std::size_t i) {
    while (slots_[i].value != kEmpty && slots_[i].key != key) i = (i + 1) & mask_;
    return slots_[i];
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 60;
  uint64_t multiplier_ = pointMultiplier();
  std::size_t size_ = 0;
  uint64_t lastKey_ = 0;
  std::size_t* lastValue_ = nullptr;
  bool lastValid_ = false;
};

// The same from texts (viewed, not copied: they must outlive the index) to numbers, sized once
// for the number of texts expected and growing past it; each slot keeps its text's hash, so that
// a probe compares texts only when the hashes agree.
class TextIndex {
 public:
  explicit TextIndex(std::size_t count) { make(count); }
  // As PointIndex::emplace.
  std::pair<std::size_t*, bool> emplace(std::string_view key, std::size_t value) {
    if (size_ * 2 >= slots_.size()) grow();
    const uint64_t hash = LBKeyedTextHash::ofBytes(key.data(), key.size());
    Slot& slot = probe(key, hash);
    if (slot.used) return {&slot.value, false};
    slot = {key, hash, value, true};
    ++size_;
    return {&slot.value, true};
  }
  std::size_t* find(std::string_view key) {
    Slot& slot = probe(key, LBKeyedTextHash::ofBytes(key.data(), key.size()));
    return slot.used ? &slot.value : nullptr;
  }
  // In batches, as PointIndex: hashOf(key) asks for the key's first slot from memory, and
  // emplaceAt probes from there; reserve room for a batch of insertions first.
  void reserve(std::size_t more) {
    while ((size_ + more) * 2 >= slots_.size()) grow();
  }
  uint64_t hashOf(std::string_view key) const {
    const uint64_t hash = LBKeyedTextHash::ofBytes(key.data(), key.size());
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(&slots_[static_cast<std::size_t>(hash) & mask_]);
#endif
    return hash;
  }
  std::pair<std::size_t*, bool> emplaceAt(std::string_view key, std::size_t value, uint64_t hash) {
    if (size_ * 2 >= slots_.size()) grow();
    Slot& slot = probe(key, hash);
    if (slot.used) return {&slot.value, false};
    slot = {key, hash, value, true};
    ++size_;
    return {&slot.value, true};
  }

 private:
  struct Slot {
    std::string_view key;
    uint64_t hash = 0;
    std::size_t value = 0;
    bool used = false;
  };
  void make(std::size_t count) {
    std::size_t n = 16;
    while (n < 2 * count + 2) n *= 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    size_ = 0;
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    make(old.size());
    for (const Slot& s : old)
      if (s.used) {
        probe(s.key, s.hash) = s;
        ++size_;
      }
  }
  Slot& probe(std::string_view key, uint64_t hash) {
    std::size_t i = static_cast<std::size_t>(hash) & mask_;
    while (slots_[i].used && (slots_[i].hash != hash || slots_[i].key != key)) i = (i + 1) & mask_;
    return slots_[i];
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

// Batches of keys for the indexes above: up to kIndexBatch keys have their first slots asked
// for from memory at once before any of them is probed. On a page whose index is larger than
// the caches nearly every probe misses them; in a batch the misses overlap.
constexpr std::size_t kIndexBatch = 32;

// use(i, found) for every i in [0, count), in order, with found = index.find(keyOf(i)) (no
// last answer kept).
template <typename KeyOf, typename Use>
void findEach(PointIndex& index, std::size_t count, KeyOf keyOf, Use use) {
  uint64_t keys[kIndexBatch];
  std::size_t homes[kIndexBatch];
  for (std::size_t from = 0; from < count; from += kIndexBatch) {
    const std::size_t n = count - from < kIndexBatch ? count - from : kIndexBatch;
    for (std::size_t k = 0; k < n; ++k) homes[k] = index.home(keys[k] = keyOf(from + k));
    for (std::size_t k = 0; k < n; ++k) use(from + k, index.findAt(keys[k], homes[k]));
  }
}

// index.emplace(keyOf(i), valueOf(i)) for every i in [0, count), in order. True when some key
// was there already (given twice, or before).
template <typename KeyOf, typename ValueOf>
bool emplaceEach(PointIndex& index, std::size_t count, KeyOf keyOf, ValueOf valueOf) {
  uint64_t keys[kIndexBatch];
  std::size_t homes[kIndexBatch];
  bool repeated = false;
  for (std::size_t from = 0; from < count; from += kIndexBatch) {
    const std::size_t n = count - from < kIndexBatch ? count - from : kIndexBatch;
    index.reserve(n);
    for (std::size_t k = 0; k < n; ++k) homes[k] = index.home(keys[k] = keyOf(from + k));
    for (std::size_t k = 0; k < n; ++k)
      repeated |= !index.emplaceAt(keys[k], valueOf(from + k), homes[k]).second;
  }
  return repeated;
}

}  // namespace zpb

#endif  // ZPB_ANALYSIS_POINTINDEX_H
