// ldschmodel.h - LDSchModel, an in-memory schematic data model that keeps everything it is given.
#ifndef ZPB_DATAMODEL_LDSCHMODEL_H
#define ZPB_DATAMODEL_LDSCHMODEL_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/lbobject.h"
#include "base/lbstring.h"
#include "datamodel/lddmpi.h"
#include "datamodel/ldobjects.h"
#include "datamodel/ldrange.h"
#include "module/zpb_export.h"

// LDAddressSet<T>: a model's objects of one kind, found by either address a caller may hand
// back (the object as T* or as LBObject*). An address asked about is only compared, never
// dereferenced. Open addressing, at most half full.
template <typename T>
class LDAddressSet {
 public:
  void insert(T* object) {
    add(object, own(object));
    if (base(object) != own(object)) add(object, base(object));
  }
  // The object at that address, or null.
  T* find(const void* address) const {
    if (address == nullptr || slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t at = home(address);; at = (at + 1) & mask) {
      T* object = slots_[at];
      if (object == nullptr || own(object) == address || base(object) == address) return object;
    }
  }

 private:
  static const void* own(const T* object) { return object; }
  static const void* base(const T* object) { return static_cast<const LBObject*>(object); }
  // Fibonacci hashing: the addresses are the model's own, not taken from a page.
  size_t home(const void* address) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(address) * 0x9E3779B97F4A7C15ull) >>
                               shift_);
  }
  void add(T* object, const void* address) {
    if (2 * (count_ + 1) > slots_.size()) {
      std::vector<T*> old(slots_.size() < 16 ? 16 : 2 * slots_.size(), nullptr);
      old.swap(slots_);
      shift_ = 64;
      for (size_t n = slots_.size(); n > 1; n >>= 1) shift_--;
      count_ = 0;
      for (T* o : old)  // an object under two addresses is in two slots: placed again once
        if (o != nullptr) {
          place(o, own(o));
          if (base(o) != own(o)) place(o, base(o));
        }
    }
    place(object, address);
  }
  void place(T* object, const void* address) {
    const size_t mask = slots_.size() - 1;
    size_t at = home(address);
    while (slots_[at] != nullptr) {
      if (own(slots_[at]) == address || base(slots_[at]) == address) return;  // present
      at = (at + 1) & mask;
    }
    slots_[at] = object;
    count_++;
  }

  std::vector<T*> slots_;
  unsigned shift_ = 64;
  size_t count_ = 0;
};

// LDSchModel: builds pages, instances, wires, arcs, comment texts and properties in memory and
// lets them be walked afterwards.
//
// Ownership: the model owns every object it makes; the pointers it returns (and the ranges of
// the walking API) stay valid until the model is destroyed. Nothing is ever removed.
//
// Placement: an instance, wire, arc or text goes to the page given as its page (or owner)
// argument when that is one of this model's pages; when it is null or anything else, it goes
// to the unplaced() bucket and its getPage() is null.
//
// Pointers passed in are looked up among the model's own objects before use, never
// dereferenced otherwise: a property for a null or foreign instance (wire) adds nothing and
// returns false.
//
// Ids count per kind from 1 in creation order across the whole model.
//
// Every call costs a few hash lookups at most, whatever the size of the page.
class ZPB_API LDSchModel : public LDSchDMPI {
 public:
  LDSchModel();
  ~LDSchModel() override;

  // Contexts: kinds LD_CONTEXT_DESIGN, LD_CONTEXT_PAGE and LD_CONTEXT_INSTANCE are recorded
  // (the name copied) and give true; any other kind is ignored and gives false.
  bool setObjContext(int kind, const char* name) override;
  // LD_CONTEXT_PAGE: the last page added under that name, or null.
  // LD_CONTEXT_INSTANCE: the last instance added under that name within the current page
  // (the page that context LD_CONTEXT_PAGE names, when such a page exists; otherwise within
  // the whole model, unplaced instances included), or null.
  // Any other kind: null.
  void* getObjContext(int kind, const char* name) override;

  // Each returns the new object (never null).
  LDArc* addArc(int x, int y, int radiusX, int radiusY, double start, double stop, int color,
                Domain domain, LBObject* owner, bool flag, LDShape* shape) override;
  LDCommentText* addText(const char* text, int left, int top, int right, int bottom, int x, int y,
                         double angle, int size, int length, int color, int justification,
                         Domain domain, LBObject* owner, bool flag, LDShape* shape) override;
  LDPage* addPage(const char* name) override;
  // Always adds the instance and returns true.
  bool addInstance(const char* name, int x, int y, void* page) override;
  LDWire* addWire(int x1, int y1, int x2, int y2, int a, int b, int pattern, Domain domain,
                  void* page) override;
  // True when the property was added to one of this model's instances (wires).
  bool addInstanceProperty(const char* name, const char* value, int visibility, void* instance,
                           bool flag) override;
  bool addWireProperty(const char* name, const char* value, int visibility, void* wire,
                       bool flag) override;
  bool addPinProperty(const char* name, const char* value, int visibility, void* instance,
                      bool flag, LBString pinKey) override;

  // Walking what was built.
  LDRange<LDPage> pages() const { return LDRange<LDPage>(pages_); }
  // Objects added without one of the model's pages. Id 0, empty name; not among pages() and
  // never found by getObjContext(LD_CONTEXT_PAGE, ...).
  const LDPage& unplaced() const { return *unplaced_; }
  // The current name of a context kind: empty when never set, and for an unknown kind.
  const LBString& getContext(int kind) const;
  // The page that context LD_CONTEXT_PAGE names, or null when no page has that name.
  const LDPage* currentPage() const { return currentPage_; }

 private:
  // A model page given as void* or LBObject*, or null.
  LDPage* modelPage(const void* address) const;
  // Where an object given that page or owner goes: the page itself or the unplaced bucket.
  LDPage& bucketFor(LDPage* page) { return page != nullptr ? *page : *unplaced_; }
  LDInstance* modelInstance(const void* address) const;
  LDWire* modelWire(const void* address) const;
  void updateCurrentPage();

  std::vector<std::unique_ptr<LDPage>> pages_;
  std::unique_ptr<LDPage> unplaced_;
  // Each object is reachable under its address as the derived type and as LBObject (the same
  // address with single inheritance, but nothing here relies on it).
  LDAddressSet<LDPage> pageByAddress_;
  LDAddressSet<LDInstance> instanceByAddress_;
  LDAddressSet<LDWire> wireByAddress_;
  // Name -> the last page (instance anywhere) of that name, by the objects' own names, hashed
  // with the keyed hash (names come from the page).
  struct PageNameOf {
    std::string_view operator()(const LDPage* page) const { return page->getName().view(); }
  };
  LBNameIndex<LDPage, PageNameOf> pageByName_;
  LBNameIndex<LDInstance, LDInstanceNameOf> instanceByName_;
  LBString designContext_;
  LBString pageContext_;
  LBString instanceContext_;
  LBString noContext_;
  LDPage* currentPage_ = nullptr;
  // The last answers of the lookups (see ldschmodel.cpp).
  mutable const void* lastPageAddress_ = nullptr;
  mutable LDPage* lastPage_ = nullptr;
  mutable const void* lastInstanceAddress_ = nullptr;
  mutable LDInstance* lastAddressedInstance_ = nullptr;
  std::string lastInstanceName_;
  LDInstance* lastInstance_ = nullptr;
  bool lastInstanceValid_ = false;
  // The instances that got the last property and the last pin property.
  const LDInstance* lastPropertyOwner_ = nullptr;
  const LDInstance* lastPinOwner_ = nullptr;
  int instanceCount_ = 0;
  int wireCount_ = 0;
  int arcCount_ = 0;
  int textCount_ = 0;
};

#endif  // ZPB_DATAMODEL_LDSCHMODEL_H
