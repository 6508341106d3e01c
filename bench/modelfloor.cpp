// modelfloor.cpp - ModelFloor: the data model's observable contract, plainly.
#include "bench/modelfloor.h"

#include <algorithm>
#include <cstring>

#include "base/lbkeyedhash.h"
#include "datamodel/lddmpi.h"
#include "datamodel/ldschmodel.h"

namespace zpbbench {

namespace {

// Bytes in an ordinary arena block; a text that needs more gets a block of its own size.
constexpr size_t kArenaBlock = size_t(1) << 16;

// The scope is not part of the hash, so one name in two scopes starts probing at the same slot,
// and find() and assign() tell them apart by comparing the scope.
uint64_t hashOf(std::string_view name) {
  return LBKeyedTextHash::ofBytes(name.data(), name.size());
}

uint64_t mix(uint64_t digest, uint64_t value) { return (digest ^ value) * 0x100000001b3ull; }
// The end mark carries the length and starts at 0x100, above any byte value: "ab" folds 'a', 'b',
// 0x102, and an empty text still folds 0x100.
uint64_t mix(uint64_t digest, std::string_view text) {
  for (unsigned char c : text) digest = mix(digest, c);
  return mix(digest, 0x100 + text.size());
}
// Folds the bits and not a printed form, so the smallest difference shows, and 0.0 and -0.0 count
// as different.
uint64_t mixDouble(uint64_t digest, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return mix(digest, bits);
}

}  // namespace

// Hands out the next place, opening a block of 4096 objects whenever size_ is a multiple of 4096.
// Objects keep their address because growing blocks_ moves just the pointers to the blocks.
// Members without an initializer are indeterminate in a new object, so the caller has to set them.
template <typename T>
T* ModelFloor::Store<T>::make() {
  if ((size_ & (kBlock - 1)) == 0) {
    blocks_.emplace_back(new T[kBlock]);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(blocks_.back().get());
    const std::pair<uintptr_t, uint32_t> entry(begin, static_cast<uint32_t>(blocks_.size() - 1));
    // A new block may lie at any address, so its entry goes in at its sorted place for find()'s
    // binary search, while blocks_ keeps the order of making.
    byAddress_.insert(std::upper_bound(byAddress_.begin(), byAddress_.end(), entry), entry);
  }
  T* object = &(*this)[size_];
  size_++;
  return object;
}

// Turns an address from outside into an object, or null, without reading through it. It is const
// but writes the last-answer cache, so two threads must not search one Store at once.
template <typename T>
T* ModelFloor::Store<T>::find(const void* address) const {
  if (address == nullptr) return nullptr;
  if (address == lastAddress_) return last_;
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  // upper_bound gives the first block that starts beyond the address, so the one before it is the
  // sole candidate; if there is none before it, the address lies below every block.
  auto after = std::upper_bound(
      byAddress_.begin(), byAddress_.end(), a,
      [](uintptr_t x, const std::pair<uintptr_t, uint32_t>& block) { return x < block.first; });
  if (after == byAddress_.begin()) return nullptr;
  --after;
  const uintptr_t from = a - after->first;
  // An address inside an object, not at its start, is refused. With block 2 and an offset of 5
  // objects the index is 2 * 4096 + 5 = 8197, which must also be below size_, as the rest of a
  // block is allocated but not yet handed out.
  if (from % sizeof(T) != 0) return nullptr;
  const size_t index = (size_t(after->second) << kShift) + from / sizeof(T);
  if (from / sizeof(T) >= kBlock || index >= size_) return nullptr;
  // Hits alone are remembered: an address refused now may become an object with a later make().
  lastAddress_ = address;
  last_ = &(*this)[index];
  return last_;
}

template <typename T>
uint32_t ModelFloor::Store<T>::indexOf(const T* object) const {
  for (size_t b = 0; b < blocks_.size(); b++) {
    const T* begin = blocks_[b].get();
    if (object >= begin && object < begin + kBlock)
      return static_cast<uint32_t>((b << kShift) + static_cast<size_t>(object - begin));
  }
  return kNone;
}

// The slot count must be a power of two because probing wraps with size - 1 as a mask; grow()
// keeps this by doubling.
ModelFloor::ModelFloor() : slots_(1024) {}
ModelFloor::~ModelFloor() = default;

// Takes the text's bytes plus one for the closing zero from the current block. If they do not fit,
// what is left of that block is given up and a new one opened. left_ starts at 0, so the first
// copy opens the first block. Blocks are neither moved nor freed before the floor goes, so a Text
// stays valid.
ModelFloor::Text ModelFloor::copy(std::string_view text) {
  const size_t need = text.size() + 1;
  if (need > left_) {
    const size_t size = std::max(kArenaBlock, need);
    arena_.emplace_back(new char[size]);
    free_ = arena_.back().get();
    left_ = size;
  }
  Text made;
  made.at = free_;
  made.size = static_cast<uint32_t>(text.size());
  std::memcpy(free_, text.data(), text.size());
  free_[text.size()] = '\0';
  free_ += need;
  left_ -= need;
  return made;
}

ModelFloor::Text ModelFloor::copy(const char* text) {
  return copy(std::string_view(text != nullptr ? text : ""));
}

// Slots hold no text, just an object index, so the name is read from the object. Every scope but
// kPages refers to instances.
ModelFloor::Text ModelFloor::nameOf(uint32_t scope, uint32_t object) const {
  return scope == kPages ? pages_[object].name : instances_[object].name;
}

// Linear probing from the hash's slot until an empty one, which means the name is absent. The loop
// ends because assign() keeps at least half of the slots empty, and entries are not removed, so a
// chain has no gaps.
uint32_t ModelFloor::find(uint32_t scope, std::string_view name, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& s = slots_[at];
    if (s.scope == kNone) return kNone;
    if (s.hash == hash && s.scope == scope && nameOf(scope, s.object).view() == name)
      return s.object;
  }
}

// The object must already hold its name, since later comparisons read it through nameOf().
void ModelFloor::assign(uint32_t scope, Text name, uint32_t object, uint64_t hash) {
  // Growing comes before the probe, as it moves the slots. With 1024 slots, 512 entries fit; the
  // next call finds 2 * 513 = 1026 > 1024 and doubles the table.
  if (2 * (used_ + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    Slot& s = slots_[at];
    if (s.scope == kNone) {
      s.hash = hash;
      s.scope = scope;
      s.object = object;
      used_++;
      return;
    }
    if (s.hash == hash && s.scope == scope && nameOf(scope, s.object).view() == name.view()) {
      s.object = object;  // the last one of a name wins
      return;
    }
  }
}

// After the swap old holds the former slots and slots_ the empty, doubled table. The entries are
// known to be distinct, so each goes to the first free slot by its stored hash, with no names
// compared and used_ unchanged.
void ModelFloor::grow() {
  std::vector<Slot> old(slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.scope == kNone) continue;
    size_t at = s.hash & mask;
    while (slots_[at].scope != kNone) at = (at + 1) & mask;
    slots_[at] = s;
  }
}

// Null, or an address that is not one of the floor's pages, gives kNone, which files the object as
// unplaced.
uint32_t ModelFloor::pageOf(const void* address) const {
  const Page* page = pages_.find(address);
  return page != nullptr ? page->index : kNone;
}

namespace {
std::string_view textOf(const char* text) { return std::string_view(text != nullptr ? text : ""); }
}  // namespace

bool ModelFloor::setObjContext(int kind, const char* name) {
  return setObjContext(kind, textOf(name));
}

// Each kind in range keeps its text, but the page context also sets where instances are looked up.
// A name no page has yet leaves currentPage_ at kNone until addPage() resolves it again.
bool ModelFloor::setObjContext(int kind, std::string_view text) {
  if (kind < LD_CONTEXT_DESIGN || kind > LD_CONTEXT_INSTANCE) return false;
  std::string& context = context_[kind - LD_CONTEXT_DESIGN];
  // Setting the same page again changes nothing, and returning here keeps the last instance lookup
  // usable.
  if (kind == LD_CONTEXT_PAGE && context == text) return true;
  context = text;
  if (kind == LD_CONTEXT_PAGE) {
    currentPage_ = find(kPages, context, hashOf(context));
    // The remembered instance was found under the former page, where the same name may mean
    // another instance.
    lastValid_ = false;
  }
  return true;
}

void* ModelFloor::getObjContext(int kind, const char* name) {
  return getObjContext(kind, textOf(name));
}

// Pages are found by name whatever the context. Instances are searched within the current page, or
// over the whole model when there is none. Other kinds give null.
void* ModelFloor::getObjContext(int kind, std::string_view wanted) {
  if (kind == LD_CONTEXT_PAGE) {
    const uint32_t page = find(kPages, wanted, hashOf(wanted));
    return page != kNone ? &pages_[page] : nullptr;
  }
  if (kind != LD_CONTEXT_INSTANCE) return nullptr;
  // A remembered miss counts too: lastFound_ is then kNone and the same question is answered with
  // null, without a search.
  if (!lastValid_ || wanted != lastName_) {
    // The whole-model names are entered at the first lookup that needs them, so a translation that
    // stays within its pages does not pay for them. Going through the instances in the order made
    // lets the last of a name win; from then on addInstance() keeps the scope up to date.
    if (currentPage_ == kNone && !wholeLive_) {
      for (size_t i = 0; i < instances_.size(); i++)
        assign(kWhole, instances_[i].name, static_cast<uint32_t>(i),
               hashOf(instances_[i].name.view()));
      wholeLive_ = true;
    }
    lastFound_ = find(currentPage_ != kNone ? currentPage_ : kWhole, wanted, hashOf(wanted));
    lastName_.assign(wanted.data(), wanted.size());
    lastValid_ = true;
  }
  return lastFound_ != kNone ? &instances_[lastFound_] : nullptr;
}

void* ModelFloor::addPage(const char* name) {
  Page* page = pages_.make();
  page->name = copy(name);
  page->index = static_cast<uint32_t>(pages_.size() - 1);
  assign(kPages, page->name, page->index, hashOf(page->name.view()));
  // The new page may bear the name the context was already set to, or replace an earlier page of
  // that name, so the current page is looked up again and the remembered instance dropped.
  currentPage_ = find(kPages, context_[1], hashOf(context_[1]));
  lastValid_ = false;
  return page;
}

bool ModelFloor::addInstance(const char* name, int x, int y, void* page) {
  return addInstance(textOf(name), x, y, page);
}

// Two instances of one name are both kept; the table then leads to the later one. The return value
// is true even when page is not one of the floor's pages.
bool ModelFloor::addInstance(std::string_view name, int x, int y, void* page) {
  Instance* instance = instances_.make();
  instance->name = copy(name);
  instance->x = x;
  instance->y = y;
  instance->page = pageOf(page);
  const uint32_t index = static_cast<uint32_t>(instances_.size() - 1);
  const uint64_t hash = hashOf(instance->name.view());
  // An unplaced instance has no page scope to go into, so it can be found by name through the
  // whole-model scope alone.
  if (instance->page != kNone) assign(instance->page, instance->name, index, hash);
  if (wholeLive_) assign(kWhole, instance->name, index, hash);
  // If the new instance lies where lookups now search, it is the latest of its name and so the
  // answer to a lookup of that name. Remembering it lets a getObjContext() right after the add
  // skip the table, and skip building the whole-model scope.
  lastValid_ = currentPage_ == kNone || currentPage_ == instance->page;
  if (lastValid_) {
    lastName_.assign(instance->name.at, instance->name.size);
    lastFound_ = index;
  }
  return true;
}

void* ModelFloor::addWire(int x1, int y1, int x2, int y2, int a, int b, int pattern, int domain,
                          void* page) {
  Wire* wire = wires_.make();
  // The order of these values is the order walk() folds them, so it must match the list in
  // digestOf(); the same holds for arcs and notes.
  const int n[8] = {x1, y1, x2, y2, a, b, pattern, domain};
  std::memcpy(wire->n, n, sizeof n);
  wire->page = pageOf(page);
  return wire;
}

void* ModelFloor::addArc(int x, int y, int radiusX, int radiusY, double start, double stop,
                         int color, int domain, void* owner, bool flag, void* shape) {
  Arc* arc = arcs_.make();
  const int n[6] = {x, y, radiusX, radiusY, color, domain};
  std::memcpy(arc->n, n, sizeof n);
  arc->d[0] = start;
  arc->d[1] = stop;
  // The owner is kept as a bare address and not read through; pageOf() alone decides the page, so
  // an owner that is not a page leaves the arc unplaced.
  arc->owner = owner;
  arc->page = pageOf(owner);
  arc->flag = flag;
  arc->shape = shape;
  return arc;
}

void* ModelFloor::addText(const char* text, int left, int top, int right, int bottom, int x, int y,
                          double angle, int size, int length, int color, int justification,
                          int domain, void* owner, bool flag, void* shape) {
  return addText(textOf(text), left, top, right, bottom, x, y, angle, size, length, color,
                 justification, domain, owner, flag, shape);
}

void* ModelFloor::addText(std::string_view text, int left, int top, int right, int bottom, int x,
                          int y, double angle, int size, int length, int color, int justification,
                          int domain, void* owner, bool flag, void* shape) {
  Note* note = notes_.make();
  note->text = copy(text);
  const int n[11] = {left, top, right, bottom, x, y, size, length, color, justification, domain};
  std::memcpy(note->n, n, sizeof n);
  note->angle = angle;
  note->owner = owner;
  note->page = pageOf(owner);
  note->flag = flag;
  note->shape = shape;
  return note;
}

// Sets every field, since a property from make() has no set visibility, flag or next. It returns
// an index because the chains link properties by index.
uint32_t ModelFloor::addProperty(std::string_view name, std::string_view value, int visibility,
                                 bool flag) {
  Property* property = properties_.make();
  property->name = copy(name);
  property->value = copy(value);
  property->pinKey = Text();
  property->visibility = visibility;
  property->flag = flag;
  property->next = kNone;
  return static_cast<uint32_t>(properties_.size() - 1);
}

// Links at the tail, so adding takes constant time and a walk sees the order of adding. For
// properties 4 and then 9, first and last become 4, then properties_[4].next and last become 9.
void ModelFloor::append(Chain& chain, uint32_t property) {
  if (chain.first == kNone)
    chain.first = property;
  else
    properties_[chain.last].next = property;
  chain.last = property;
}

bool ModelFloor::addInstanceProperty(const char* name, const char* value, int visibility,
                                     void* instance, bool flag) {
  return addInstanceProperty(textOf(name), textOf(value), visibility, instance, flag);
}

bool ModelFloor::addInstanceProperty(std::string_view name, std::string_view value, int visibility,
                                     void* instance, bool flag) {
  Instance* owner = instances_.find(instance);
  // The owner is checked before the property is made, so a refused call leaves nothing in the
  // store that no chain reaches. Wire and pin properties keep the same order of steps.
  if (owner == nullptr) return false;
  append(owner->properties, addProperty(name, value, visibility, flag));
  return true;
}

bool ModelFloor::addWireProperty(const char* name, const char* value, int visibility, void* wire,
                                 bool flag) {
  return addWireProperty(textOf(name), textOf(value), visibility, wire, flag);
}

bool ModelFloor::addWireProperty(std::string_view name, std::string_view value, int visibility,
                                 void* wire, bool flag) {
  Wire* owner = wires_.find(wire);
  if (owner == nullptr) return false;
  append(owner->properties, addProperty(name, value, visibility, flag));
  return true;
}

bool ModelFloor::addPinProperty(const char* name, const char* value, int visibility, void* instance,
                                bool flag, LBString pinKey) {
  return addPinProperty(textOf(name), textOf(value), visibility, instance, flag, std::move(pinKey));
}

bool ModelFloor::addPinProperty(std::string_view name, std::string_view value, int visibility,
                                void* instance, bool flag, LBString pinKey) {
  Instance* owner = instances_.find(instance);
  if (owner == nullptr) return false;
  const uint32_t property = addProperty(name, value, visibility, flag);
  // pinKey is this call's own argument and ends with it, so its text has to go into the arena. The
  // property then joins a chain apart from the instance's ordinary ones.
  properties_[property].pinKey = copy(pinKey.view());
  append(owner->pinProperties, property);
  return true;
}

void ModelFloor::setCompName(void* instance, const LBString* name) {
  Instance* owner = instances_.find(instance);
  // A null name or an address that is not an instance leaves everything as it was. Setting a name
  // again points to a new copy; the former text stays in the arena.
  if (owner != nullptr && name != nullptr) owner->compName = copy(name->view());
}

void ModelFloor::setVersion(void* instance, int version) {
  if (Instance* owner = instances_.find(instance)) owner->version = version;
}

void ModelFloor::setPageBorder(void* instance, bool border) {
  if (Instance* owner = instances_.find(instance)) owner->border = border;
}

void ModelFloor::setSigName(void* wire, const LBString* name) {
  Wire* owner = wires_.find(wire);
  if (owner == nullptr || name == nullptr) return;
  owner->sigName = copy(name->view());
  // Kept apart from the text so that a name set to empty still differs from no name; the digest
  // folds both.
  owner->hasSigName = true;
}

// ---- the digests ----

void ModelFloor::walk(uint32_t page, uint64_t& d) const {
  // Folds one chain and then an end mark, even for an empty chain, so a property that moves from
  // the ordinary list to the pin list changes the digest.
  auto properties = [&](Chain chain, bool pins) {
    for (uint32_t p = chain.first; p != kNone; p = properties_[p].next) {
      const Property& property = properties_[p];
      d = mix(mix(mix(mix(d, property.name.view()), property.value.view()),
                  static_cast<uint64_t>(property.visibility)),
              property.flag);
      if (pins) d = mix(d, property.pinKey.view());
    }
    d = mix(d, 0xabcu);
  };
  // Objects are stored by kind and not by page, so each walk passes over every one and takes those
  // of the wanted page, in the order made. kNone selects the unplaced ones.
  for (size_t i = 0; i < instances_.size(); i++) {
    const Instance& instance = instances_[i];
    if (instance.page != page) continue;
    // A negative int is sign-extended by the cast, -1 becoming 64 one bits. digestOf() casts in
    // the same way, as the two have to agree.
    d = mix(mix(mix(d, instance.name.view()), static_cast<uint64_t>(instance.x)),
            static_cast<uint64_t>(instance.y));
    d = mix(mix(mix(d, instance.compName.view()), static_cast<uint64_t>(instance.version)),
            instance.border);
    properties(instance.properties, false);
    properties(instance.pinProperties, true);
  }
  for (size_t i = 0; i < wires_.size(); i++) {
    const Wire& wire = wires_[i];
    if (wire.page != page) continue;
    for (int n : wire.n) d = mix(d, static_cast<uint64_t>(n));
    d = mix(mix(d, wire.hasSigName), wire.sigName.view());
    properties(wire.properties, false);
  }
  for (size_t i = 0; i < arcs_.size(); i++) {
    // The owner and shape are not folded: they are addresses, which say nothing comparable about
    // another model.
    const Arc& arc = arcs_[i];
    if (arc.page != page) continue;
    for (int n : arc.n) d = mix(d, static_cast<uint64_t>(n));
    d = mixDouble(mixDouble(mix(d, arc.flag), arc.d[0]), arc.d[1]);
  }
  for (size_t i = 0; i < notes_.size(); i++) {
    const Note& note = notes_[i];
    if (note.page != page) continue;
    d = mix(d, note.text.view());
    for (int n : note.n) d = mix(d, static_cast<uint64_t>(n));
    d = mixDouble(mix(d, note.flag), note.angle);
  }
}

// Two pages of one name are both walked, each by its index. The unplaced objects come last with no
// name before them, as in digestOf().
uint64_t ModelFloor::digest() const {
  uint64_t d = 0xcbf29ce484222325ull;
  for (size_t p = 0; p < pages_.size(); p++) {
    d = mix(d, pages_[p].name.view());
    walk(static_cast<uint32_t>(p), d);
  }
  walk(kNone, d);
  return d;
}

// Repeats digest() and walk() over the real model's own lists. The start value, the order of
// fields and the end marks must stay the same in both, so a change to one needs the same change
// here.
uint64_t ModelFloor::digestOf(const LDSchModel& model) {
  uint64_t d = 0xcbf29ce484222325ull;
  auto properties = [&](const auto& list, bool pins) {
    for (const auto& property : list) {
      d = mix(mix(mix(mix(d, property.name.view()), property.value.view()),
                  static_cast<uint64_t>(property.visibility)),
              property.flag);
      // The element type decides whether a key is folded. The test is made at compile time, so
      // pinKey is named for LDPinProperty alone and the lambda also compiles for other property
      // types.
      if constexpr (std::is_same_v<std::decay_t<decltype(property)>, LDPinProperty>)
        d = mix(d, property.pinKey.view());
      (void)pins;
    }
    d = mix(d, 0xabcu);
  };
  auto walk = [&](const LDPage& page) {
    for (const LDInstance* instance : page.instances()) {
      d = mix(mix(mix(d, instance->getName().view()), static_cast<uint64_t>(instance->getX())),
              static_cast<uint64_t>(instance->getY()));
      d = mix(mix(mix(d, instance->getCompName().view()),
                  static_cast<uint64_t>(instance->getVersion())),
              instance->isPageBorder());
      properties(instance->properties(), false);
      properties(instance->pinProperties(), true);
    }
    for (const LDWire* wire : page.wires()) {
      const int n[8] = {wire->getX1(), wire->getY1(), wire->getX2(),      wire->getY2(),
                        wire->getA(),  wire->getB(),  wire->getPattern(), wire->getDomain()};
      for (int v : n) d = mix(d, static_cast<uint64_t>(v));
      d = mix(mix(d, wire->hasSigName()), wire->getSigName().view());
      properties(wire->properties(), false);
    }
    for (const LDArc* arc : page.arcs()) {
      const int n[6] = {arc->getX(),       arc->getY(),     arc->getRadiusX(),
                        arc->getRadiusY(), arc->getColor(), arc->getDomain()};
      for (int v : n) d = mix(d, static_cast<uint64_t>(v));
      d = mixDouble(mixDouble(mix(d, arc->getFlag()), arc->getStart()), arc->getStop());
    }
    for (const LDCommentText* note : page.texts()) {
      d = mix(d, note->getText().view());
      // The same eleven values in the same order as ModelFloor::addText() stores them, with flag
      // and angle folded after them.
      const int n[11] = {note->getLeft(),          note->getTop(),    note->getRight(),
                         note->getBottom(),        note->getX(),      note->getY(),
                         note->getSize(),          note->getLength(), note->getColor(),
                         note->getJustification(), note->getDomain()};
      for (int v : n) d = mix(d, static_cast<uint64_t>(v));
      d = mixDouble(mix(d, note->getFlag()), note->getAngle());
    }
  };
  for (const LDPage* page : model.pages()) {
    d = mix(d, page->getName().view());
    walk(*page);
  }
  walk(model.unplaced());
  return d;
}

}  // namespace zpbbench
