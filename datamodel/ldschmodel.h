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
#include "datamodel/ldslabs.h"
#include "datamodel/ldtexts.h"
#include "module/zpb_export.h"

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

  // The same calls for texts whose lengths the caller knows (no zero byte among their bytes):
  // the model copies them without measuring them. What they make is what the calls above make
  // of the same texts; a host that knows the model is an LDSchModel may use either.
  bool setObjContext(int kind, std::string_view name);
  void* getObjContext(int kind, std::string_view name);
  LDCommentText* addText(std::string_view text, int left, int top, int right, int bottom, int x,
                         int y, double angle, int size, int length, int color, int justification,
                         Domain domain, LBObject* owner, bool flag, LDShape* shape);
  bool addInstance(std::string_view name, int x, int y, void* page);
  bool addInstanceProperty(std::string_view name, std::string_view value, int visibility,
                           void* instance, bool flag);
  bool addWireProperty(std::string_view name, std::string_view value, int visibility, void* wire,
                       bool flag);
  bool addPinProperty(std::string_view name, std::string_view value, int visibility, void* instance,
                      bool flag, LBString pinKey);

  // Walking what was built.
  LDRange<LDPage> pages() const { return LDRange<LDPage>(pageList_); }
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
  // The instance made after lastFound_ on the current page when it is the one index would
  // answer for name, else null.
  LDInstance* nextOnPage(std::string_view name) const;
  void rememberLookup(std::string_view name, LDInstance* found);
  template <typename P>
  P& appendProperty(LDList<P>& list, std::size_t previous, std::string_view name,
                    std::string_view value, int visibility, bool flag);

  // Every object of the model, each kind in the order made; they also answer which addresses
  // are the model's objects (as the derived type or as LBObject). The pages hold the objects
  // added to them in lists of their own. Declared first, so destroyed last.
  // The model's copies of the longer texts it was given (see datamodel/ldtexts.h); the objects'
  // strings read them while the model lives.
  LDTextArena texts_;
  // Every owner's properties, back to back (see LDList).
  LDArena propertyStorage_;
  LDSlabs<LDPage> pages_;
  LDSlabs<LDInstance> instances_;
  LDSlabs<LDWire> wires_;
  LDSlabs<LDArc> arcs_;
  LDSlabs<LDCommentText> notes_;
  std::vector<LDPage*> pageList_;
  std::unique_ptr<LDPage> unplaced_;
  // Name -> the last page (instance anywhere) of that name, by the objects' own names, hashed
  // with the keyed hash (names come from the page).
  struct PageNameOf {
    std::string_view operator()(const LDPage* page) const { return page->getName().view(); }
  };
  LBNameIndex<LDPage, PageNameOf> pageByName_;
  LBNameIndex<LDInstance, LDInstanceNameOf> instanceByName_;  // made at its first use
  bool wholeIndexLive_ = false;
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
  // The name of the last lookup by name: the found instance's own name, or missedName_.
  std::string_view lastInstanceName_;
  std::string missedName_;
  LDInstance* lastInstance_ = nullptr;
  bool lastInstanceValid_ = false;
  // The last instance a lookup found (kept while lastInstanceValid_ is not): the next lookup
  // tries the instance made after it on the current page first.
  LDInstance* lastFound_ = nullptr;
  // The owners that got the last instance, pin and wire property.
  const LDInstance* lastPropertyOwner_ = nullptr;
  const LDInstance* lastPinOwner_ = nullptr;
  const LDWire* lastWireOwner_ = nullptr;
  int instanceCount_ = 0;
  int wireCount_ = 0;
  int arcCount_ = 0;
  int textCount_ = 0;
};

#endif  // ZPB_DATAMODEL_LDSCHMODEL_H
