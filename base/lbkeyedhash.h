// lbkeyedhash.h - the keyed hash for C++ tables over page data: a hasher for standard
// containers and small open-addressing indexes from 32-bit keys, 64-bit keys and names.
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

// LBValueMap<V>: from 64-bit keys (packed positions, addresses) to values of a small copyable
// type V, growing as keys come. insert() keeps the FIRST value given for a key. Open addressing
// with at most half of the slots in use; slots are picked by the keyed hash, so keys taken from
// a page cannot be chosen to share one probe run.
template <typename V>
class LBValueMap {
 public:
  explicit LBValueMap(size_t count = 0) { reserve(count); }

  // Room for count keys in all without growing (never shrinks).
  void reserve(size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
  }
  // Stores value under key unless the key is present. True when it was stored.
  bool insert(uint64_t key, const V& value) {
    if (2 * (count_ + 1) > slots_.size()) rehash(2 * slots_.size());
    Slot& slot = probe(key, LBKeyedTextHash::ofValue(key));
    if (slot.used) return false;
    slot = Slot{key, value, true};
    count_++;
    return true;
  }
  // The value stored under key, or null; valid until the next insert.
  const V* find(uint64_t key) const {
    const Slot& slot = probe(key, LBKeyedTextHash::ofValue(key));
    return slot.used ? &slot.value : nullptr;
  }
  size_t size() const { return count_; }
  // The most slots any present key's lookup visits (0 when empty).
  size_t longestProbe() const {
    size_t longest = 0;
    const size_t mask = slots_.size() - 1;
    for (size_t i = 0; i < slots_.size(); i++)
      if (slots_[i].used) {
        const size_t distance = (i - home(LBKeyedTextHash::ofValue(slots_[i].key))) & mask;
        if (distance + 1 > longest) longest = distance + 1;
      }
    return longest;
  }

 private:
  struct Slot {
    uint64_t key = 0;
    V value{};
    bool used = false;
  };

  size_t home(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  Slot& probe(uint64_t key, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t at = home(hash);
    while (slots_[at].used && slots_[at].key != key) at = (at + 1) & mask;
    return const_cast<Slot&>(slots_[at]);
  }
  void rehash(size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(slots_);
    shift_ = 64;
    for (size_t n = slots; n > 1; n >>= 1) shift_--;
    const size_t mask = slots - 1;
    for (const Slot& s : old)
      if (s.used) {
        size_t at = home(LBKeyedTextHash::ofValue(s.key));
        while (slots_[at].used) at = (at + 1) & mask;
        slots_[at] = s;
      }
  }

  std::vector<Slot> slots_;
  unsigned shift_ = 64;
  size_t count_ = 0;
};

// LBNameIndex<V, NameOf>: from names to objects that carry their own name (NameOf()(v) gives
// it as a std::string_view; it must not change while the object is in the index). A later
// assign() of an object with an equal name replaces the earlier one: the LAST object given
// wins. Open addressing under the keyed hash, at most half full; a slot is the name's hash and
// the object, so a probe compares names only when the hashes are equal.
template <typename V, typename NameOf>
class LBNameIndex {
 public:
  static uint64_t hashOf(std::string_view name) {
    return LBKeyedTextHash::ofBytes(name.data(), name.size());
  }
  // Stores value (not null) under its name, whose hash is hashOf(name), replacing an object of
  // an equal name.
  void assign(V* value, uint64_t hash) {
    if (2 * (count_ + 1) > slots_.size()) rehash(slots_.size() < 16 ? 16 : 2 * slots_.size());
    Slot& slot = probe(NameOf()(value), hash);
    if (slot.value == nullptr) count_++;
    slot = Slot{hash, value};
  }
  void assign(V* value) { assign(value, hashOf(NameOf()(value))); }
  // The object of that name, or null.
  V* find(std::string_view name, uint64_t hash) const {
    return slots_.empty() ? nullptr : probe(name, hash).value;
  }
  V* find(std::string_view name) const { return find(name, hashOf(name)); }
  size_t size() const { return count_; }

 private:
  struct Slot {
    uint64_t hash = 0;
    V* value = nullptr;  // null: a free slot
  };

  Slot& probe(std::string_view name, uint64_t hash) const {
    const size_t mask = slots_.size() - 1;
    for (size_t at = static_cast<size_t>(hash >> shift_);; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.value == nullptr || (slot.hash == hash && NameOf()(slot.value) == name))
        return const_cast<Slot&>(slot);
    }
  }
  void rehash(size_t slots) {
    std::vector<Slot> old(slots);
    old.swap(slots_);
    shift_ = 64;
    for (size_t n = slots; n > 1; n >>= 1) shift_--;
    const size_t mask = slots - 1;
    for (const Slot& s : old)
      if (s.value != nullptr) {
        size_t at = static_cast<size_t>(s.hash >> shift_);
        while (slots_[at].value != nullptr) at = (at + 1) & mask;
        slots_[at] = s;
      }
  }

  std::vector<Slot> slots_;
  unsigned shift_ = 64;
  size_t count_ = 0;
};

#endif  // ZPB_BASE_LBKEYEDHASH_H
