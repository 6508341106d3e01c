// lbhashtable.cpp - LBHashTableStr over std::unordered_map.
#include "base/lbhashtable.h"

#include "base/lbstring.h"

LBHashTableStr::LBHashTableStr(bool ownsValues, bool, bool, int capacity) : owns_(ownsValues) {
  if (capacity > 0) map_.reserve(static_cast<std::size_t>(capacity));
}

LBHashTableStr::~LBHashTableStr() {
  if (owns_)
    for (auto& entry : map_) delete entry.second;
}

bool LBHashTableStr::insertKey(void* key, LBObject* value) {
  bool stored = false;
  // try_emplace makes no node for a key that is present already.
  if (key != nullptr)
    stored = map_.try_emplace(static_cast<const LBString*>(key)->str(), value).second;
  if (!stored && owns_) delete value;  // refused: the first value stays, this one must not leak
  return stored;
}

bool LBHashTableStr::getKey(void* key, LBObject*& value) const {
  if (key == nullptr) return false;
  const auto found = map_.find(static_cast<const LBString*>(key)->str());
  if (found == map_.end()) return false;
  value = found->second;
  return true;
}

LBString* LBHashTableStr::getClassName() const {
  static LBClassName name("LBHashTableStr");
  return name.get();
}

bool LBHashTableStr::isKindOf(const char* name) const {
  return lbNameIs(name, "LBHashTableStr") || LBObject::isKindOf(name);
}
