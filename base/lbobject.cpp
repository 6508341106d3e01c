// lbobject.cpp - LBObject defaults, the observer list and the class-name helpers.
#include "base/lbobject.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/lbstring.h"

namespace {

// The observer lists of the objects that have observers, by object. Made once and never
// destroyed, so that objects destroyed at process exit still find it.
struct ObserverTable {
  // Guards lists. Entries are added and erased only while it is held, together with the matching
  // change to observed_, so the count equals the number of entries whenever the lock is free.
  std::mutex lock;
  std::unordered_map<const LBObject*, std::vector<LBObject*>> lists;
};

ObserverTable& observerTable() {
  static ObserverTable* table = new ObserverTable;
  return *table;
}

}  // namespace

// Constant-initialised, so an object destroyed during static initialisation already reads a valid
// zero.
std::atomic<std::size_t> LBObject::observed_{0};

void LBObject::forgetObservers() noexcept {
  ObserverTable& table = observerTable();
  std::lock_guard<std::mutex> hold(table.lock);
  // A nonzero count may come from other objects, so the count drops only if this one really had an
  // entry. A list left behind would pass to the next object created at the same address.
  if (table.lists.erase(this) != 0) observed_.fetch_sub(1, std::memory_order_release);
}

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

// The call is virtual, so a subclass that overrides only getClassName() gets its own name here.
LBString LBObject::toString() const { return LBString(*getClassName()); }

void LBObject::lock() {}

void LBObject::unlock() {}

void LBObject::attachObserver(LBObject* observer) {
  if (observer == nullptr) return;
  ObserverTable& table = observerTable();
  std::lock_guard<std::mutex> hold(table.lock);
  // The count is of observed objects, not observers: a second observer on the same object finds
  // the entry and leaves the count alone.
  auto [entry, made] = table.lists.try_emplace(this);
  if (made) observed_.fetch_add(1, std::memory_order_release);
  try {
    entry->second.push_back(observer);
  } catch (...) {
    // Only an entry made by this call can be empty here, since detachObserver() erases a list it
    // empties. Undoing it keeps hasObservers() truthful after the throw.
    if (entry->second.empty()) {
      table.lists.erase(entry);
      observed_.fetch_sub(1, std::memory_order_release);
    }
    throw;
  }
}

void LBObject::detachObserver(LBObject* observer) {
  if (observed_.load(std::memory_order_acquire) == 0) return;
  ObserverTable& table = observerTable();
  std::lock_guard<std::mutex> hold(table.lock);
  auto entry = table.lists.find(this);
  if (entry == table.lists.end()) return;
  auto& list = entry->second;
  // Keeps the order of the rest: detaching A from A, B, A leaves B. An observer that was not
  // attached changes nothing.
  list.erase(std::remove(list.begin(), list.end(), observer), list.end());
  if (list.empty()) {
    table.lists.erase(entry);
    observed_.fetch_sub(1, std::memory_order_release);
  }
}

void LBObject::notifyObservers() {
  if (observed_.load(std::memory_order_acquire) == 0) return;
  // A snapshot, taken under the lock and walked without it: an update may attach or detach
  // observers while we walk.
  std::vector<LBObject*> snapshot;
  {
    ObserverTable& table = observerTable();
    std::lock_guard<std::mutex> hold(table.lock);
    auto entry = table.lists.find(this);
    if (entry == table.lists.end()) return;
    snapshot = entry->second;
  }
  // An observer detached by an earlier update is still called in this walk, so it must stay alive
  // until the walk ends.
  for (LBObject* observer : snapshot) observer->update(this);
}

bool LBObject::hasObservers() const {
  if (observed_.load(std::memory_order_acquire) == 0) return false;
  ObserverTable& table = observerTable();
  std::lock_guard<std::mutex> hold(table.lock);
  return table.lists.count(this) != 0;
}

bool LBObject::anyObservers() { return observed_.load(std::memory_order_acquire) != 0; }

void LBObject::update(LBObject*) {}

LBClassName::LBClassName(const char* name) : name_(new LBString(name)) {}

LBClassName::~LBClassName() { delete name_; }

bool lbNameIs(const char* name, const char* own) {
  // The null test must come first, as strcmp needs two valid strings.
  return name != nullptr && std::strcmp(name, own) == 0;
}
