// lbkeyedhash.h - the keyed hash for C++ tables over page data: a hasher for standard
// containers and a small open-addressing index from 32-bit keys.
//
// Both use the reading module's keyed hash (reader/keyedhash.h): SipHash-1-3 under a
// per-process secret, so that keys taken from a page cannot be chosen to share one bucket or
// one probe run.
#ifndef ZPB_BASE_LBKEYEDHASH_H
#define ZPB_BASE_LBKEYEDHASH_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "module/zpb_export.h"

// The keyed hash; as a function object, the hasher of texts for std::unordered_map and
// std::unordered_set keyed by std::string_view.
struct ZPB_API LBKeyedTextHash {
  size_t operator()(std::string_view text) const;
  // The keyed hash of n bytes, and of one 64-bit value.
  static uint64_t ofBytes(const void* bytes, size_t n);
  static uint64_t ofValue(uint64_t value);
};

// Hasher of integers (positions, packed coordinates) for standard containers.
struct LBKeyedValueHash {
  size_t operator()(uint64_t value) const {
    return static_cast<size_t>(LBKeyedTextHash::ofValue(value));
  }
};

// LBKeyIndex<V>: from 32-bit keys to pointers, built once from a known number of keys and then
// only looked up. insert() keeps the FIRST value given for a key. Open addressing with at most
// half of the slots in use; slots are picked by the keyed hash.
template <typename V>
class LBKeyIndex {
 public:
  // Empties the index and makes room for `count` keys.
  void reset(size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    slots_.assign(slots, Slot{});
    shift_ = 64;
    for (size_t n = slots; n > 1; n >>= 1) shift_--;
    room_ = count;
  }
  // Stores value under key unless the key is present; a null value is not stored. More keys
  // than reset() made room for grow the index.
  void insert(uint32_t key, V* value) {
    if (value == nullptr) return;
    if (room_ == 0) grow();
    Slot& slot = probe(key);
    if (slot.value != nullptr) return;
    slot.key = key;
    slot.value = value;
    room_--;
  }
  // The value stored under key, or null.
  V* find(uint32_t key) const { return slots_.empty() ? nullptr : probe(key).value; }
  // The most slots any present key's lookup visits (0 when empty).
  size_t longestProbe() const {
    size_t longest = 0, mask = slots_.size() - 1;
    for (size_t i = 0; i < slots_.size(); i++)
      if (slots_[i].value != nullptr) {
        size_t distance = (i - home(slots_[i].key)) & mask;
        if (distance + 1 > longest) longest = distance + 1;
      }
    return longest;
  }

 private:
  struct Slot {
    uint32_t key = 0;
    V* value = nullptr;  // null: a free slot
  };

  size_t home(uint32_t key) const {
    return static_cast<size_t>(LBKeyedTextHash::ofValue(key) >> shift_);
  }
  Slot& probe(uint32_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t at = home(key);
    while (slots_[at].value != nullptr && slots_[at].key != key) at = (at + 1) & mask;
    return const_cast<Slot&>(slots_[at]);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t used = 0;
    for (const Slot& s : old) used += s.value != nullptr;
    reset(used * 2 > 8 ? used * 2 : 8);
    for (const Slot& s : old)
      if (s.value != nullptr) insert(s.key, s.value);
  }

  std::vector<Slot> slots_;
  unsigned shift_ = 64;
  size_t room_ = 0;
};

#endif  // ZPB_BASE_LBKEYEDHASH_H
