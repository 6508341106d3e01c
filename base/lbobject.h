// lbobject.h - LBObject, the root of the base object library, and the class-name helpers.
#ifndef ZPB_BASE_LBOBJECT_H
#define ZPB_BASE_LBOBJECT_H

#include <atomic>
#include <cstddef>

#include "module/zpb_export.h"

class LBString;

// LBObject: identity, class name, kind test and an observer list.
//
// The seventeen virtual operations keep this slot order; subclasses continue after them.
// Objects are single-threaded: lock() and unlock() do nothing. The object is one vtable pointer:
// observer lists are kept apart, in one process-wide table that holds an entry only for an object
// that has observers now (few objects ever do), so that an object without them costs no storage
// and its destruction only asks whether the table is empty.
//
// Copying copies no observers: observers watch one object, not its value. A copy starts with
// none, and an assignment keeps the observers of the object assigned to.
class ZPB_API LBObject {
 public:
  LBObject() = default;
  LBObject(const LBObject&) = default;
  LBObject& operator=(const LBObject&) = default;

  // Inline: most objects are destroyed while no object has observers, and then only ask.
  virtual ~LBObject() {
    if (observed_.load(std::memory_order_acquire) != 0) forgetObservers();
  }
  // One process-wide LBString "LBObject", made on the first call and released at process exit.
  // Never null; the caller must not delete or change it.
  virtual LBString* getClassName() const;
  // No key by default: nullptr.
  virtual LBString* getObjectKey() const;
  // Identity by default: true only when other is this very object.
  virtual bool isEqual(const LBObject* other) const;
  // True iff name is exactly "LBObject" (see lbNameIs); a null name gives false. Subclasses
  // answer for their own name and otherwise ask their direct base.
  virtual bool isKindOf(const char* name) const;
  // The next four make nothing by default and return nullptr; a non-null result is a new
  // object owned by the caller.
  virtual LBObject* mergeObj(LBObject* other);
  virtual LBObject* clone() const;
  virtual LBObject* getIntersectionWith(const LBObject* other) const;
  virtual LBObject* getUnionWith(const LBObject* other) const;
  // Appends the object's XML form to *out and returns true; by default appends nothing and
  // returns false.
  virtual bool serializeXML(LBString* out) const;
  // By default a copy of the class name.
  virtual LBString toString() const;
  virtual void lock();
  virtual void unlock();
  // Observers are not owned. Attaching the same observer twice makes it notified twice;
  // detaching removes every occurrence; a null observer is ignored.
  virtual void attachObserver(LBObject* observer);
  virtual void detachObserver(LBObject* observer);
  // Calls observer->update(this) on each observer in attach order. The walk goes over the list
  // as it was when the call began, so an update may attach or detach observers.
  virtual void notifyObservers();
  // Does nothing by default.
  virtual void update(LBObject* subject);

  // True when at least one observer is attached to this object now.
  bool hasObservers() const;
  // False only when no object of the process has an observer attached now: then no object's
  // destruction has observers to let go (a holder of many objects may skip asking each one).
  // An answer about objects that other threads may change at the same time is only a hint.
  static bool anyObservers();

 private:
  // Removes this object's entry from the table, if it has one.
  void forgetObservers() noexcept;
  // The number of objects with observers now, read without the table's lock by every
  // destruction: an object that a thread may destroy was handed to it after its last attach,
  // so that thread sees the count that attach left (and 0 means this object has no entry).
  static std::atomic<std::size_t> observed_;
};

// LBClassName: the "one process-wide class-name string" rule of getClassName in one object.
// Keep one in a function-local static; it makes its LBString on first use (when the static is
// initialised, which C++ makes thread-safe) and deletes it at process exit:
//
//   LBString* LAFoo::getClassName() const {
//     static LBClassName name("LAFoo");
//     return name.get();
//   }
class ZPB_API LBClassName {
 public:
  // name: the class name, copied; null is taken as "".
  explicit LBClassName(const char* name);
  ~LBClassName();
  LBClassName(const LBClassName&) = delete;
  LBClassName& operator=(const LBClassName&) = delete;
  // The shared string; never null, valid until process exit, owned by this object.
  LBString* get() const { return name_; }

 private:
  LBString* name_;
};

// lbNameIs: the isKindOf comparison. True iff name is not null and its bytes equal those of
// own up to and including the terminating zero (so case counts and a prefix is not enough).
// own must not be null.
//
//   bool LAFoo::isKindOf(const char* name) const {
//     return lbNameIs(name, "LAFoo") || LBParser::isKindOf(name);
//   }
ZPB_API bool lbNameIs(const char* name, const char* own);

#endif  // ZPB_BASE_LBOBJECT_H
