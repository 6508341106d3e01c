// lbhashtable.h - LBHashTableStr, a table from texts to LBObject pointers.
#ifndef ZPB_BASE_LBHASHTABLE_H
#define ZPB_BASE_LBHASHTABLE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/lbobject.h"
#include "module/zpb_export.h"

// LBHashTableStr: keys are texts, copied into the table; values are LBObject pointers (null
// allowed). It grows as needed: the capacity is only a hint, and lookups stay constant-time on
// average far past it.
//
// Repeated keys: the FIRST value stays. A later insertKey with an equal key text returns false
// and, in an owning table, deletes the value it was given, so nothing leaks. An owning table
// deletes its values in the order they were inserted.
//
// Keys come from page files, so slots are picked by a keyed hash with a per-process secret
// (reader/keyedhash.h): no set of key texts can be made to share one probe run. Open
// addressing: a lookup reads one slot run and the one entry that matches (its value and key
// bytes together).
class ZPB_API LBHashTableStr : public LBObject {
 public:
  // ownsValues: the table deletes its values when destroyed, and deletes every value it
  // refuses. flag2, flag3: reserved, ignored. capacity: expected number of keys (<= 0: none).
  LBHashTableStr(bool ownsValues, bool flag2, bool flag3, int capacity);
  ~LBHashTableStr() override;
  LBHashTableStr(const LBHashTableStr&) = delete;
  LBHashTableStr& operator=(const LBHashTableStr&) = delete;

  // key: the address of an LBString; its text is copied, so the caller may destroy the key
  // at once. Returns true when the key was new and value is now stored under it; false when
  // the key text is already present or key is null (an owning table then deletes value).
  bool insertKey(void* key, LBObject* value);
  // key: the address of an LBString. When its text is present: sets value and returns true.
  // Otherwise (or for a null key) returns false and leaves value unchanged. The value stays
  // owned as before.
  bool getKey(void* key, LBObject*& value) const;
  int getCount() const { return static_cast<int>(count_); }
  bool ownsValues() const { return owns_; }

  // The most slots any present key's lookup visits (1: every key in its home slot; 0: empty).
  int longestProbe() const;

  // "LBHashTableStr"; isKindOf accepts "LBHashTableStr", then asks LBObject.
  LBString* getClassName() const override;
  bool isKindOf(const char* name) const override;

 private:
  // One key: its value and length; the key's bytes follow (not zero-terminated), and the
  // next entry starts at the next multiple of 8. Entries never move once made.
  struct Entry {
    LBObject* value;
    size_t length;
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  };
  // A slot: the key's hash and its entry; a null entry marks a free slot.
  struct Slot {
    uint64_t hash;
    Entry* entry;
  };

  size_t home(uint64_t hash) const { return static_cast<size_t>(hash >> shift_); }
  const Slot* find(const char* text, size_t length, uint64_t hash) const;
  Entry* newEntry(const char* text, size_t length, LBObject* value);
  void grow();

  std::unique_ptr<Slot[]> slots_;
  size_t slotCount_ = 0;  // a power of two
  unsigned shift_ = 64;   // 64 - log2(slotCount_)
  size_t count_ = 0;
  // Entries back to back in blocks, blocks in insertion order: walking them is walking the
  // entries in insertion order. A key longer than a block gets a block of its own.
  struct Block {
    std::unique_ptr<unsigned char[]> data;
    size_t used;
    size_t size;
  };
  std::vector<Block> blocks_;
  bool owns_;
};

#endif  // ZPB_BASE_LBHASHTABLE_H
