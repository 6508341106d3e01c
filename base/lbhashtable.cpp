// lbhashtable.cpp - LBHashTableStr: open addressing under the keyed hash, entries in blocks.
#include "base/lbhashtable.h"

#include <cstring>

#include "base/lbstring.h"
#include "reader/keyedhash.h"

namespace {

// The table doubles before it is more than half full: a present key is found in about 1.5
// slots, an absent one in about 2.5, on average, whatever the keys.
constexpr size_t kFirstSlots = 16;
// Room for about a thousand short keys ("x.y" positions) per block.
constexpr size_t kBlockBytes = 32 * 1024;

size_t roundUp8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

const LBString* keyText(void* key) { return static_cast<const LBString*>(key); }

}  // namespace

LBHashTableStr::LBHashTableStr(bool ownsValues, bool, bool, int capacity) : owns_(ownsValues) {
  size_t slots = kFirstSlots;
  while (capacity > 0 && slots < 2 * static_cast<size_t>(capacity)) slots *= 2;
  slots_.reset(new Slot[slots]());
  slotCount_ = slots;
  shift_ = 64;
  for (size_t n = slots; n > 1; n >>= 1) shift_--;
}

LBHashTableStr::~LBHashTableStr() {
  if (!owns_) return;
  for (const Block& block : blocks_)
    for (size_t at = 0; at < block.used;) {
      const Entry* entry = reinterpret_cast<const Entry*>(block.data.get() + at);
      delete entry->value;
      at += sizeof(Entry) + roundUp8(entry->length);
    }
}

const LBHashTableStr::Slot* LBHashTableStr::find(const char* text, size_t length,
                                                 uint64_t hash) const {
  const size_t mask = slotCount_ - 1;
  for (size_t at = home(hash);; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.entry == nullptr) return &slot;
    if (slot.hash == hash && slot.entry->length == length &&
        std::memcmp(slot.entry->bytes(), text, length) == 0)
      return &slot;
  }
}

LBHashTableStr::Entry* LBHashTableStr::newEntry(const char* text, size_t length, LBObject* value) {
  const size_t bytes = sizeof(Entry) + roundUp8(length);
  if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes) {
    // A key too long for an ordinary block gets one of its own, which stays full: the next
    // entry starts a new block, so blocks keep the insertion order.
    const size_t size = bytes > kBlockBytes ? bytes : kBlockBytes;
    blocks_.push_back(Block{std::unique_ptr<unsigned char[]>(new unsigned char[size]), 0, size});
    if (bytes > kBlockBytes) blocks_.back().size = bytes;
  }
  Block& block = blocks_.back();
  Entry* entry = reinterpret_cast<Entry*>(block.data.get() + block.used);
  entry->value = value;
  entry->length = length;
  std::memcpy(entry + 1, text, length);
  block.used += bytes;
  return entry;
}

void LBHashTableStr::grow() {
  const size_t oldCount = slotCount_;
  std::unique_ptr<Slot[]> old(std::move(slots_));
  slots_.reset(new Slot[oldCount * 2]());
  slotCount_ = oldCount * 2;
  shift_--;
  const size_t mask = slotCount_ - 1;
  for (size_t i = 0; i < oldCount; i++) {
    if (old[i].entry == nullptr) continue;
    size_t at = home(old[i].hash);
    while (slots_[at].entry != nullptr) at = (at + 1) & mask;
    slots_[at] = old[i];
  }
}

bool LBHashTableStr::insertKey(void* key, LBObject* value) {
  if (key == nullptr) {
    if (owns_) delete value;
    return false;
  }
  const char* text = keyText(key)->c_str();
  const size_t length = static_cast<size_t>(keyText(key)->getLength());
  const uint64_t hash = keyedhash(text, length);
  const Slot* found = find(text, length, hash);
  if (found->entry != nullptr) {
    if (owns_) delete value;  // refused: the first value stays, this one must not leak
    return false;
  }
  if (2 * (count_ + 1) > slotCount_) {
    grow();
    found = find(text, length, hash);
  }
  Slot* slot = const_cast<Slot*>(found);
  slot->entry = newEntry(text, length, value);
  slot->hash = hash;
  count_++;
  return true;
}

bool LBHashTableStr::getKey(void* key, LBObject*& value) const {
  if (key == nullptr) return false;
  const char* text = keyText(key)->c_str();
  const size_t length = static_cast<size_t>(keyText(key)->getLength());
  const Slot* slot = find(text, length, keyedhash(text, length));
  if (slot->entry == nullptr) return false;
  value = slot->entry->value;
  return true;
}

int LBHashTableStr::longestProbe() const {
  const size_t mask = slotCount_ - 1;
  size_t longest = 0;
  for (size_t i = 0; i < slotCount_; i++)
    if (slots_[i].entry != nullptr) {
      const size_t distance = (i - home(slots_[i].hash)) & mask;
      if (distance + 1 > longest) longest = distance + 1;
    }
  return static_cast<int>(longest);
}

LBString* LBHashTableStr::getClassName() const {
  static LBClassName name("LBHashTableStr");
  return name.get();
}

bool LBHashTableStr::isKindOf(const char* name) const {
  return lbNameIs(name, "LBHashTableStr") || LBObject::isKindOf(name);
}
