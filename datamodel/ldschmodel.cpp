// ldschmodel.cpp - LDSchModel: building, indexing and looking up the model's objects.
#include "datamodel/ldschmodel.h"

#include <utility>

namespace {

constexpr std::size_t kFirstInstanceProperties = 4;

// Registers object under both addresses by which callers may hand it back.
template <typename T>
void rememberAddress(std::unordered_map<const void*, T*>& index, T* object) {
  const void* own = static_cast<const void*>(object);
  const void* base = static_cast<const void*>(static_cast<const LBObject*>(object));
  index.emplace(own, object);
  if (base != own) index.emplace(base, object);
}

template <typename T>
T* findAddress(const std::unordered_map<const void*, T*>& index, const void* address) {
  if (address == nullptr) return nullptr;
  auto found = index.find(address);
  return found != index.end() ? found->second : nullptr;
}

template <typename T>
T* findName(const std::unordered_map<std::string_view, T*, LBKeyedTextHash>& index,
            const char* name) {
  auto found = index.find(std::string_view(name != nullptr ? name : ""));
  return found != index.end() ? found->second : nullptr;
}

}  // namespace

LDSchModel::LDSchModel() : unplaced_(new LDPage(0, "")) {}
LDSchModel::~LDSchModel() = default;

bool LDSchModel::setObjContext(int kind, const char* name) {
  switch (kind) {
    case LD_CONTEXT_DESIGN:
      designContext_ = name;
      return true;
    case LD_CONTEXT_PAGE:
      // currentPage_ always answers for pageContext_ (addPage looks it up again), so setting
      // the same name again changes nothing.
      if (pageContext_ == name) return true;
      pageContext_ = name;
      updateCurrentPage();
      return true;
    case LD_CONTEXT_INSTANCE:
      instanceContext_ = name;
      return true;
    default:
      return false;
  }
}

void* LDSchModel::getObjContext(int kind, const char* name) {
  if (kind == LD_CONTEXT_PAGE) return findName(pageByName_, name);
  if (kind != LD_CONTEXT_INSTANCE) return nullptr;
  // The properties of one instance come one after another, each asking for it by name: the
  // last answer is kept until an instance is added or the current page changes.
  const std::string_view wanted(name != nullptr ? name : "");
  if (lastInstanceValid_ && wanted == lastInstanceName_) return lastInstance_;
  const auto& index = currentPage_ != nullptr ? currentPage_->instanceByName_ : instanceByName_;
  LDInstance* found = findName(index, name);
  lastInstanceName_.assign(wanted.data(), wanted.size());
  lastInstance_ = found;
  lastInstanceValid_ = true;
  return found;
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
  std::unique_ptr<LDArc> arc(new LDArc());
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
  bucket.arcs_.push_back(std::move(arc));
  return bucket.arcs_.back().get();
}

LDCommentText* LDSchModel::addText(const char* text, int left, int top, int right, int bottom,
                                   int x, int y, double angle, int size, int length, int color,
                                   int justification, Domain domain, LBObject* owner, bool flag,
                                   LDShape* shape) {
  std::unique_ptr<LDCommentText> note(new LDCommentText());
  note->id_ = ++textCount_;
  note->text_ = text;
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
  bucket.texts_.push_back(std::move(note));
  return bucket.texts_.back().get();
}

LDPage* LDSchModel::addPage(const char* name) {
  pages_.push_back(std::unique_ptr<LDPage>(new LDPage(static_cast<int>(pages_.size()) + 1, name)));
  LDPage* page = pages_.back().get();
  rememberAddress(pageByAddress_, page);
  pageByName_[page->name_.view()] = page;  // a later page of the same name wins
  updateCurrentPage();
  return page;
}

bool LDSchModel::addInstance(const char* name, int x, int y, void* page) {
  LDPage* owner = modelPage(page);
  LDPage& bucket = bucketFor(owner);
  bucket.instances_.push_back(
      std::unique_ptr<LDInstance>(new LDInstance(++instanceCount_, name, x, y, owner)));
  LDInstance* instance = bucket.instances_.back().get();
  rememberAddress(instanceByAddress_, instance);
  // A later instance of the same name wins; the kept key views an older instance's equal name.
  bucket.instanceByName_[instance->name_.view()] = instance;
  instanceByName_[instance->name_.view()] = instance;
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
  std::unique_ptr<LDWire> wire(new LDWire());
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
  bucket.wires_.push_back(std::move(wire));
  LDWire* made = bucket.wires_.back().get();
  rememberAddress(wireByAddress_, made);
  return made;
}

bool LDSchModel::addInstanceProperty(const char* name, const char* value, int visibility,
                                     void* instance, bool flag) {
  LDInstance* owner = modelInstance(instance);
  if (owner == nullptr) return false;
  // An instance has a few properties: room for four at once saves the moves of growing to
  // them one at a time.
  if (owner->properties_.empty()) owner->properties_.reserve(kFirstInstanceProperties);
  owner->properties_.push_back(LDProperty{name, value, visibility, flag});
  return true;
}

bool LDSchModel::addWireProperty(const char* name, const char* value, int visibility, void* wire,
                                 bool flag) {
  LDWire* owner = modelWire(wire);
  if (owner == nullptr) return false;
  owner->properties_.push_back(LDProperty{name, value, visibility, flag});
  return true;
}

bool LDSchModel::addPinProperty(const char* name, const char* value, int visibility, void* instance,
                                bool flag, LBString pinKey) {
  LDInstance* owner = modelInstance(instance);
  if (owner == nullptr) return false;
  owner->pinProperties_.push_back(
      LDPinProperty{{name, value, visibility, flag}, std::move(pinKey)});
  return true;
}

// Objects are never removed, so an address once found stays the same object: each lookup keeps
// its last answer (the same page comes with every object, the same instance with each of its
// properties). A miss is not kept: the address may become an object later.
LDPage* LDSchModel::modelPage(const void* address) const {
  if (address != nullptr && address == lastPageAddress_) return lastPage_;
  LDPage* found = findAddress(pageByAddress_, address);
  if (found != nullptr) {
    lastPageAddress_ = address;
    lastPage_ = found;
  }
  return found;
}

LDInstance* LDSchModel::modelInstance(const void* address) const {
  if (address != nullptr && address == lastInstanceAddress_) return lastAddressedInstance_;
  LDInstance* found = findAddress(instanceByAddress_, address);
  if (found != nullptr) {
    lastInstanceAddress_ = address;
    lastAddressedInstance_ = found;
  }
  return found;
}

LDWire* LDSchModel::modelWire(const void* address) const {
  return findAddress(wireByAddress_, address);
}

void LDSchModel::updateCurrentPage() {
  currentPage_ = findName(pageByName_, pageContext_);
  lastInstanceValid_ = false;
}
