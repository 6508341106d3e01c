// lblist.cpp - LBListOb: a vector of elements and one index cursor.
#include "base/lblist.h"

#include "base/lbstring.h"

LBListOb::LBListOb(bool ownsElements, bool, bool) : owns_(ownsElements) {}

LBListOb::~LBListOb() { removeAll(owns_); }

void LBListOb::add(LBObject* element) {
  if (element != nullptr) elements_.push_back(element);
}

void LBListOb::initPosition(void*) { cursor_ = 0; }

LBObject* LBListOb::getNext(void*) {
  if (cursor_ >= elements_.size()) return nullptr;
  return elements_[cursor_++];
}

void LBListOb::removeAll(bool deleteElements) {
  std::vector<LBObject*> gone;
  gone.swap(elements_);  // the list is consistent before any element destructor runs
  cursor_ = 0;
  if (deleteElements)
    for (LBObject* element : gone) delete element;
}

LBString* LBListOb::getClassName() const {
  static LBClassName name("LBListOb");
  return name.get();
}

bool LBListOb::isKindOf(const char* name) const {
  return lbNameIs(name, "LBListOb") || LBObject::isKindOf(name);
}
