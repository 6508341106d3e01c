// pointindex.h - a flat index from 64-bit keys (positions, a wire's two ends) to numbers, for
// the analyses' lookups over a page's records.
//
// Open addressing in one array sized once from the number of keys expected, at most half full;
// slots are picked by the keyed hash (base/lbkeyedhash.h), so keys taken from a page cannot be
// chosen to share one probe run. Nothing is allocated per key.
#ifndef ZPB_ANALYSIS_POINTINDEX_H
#define ZPB_ANALYSIS_POINTINDEX_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/lbkeyedhash.h"

namespace zpb {

// A point as one 64-bit key.
inline uint64_t pointKey(int x, int y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
}

class PointIndex {
 public:
  // Room for count keys; more grow the index.
  explicit PointIndex(std::size_t count) { make(count); }

  // The number stored under key, inserting value first when the key is not there; the flag
  // says whether it was inserted. The pointer is good until the next insertion.
  std::pair<std::size_t*, bool> emplace(uint64_t key, std::size_t value) {
    lastValid_ = false;
    if (size_ * 2 >= slots_.size()) grow();
    Slot& slot = probe(key);
    if (slot.used) return {&slot.value, false};
    slot.used = true;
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
    lastValue_ = slot.used ? &slot.value : nullptr;
    lastValid_ = true;
    return lastValue_;
  }
  const std::size_t* find(uint64_t key) const { return const_cast<PointIndex*>(this)->find(key); }
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    uint64_t key = 0;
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
      if (s.used) emplace(s.key, s.value);
  }
  Slot& probe(uint64_t key) {
    std::size_t i = static_cast<std::size_t>(LBKeyedTextHash::ofValue(key)) & mask_;
    while (slots_[i].used && slots_[i].key != key) i = (i + 1) & mask_;
    return slots_[i];
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
  uint64_t lastKey_ = 0;
  std::size_t* lastValue_ = nullptr;
  bool lastValid_ = false;
};

}  // namespace zpb

#endif  // ZPB_ANALYSIS_POINTINDEX_H
