// lbobject.cpp - LBObject defaults, the observer list and the class-name helpers.
#include "base/lbobject.h"

#include <algorithm>
#include <cstring>

#include "base/lbstring.h"

LBString* LBObject::getClassName() const {
  static LBClassName name("LBObject");
  return name.get();
}

LBString* LBObject::getObjectKey() const { return nullptr; }

bool LBObject::isEqual(const LBObject* other) const { return other == this; }

bool LBObject::isKindOf(const char* name) const { return lbNameIs(name, "LBObject"); }

LBObject* LBObject::mergeObj(LBObject*) { return nullptr; }

LBObject* LBObject::clone() const { return nullptr; }

LBObject* LBObject::getIntersectionWith(const LBObject*) const { return nullptr; }

LBObject* LBObject::getUnionWith(const LBObject*) const { return nullptr; }

bool LBObject::serializeXML(LBString*) const { return false; }

LBString LBObject::toString() const { return LBString(*getClassName()); }

void LBObject::lock() {}

void LBObject::unlock() {}

void LBObject::attachObserver(LBObject* observer) {
  if (observer == nullptr) return;
  if (!observers_.list) observers_.list = std::make_unique<std::vector<LBObject*>>();
  observers_.list->push_back(observer);
}

void LBObject::detachObserver(LBObject* observer) {
  if (!observers_.list) return;
  auto& list = *observers_.list;
  list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void LBObject::notifyObservers() {
  if (!observers_.list || observers_.list->empty()) return;
  // A snapshot: an update may attach or detach observers while we walk.
  const std::vector<LBObject*> snapshot = *observers_.list;
  for (LBObject* observer : snapshot) observer->update(this);
}

void LBObject::update(LBObject*) {}

LBClassName::LBClassName(const char* name) : name_(new LBString(name)) {}

LBClassName::~LBClassName() { delete name_; }

bool lbNameIs(const char* name, const char* own) {
  return name != nullptr && std::strcmp(name, own) == 0;
}
