// laownertable.h - LAOwnerTable, the translator's owners by packed position, looked up in the
// order they were made.
#ifndef ZPB_TRANSLATE_LAOWNERTABLE_H
#define ZPB_TRANSLATE_LAOWNERTABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/lbkeyedhash.h"

// LAOwnerTable<V>: from 64-bit keys (packed positions) to values of a small copyable type V.
// The FIRST value added under a key is the one found.
//
// A page's properties come in about the order their owners were made: a wire's property after
// the wire before it, an instance's properties after the instance before it. The entries are
// kept in the order added, and a lookup first tries the entry after the last one found (then
// that one again): on such a page it reads the entries once, front to back, and hashes nothing.
// Any other key goes through an index of the entries (open addressing under the keyed hash, so
// keys taken from a page cannot be chosen to share one probe run; at most half full, four bytes
// a slot). The index is made at the first lookup, from all the entries at once, and kept up by
// every later add.
//
// Not copyable; use on one thread.
template <typename V>
class LAOwnerTable {
 public:
  LAOwnerTable() = default;
  LAOwnerTable(const LAOwnerTable&) = delete;
  LAOwnerTable& operator=(const LAOwnerTable&) = delete;

  // Room for count entries without moving them.
  void reserve(std::size_t count) {
    entries_.reserve(count);
    firsts_.reserve(count);
  }

  void add(uint64_t key, const V& value) {
    entries_.push_back(Entry{key, value});
    firsts_.push_back(1);
    if (!slots_.empty()) index(entries_.size() - 1);
  }

  // The first value added under key, or null; valid until the next add.
  const V* find(uint64_t key) {
    const std::size_t n = entries_.size();
    if (n == 0) return nullptr;
    if (slots_.empty()) build();  // which also tells the first entry of each key
    if (next_ < n && entries_[next_].key == key && firsts_[next_] != 0) return hit(next_);
    if (next_ > 0 && next_ - 1 < n && entries_[next_ - 1].key == key && firsts_[next_ - 1] != 0)
      return &entries_[next_ - 1].value;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = home(key);; at = (at + 1) & mask) {
      const uint32_t slot = slots_[at];
      if (slot == 0) return nullptr;
      if (entries_[slot - 1].key == key) return hit(slot - 1);
    }
  }

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t key;
    V value;
  };

  const V* hit(std::size_t i) {
    next_ = i + 1;
    return &entries_[i].value;
  }

  std::size_t home(uint64_t key) const {
    return static_cast<std::size_t>(LBKeyedTextHash::ofValue(key) >> shift_);
  }

  // Room for twice the entries there are (and the ones reserved), then every entry in order.
  void build() {
    const std::size_t want =
        entries_.capacity() > entries_.size() ? entries_.capacity() : entries_.size();
    rehash(want);
  }

  void rehash(std::size_t count) {
    std::size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    slots_.assign(slots, 0);
    shift_ = 64;
    for (std::size_t s = slots; s > 1; s >>= 1) shift_--;
    room_ = slots / 2;
    // The homes are asked for a few entries ahead, so the slots' lines are on their way.
    constexpr std::size_t kAhead = 8;
    std::size_t homes[kAhead];
    const std::size_t n = entries_.size();
    for (std::size_t i = 0; i < kAhead && i < n; i++) ask(homes[i], entries_[i].key);
    for (std::size_t i = 0; i < n; i++) {
      const std::size_t at = homes[i % kAhead];
      if (i + kAhead < n) ask(homes[(i + kAhead) % kAhead], entries_[i + kAhead].key);
      place(i, at);
    }
  }

  void ask(std::size_t& home, uint64_t key) {
    home = this->home(key);
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(&slots_[home], 1);
#endif
  }

  // Entry i into the index; a later entry of a key already there is not found by key.
  void index(std::size_t i) {
    if (room_ == 0) {
      rehash(2 * entries_.size());
      return;
    }
    place(i, home(entries_[i].key));
  }

  void place(std::size_t i, std::size_t at) {
    const std::size_t mask = slots_.size() - 1;
    const uint64_t key = entries_[i].key;
    for (;; at = (at + 1) & mask) {
      const uint32_t slot = slots_[at];
      if (slot == 0) break;
      if (entries_[slot - 1].key == key) {
        firsts_[i] = 0;
        return;
      }
    }
    slots_[at] = static_cast<uint32_t>(i + 1);
    room_--;
  }

  std::vector<Entry> entries_;   // in the order added
  std::vector<uint8_t> firsts_;  // 0: an earlier entry has the key (known once indexed)
  std::vector<uint32_t> slots_;  // entry index + 1; 0: free. Empty until the first lookup.
  unsigned shift_ = 64;
  std::size_t room_ = 0;  // entries the slots take before they grow
  std::size_t next_ = 0;  // the entry after the last one found
};

#endif  // ZPB_TRANSLATE_LAOWNERTABLE_H
