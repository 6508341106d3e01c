// ldschmodel.cpp - LDSchModel: building, indexing and looking up the model's objects.
#include "datamodel/ldschmodel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// A first property makes room for as many as the previous owner of its kind got, up to this.
constexpr std::size_t kMostPropertiesAtOnce = 64;

std::string_view nameOf(const char* name) { return std::string_view(name != nullptr ? name : ""); }

// True when the zero-terminated text equals known, read no further than its zero.
bool sameText(const char* text, std::string_view known) {
  if (text == nullptr) text = "";
  return std::strncmp(text, known.data(), known.size()) == 0 && text[known.size()] == '\0';
}

}  // namespace

// A property made in place at the end of list. A list that is full moves to room twice its size
// in the model's storage (a first one gets room for as many as the previous owner of its kind
// got: instances of a page have about as many properties as each other); the room it leaves is
// not used again.
template <typename P>
P& LDSchModel::appendProperty(LDList<P>& list, std::size_t previous, std::string_view name,
                              std::string_view value, int visibility, bool flag) {
  if (list.size_ == list.capacity_) {
    const std::size_t room =
        list.capacity_ != 0 ? 2 * std::size_t(list.capacity_)
                            : std::min(std::max<std::size_t>(previous, 1), kMostPropertiesAtOnce);
    P* moved = static_cast<P*>(propertyStorage_.take(room * sizeof(P), true));
    for (uint32_t i = 0; i < list.size_; i++) {
      ::new (static_cast<void*>(moved + i)) P(std::move(list.data_[i]));
      list.data_[i].~P();
    }
    list.data_ = moved;
    list.capacity_ = static_cast<uint32_t>(room);
  }
  P* property = ::new (static_cast<void*>(list.data_ + list.size_)) P();
  list.size_++;
  texts_.keep(property->name, name);
  texts_.keep(property->value, value);
  property->visibility = visibility;
  property->flag = flag;
  return *property;
}

LDSchModel::LDSchModel() : unplaced_(new LDPage(0, "")) {}
LDSchModel::~LDSchModel() = default;

bool LDSchModel::setObjContext(int kind, const char* name) {
  return setObjContext(kind, nameOf(name));
}

bool LDSchModel::setObjContext(int kind, std::string_view name) {
  switch (kind) {
    case LD_CONTEXT_DESIGN:
      designContext_.assign(name.data(), name.size());
      return true;
    case LD_CONTEXT_PAGE:
      // currentPage_ always answers for pageContext_ (addPage looks it up again), so setting
      // the same name again changes nothing.
      if (pageContext_.view() == name) return true;
      pageContext_.assign(name.data(), name.size());
      updateCurrentPage();
      return true;
    case LD_CONTEXT_INSTANCE:
      instanceContext_.assign(name.data(), name.size());
      return true;
    default:
      return false;
  }
}

void* LDSchModel::getObjContext(int kind, const char* name) {
  if (kind == LD_CONTEXT_PAGE) return pageByName_.find(nameOf(name));
  if (kind != LD_CONTEXT_INSTANCE) return nullptr;
  // The properties of one instance come one after another, each asking for it by name: the
  // last answer is kept until an instance is added or the current page changes. Compared
  // before the name is measured.
  if (lastInstanceValid_ && sameText(name, lastInstanceName_)) return lastInstance_;
  return getObjContext(kind, nameOf(name));
}

void* LDSchModel::getObjContext(int kind, std::string_view wanted) {
  if (kind == LD_CONTEXT_PAGE) return pageByName_.find(wanted);
  if (kind != LD_CONTEXT_INSTANCE) return nullptr;
  if (lastInstanceValid_ && wanted == lastInstanceName_) return lastInstance_;
  // And the instances come in about the order they were made.
  if (LDInstance* next = nextOnPage(wanted)) {
    rememberLookup(next->name_.view(), next);
    return next;
  }
  if (currentPage_ == nullptr && !wholeIndexLive_) {
    // The first lookup without a current page: the whole model's index is made now, from every
    // instance in the order made (a later one of a name wins), and kept up from then on.
    instances_.forEach([this](LDInstance* instance) { instanceByName_.assign(instance); });
    wholeIndexLive_ = true;
  }
  const auto& index = currentPage_ != nullptr ? currentPage_->instanceByName_ : instanceByName_;
  LDInstance* found = index.find(wanted);
  rememberLookup(wanted, found);
  return found;
}

void LDSchModel::rememberLookup(std::string_view name, LDInstance* found) {
  if (found != nullptr) {
    lastInstanceName_ = found->name_.view();  // the same text, and it stays put
    lastFound_ = found;
  } else {
    missedName_.assign(name.data(), name.size());
    lastInstanceName_ = missedName_;
  }
  lastInstance_ = found;
  lastInstanceValid_ = true;
}

LDInstance* LDSchModel::nextOnPage(std::string_view name) const {
  if (currentPage_ == nullptr || lastFound_ == nullptr || lastFound_->page_ != currentPage_)
    return nullptr;
  const std::vector<LDInstance*>& made = currentPage_->instances_;
  const std::size_t at = std::size_t(lastFound_->placeInBucket_) + 1;
  if (at >= made.size()) return nullptr;
  LDInstance* next = made[at];
  return !next->renamedAway_ && name == next->name_.view() ? next : nullptr;
}

const LBString& LDSchModel::getContext(int kind) const {
  switch (kind) {
    case LD_CONTEXT_DESIGN:
      return designContext_;
    case LD_CONTEXT_PAGE:
      return pageContext_;
    case LD_CONTEXT_INSTANCE:
      return instanceContext_;
    default:
      return noContext_;
  }
}

LDArc* LDSchModel::addArc(int x, int y, int radiusX, int radiusY, double start, double stop,
                          int color, Domain domain, LBObject* owner, bool flag, LDShape* shape) {
  LDArc* arc = arcs_.make();
  arc->id_ = ++arcCount_;
  arc->x_ = x;
  arc->y_ = y;
  arc->radiusX_ = radiusX;
  arc->radiusY_ = radiusY;
  arc->start_ = start;
  arc->stop_ = stop;
  arc->color_ = color;
  arc->domain_ = domain;
  arc->owner_ = owner;
  LDPage* page = modelPage(owner);
  arc->page_ = page;
  arc->flag_ = flag;
  arc->shape_ = shape;
  LDPage& bucket = bucketFor(page);
  bucket.arcs_.push_back(arc);
  return arc;
}

LDCommentText* LDSchModel::addText(const char* text, int left, int top, int right, int bottom,
                                   int x, int y, double angle, int size, int length, int color,
                                   int justification, Domain domain, LBObject* owner, bool flag,
                                   LDShape* shape) {
  return addText(nameOf(text), left, top, right, bottom, x, y, angle, size, length, color,
                 justification, domain, owner, flag, shape);
}

LDCommentText* LDSchModel::addText(std::string_view text, int left, int top, int right, int bottom,
                                   int x, int y, double angle, int size, int length, int color,
                                   int justification, Domain domain, LBObject* owner, bool flag,
                                   LDShape* shape) {
  LDCommentText* note = notes_.make();
  note->id_ = ++textCount_;
  texts_.keep(note->text_, text);
  note->left_ = left;
  note->top_ = top;
  note->right_ = right;
  note->bottom_ = bottom;
  note->x_ = x;
  note->y_ = y;
  note->angle_ = angle;
  note->size_ = size;
  note->length_ = length;
  note->color_ = color;
  note->justification_ = justification;
  note->domain_ = domain;
  note->owner_ = owner;
  LDPage* page = modelPage(owner);
  note->page_ = page;
  note->flag_ = flag;
  note->shape_ = shape;
  LDPage& bucket = bucketFor(page);
  bucket.texts_.push_back(note);
  return note;
}

LDPage* LDSchModel::addPage(const char* name) {
  LDPage* page = pages_.make(static_cast<int>(pageList_.size()) + 1, nullptr);
  texts_.keep(page->name_, name);
  pageList_.push_back(page);
  pageByName_.assign(page);  // a later page of the same name wins
  updateCurrentPage();
  return page;
}

bool LDSchModel::addInstance(const char* name, int x, int y, void* page) {
  return addInstance(nameOf(name), x, y, page);
}

bool LDSchModel::addInstance(std::string_view name, int x, int y, void* page) {
  LDPage* owner = modelPage(page);
  LDPage& bucket = bucketFor(owner);
  LDInstance* instance = instances_.make(++instanceCount_, nullptr, x, y, owner);
  texts_.keep(instance->name_, name);
  instance->placeInBucket_ = static_cast<uint32_t>(bucket.instances_.size());
  bucket.instances_.push_back(instance);
  // A later instance of the same name wins.
  const uint64_t hash = decltype(instanceByName_)::hashOf(instance->name_.view());
  if (LDInstance* earlier = bucket.instanceByName_.find(instance->name_.view(), hash))
    earlier->renamedAway_ = true;
  bucket.instanceByName_.assign(instance, hash);
  if (wholeIndexLive_) instanceByName_.assign(instance, hash);
  // The lookup by this name now finds this instance when it searches the index the instance
  // just went into: the whole model's (no current page) or the current page's.
  lastInstanceValid_ = currentPage_ == nullptr || currentPage_ == owner;
  if (lastInstanceValid_) {
    lastInstanceName_ = instance->name_.view();
    lastInstance_ = instance;
  }
  return true;
}

LDWire* LDSchModel::addWire(int x1, int y1, int x2, int y2, int a, int b, int pattern,
                            Domain domain, void* page) {
  LDWire* wire = wires_.make();
  wire->id_ = ++wireCount_;
  wire->x1_ = x1;
  wire->y1_ = y1;
  wire->x2_ = x2;
  wire->y2_ = y2;
  wire->a_ = a;
  wire->b_ = b;
  wire->pattern_ = pattern;
  wire->domain_ = domain;
  wire->page_ = modelPage(page);
  LDPage& bucket = bucketFor(wire->page_);
  bucket.wires_.push_back(wire);
  return wire;
}

bool LDSchModel::addInstanceProperty(const char* name, const char* value, int visibility,
                                     void* instance, bool flag) {
  return addInstanceProperty(nameOf(name), nameOf(value), visibility, instance, flag);
}

bool LDSchModel::addInstanceProperty(std::string_view name, std::string_view value, int visibility,
                                     void* instance, bool flag) {
  LDInstance* owner = modelInstance(instance);
  if (owner == nullptr) return false;
  const std::size_t previous =
      lastPropertyOwner_ != nullptr ? lastPropertyOwner_->properties_.size() : 4;
  lastPropertyOwner_ = owner;
  appendProperty(owner->properties_, previous, name, value, visibility, flag);
  return true;
}

bool LDSchModel::addWireProperty(const char* name, const char* value, int visibility, void* wire,
                                 bool flag) {
  return addWireProperty(nameOf(name), nameOf(value), visibility, wire, flag);
}

bool LDSchModel::addWireProperty(std::string_view name, std::string_view value, int visibility,
                                 void* wire, bool flag) {
  LDWire* owner = modelWire(wire);
  if (owner == nullptr) return false;
  const std::size_t previous = lastWireOwner_ != nullptr ? lastWireOwner_->properties_.size() : 1;
  lastWireOwner_ = owner;
  appendProperty(owner->properties_, previous, name, value, visibility, flag);
  return true;
}

bool LDSchModel::addPinProperty(const char* name, const char* value, int visibility, void* instance,
                                bool flag, LBString pinKey) {
  return addPinProperty(nameOf(name), nameOf(value), visibility, instance, flag, std::move(pinKey));
}

bool LDSchModel::addPinProperty(std::string_view name, std::string_view value, int visibility,
                                void* instance, bool flag, LBString pinKey) {
  LDInstance* owner = modelInstance(instance);
  if (owner == nullptr) return false;
  const std::size_t previous = lastPinOwner_ != nullptr ? lastPinOwner_->pinProperties_.size() : 1;
  lastPinOwner_ = owner;
  appendProperty(owner->pinProperties_, previous, name, value, visibility, flag).pinKey =
      std::move(pinKey);
  return true;
}

// Objects are never removed, so an address once found stays the same object: each lookup keeps
// its last answer (the same page comes with every object, the same instance with each of its
// properties). A miss is not kept: the address may become an object later.
LDPage* LDSchModel::modelPage(const void* address) const {
  if (address != nullptr && address == lastPageAddress_) return lastPage_;
  LDPage* found = pages_.find(address);
  if (found != nullptr) {
    lastPageAddress_ = address;
    lastPage_ = found;
  }
  return found;
}

LDInstance* LDSchModel::modelInstance(const void* address) const {
  if (address != nullptr && address == lastInstanceAddress_) return lastAddressedInstance_;
  LDInstance* found = instances_.find(address);
  if (found != nullptr) {
    lastInstanceAddress_ = address;
    lastAddressedInstance_ = found;
  }
  return found;
}

LDWire* LDSchModel::modelWire(const void* address) const { return wires_.find(address); }

void LDSchModel::updateCurrentPage() {
  currentPage_ = pageByName_.find(pageContext_.view());
  lastInstanceValid_ = false;
}
