// lblist.h - LBListOb, an ordered list of LBObject pointers with its own cursor.
#ifndef ZPB_BASE_LBLIST_H
#define ZPB_BASE_LBLIST_H

#include <cstddef>
#include <vector>

#include "base/lbobject.h"
#include "module/zpb_export.h"

// LBListOb: keeps elements in insertion order and walks them with one built-in cursor
// (initPosition, then getNext until nullptr). One walk at a time: a nested walk of the same
// list restarts the outer one. Elements appended during a walk are reached by it.
class ZPB_API LBListOb : public LBObject {
 public:
  // ownsElements: the destructor (and removeAll) deletes the elements. flag2, flag3: reserved,
  // ignored.
  explicit LBListOb(bool ownsElements = false, bool flag2 = false, bool flag3 = false);
  ~LBListOb() override;
  LBListOb(const LBListOb&) = delete;
  LBListOb& operator=(const LBListOb&) = delete;

  // Appends element at the tail; a null element is ignored. An owning list takes it over.
  void add(LBObject* element);
  // Rewinds the list's own cursor to the head. position: only null is meaningful; a non-null
  // position is ignored and the own cursor is rewound all the same.
  void initPosition(void* position = nullptr);
  // The element under the cursor, moving the cursor on; nullptr at the end. position: as for
  // initPosition.
  LBObject* getNext(void* position = nullptr);

  int getCount() const { return static_cast<int>(elements_.size()); }
  // The i-th element (0-based), or nullptr when i is out of range.
  LBObject* getAt(int i) const {
    return i >= 0 && i < getCount() ? elements_[static_cast<std::size_t>(i)] : nullptr;
  }
  // Empties the list and rewinds the cursor; deletes the elements when deleteElements is true
  // (whether or not the list owns them).
  void removeAll(bool deleteElements);
  bool ownsElements() const { return owns_; }

  // "LBListOb"; isKindOf accepts "LBListOb", then asks LBObject.
  LBString* getClassName() const override;
  bool isKindOf(const char* name) const override;

 private:
  std::vector<LBObject*> elements_;
  std::size_t cursor_ = 0;
  bool owns_;
};

#endif  // ZPB_BASE_LBLIST_H
