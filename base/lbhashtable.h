// lbhashtable.h - LBHashTableStr, a table from texts to LBObject pointers.
#ifndef ZPB_BASE_LBHASHTABLE_H
#define ZPB_BASE_LBHASHTABLE_H

#include <string>
#include <unordered_map>

#include "base/lbobject.h"
#include "module/zpb_export.h"

// LBHashTableStr: keys are texts, copied into the table; values are LBObject pointers (null
// allowed). It grows as needed: the capacity is only a hint, and lookups stay constant-time on
// average far past it.
//
// Repeated keys: the FIRST value stays. A later insertKey with an equal key text returns false
// and, in an owning table, deletes the value it was given, so nothing leaks.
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
  int getCount() const { return static_cast<int>(map_.size()); }
  bool ownsValues() const { return owns_; }

  // "LBHashTableStr"; isKindOf accepts "LBHashTableStr", then asks LBObject.
  LBString* getClassName() const override;
  bool isKindOf(const char* name) const override;

 private:
  std::unordered_map<std::string, LBObject*> map_;
  bool owns_;
};

#endif  // ZPB_BASE_LBHASHTABLE_H
