// ldrecorder.cpp - LDRecorder: logging, forwarding and the instance and wire proxies.
#include "datamodel/ldrecorder.h"

#include <utility>

namespace {

// Wraps a data model behind the same interface: a call goes to the inner model first, then becomes
// an LDCall for the sink, the kept list or both. Instances and wires go out as proxies, so that
// their setters pass through the recorder as well. One address table ties proxies, inner objects
// and pages to their entries; it turns pointers coming back in into inner ones and gives the log
// its reference texts. An object therefore has to be registered before the call that returns it is
// logged. With own wires on, wires are made here and never reach the inner model.
LDCall makeCall(const char* name, std::vector<LDArg> args, std::string target = std::string()) {
  LDCall call;
  call.name = name;
  call.args = std::move(args);
  call.target = std::move(target);
  return call;
}

// A null name is logged as null, which keeps it apart from an empty text.
LDArg textArg(const LBString* text) {
  return text != nullptr ? LDArg::makeText(text->c_str()) : LDArg::makeNull();
}

LDArg domainArg(Domain domain) { return LDArg::makeInt(static_cast<int>(domain)); }

}  // namespace

// Logs each setter with the inner instance as target, then forwards; getters just forward.
class LDRecorder::InstanceProxy : public LDInstance {
 public:
  // The reference text is built once and kept, since every setter logs it as the target.
  InstanceProxy(LDRecorder& recorder, LDInstance& inner, std::string reference)
      : recorder_(recorder), inner_(inner), reference_(std::move(reference)) {}

  void setCompName(LBString* name) override {
    inner_.setCompName(name);
    recorder_.log(makeCall("setCompName", {textArg(name)}, reference_));
  }
  void setVersion(int version) override {
    inner_.setVersion(version);
    recorder_.log(makeCall("setVersion", {LDArg::makeInt(version)}, reference_));
  }
  void setPageBorder(bool border) override {
    inner_.setPageBorder(border);
    recorder_.log(makeCall("setPageBorder", {LDArg::makeBool(border)}, reference_));
  }

  // The proxy's own LDInstance part stays at its defaults (id 0, no name, no page), so a getter
  // left out of this list would answer with those instead of the inner values.
  int getId() const override { return inner_.getId(); }
  const LBString& getName() const override { return inner_.getName(); }
  int getX() const override { return inner_.getX(); }
  int getY() const override { return inner_.getY(); }
  const LDPage* getPage() const override { return inner_.getPage(); }
  const LBString& getCompName() const override { return inner_.getCompName(); }
  int getVersion() const override { return inner_.getVersion(); }
  bool isPageBorder() const override { return inner_.isPageBorder(); }
  const LDList<LDProperty>& properties() const override { return inner_.properties(); }
  const LDList<LDPinProperty>& pinProperties() const override { return inner_.pinProperties(); }

 private:
  LDRecorder& recorder_;
  LDInstance& inner_;
  std::string reference_;
};

// The target is built from the id at each call, which spares a stored string per wire. It must
// match what referenceOf gives for the same wire: id 3 gives "wire#3" in both.
void LDRecorder::WireProxy::setSigName(LBString* name) {
  if (inner_ != nullptr) inner_->setSigName(name);
  recorder_.log(makeCall("setSigName", {textArg(name)}, "wire#" + std::to_string(id_)));
}

LDRecorder::LDRecorder(LDSchDMPI& inner, Sink sink) : inner_(inner), sink_(std::move(sink)) {}
// The cast picks the constructor above; without it this one would delegate to itself.
LDRecorder::LDRecorder(LDRecorder& inner, Sink sink)
    : LDRecorder(static_cast<LDSchDMPI&>(inner), std::move(sink)) {}
LDRecorder::~LDRecorder() = default;

// The returned bool goes to the caller but is not recorded in the call.
bool LDRecorder::setObjContext(int kind, const char* name) {
  bool done = inner_.setObjContext(kind, name);
  log(makeCall("setObjContext", {LDArg::makeInt(kind), LDArg::makeText(name)}));
  return done;
}

void* LDRecorder::getObjContext(int kind, const char* name) {
  void* found = inner_.getObjContext(kind, name);
  void* handed = found;
  if (found != nullptr && kind == LD_CONTEXT_INSTANCE) {
    // The inner model's void* must have been made from an LDInstance*, because the cast back
    // relies on it. Kinds other than instance and page are handed on untouched and unregistered.
    handed = proxyFor(static_cast<LDInstance*>(found));
  } else if (found != nullptr && kind == LD_CONTEXT_PAGE) {
    knowPage(static_cast<LDPage*>(found));
  }
  LDCall call = makeCall("getObjContext", {LDArg::makeInt(kind), LDArg::makeText(name)});
  // Looked up only after the registration above; earlier, an object seen for the first time would
  // be logged as LD_UNKNOWN_OBJECT.
  call.result = resultReference(handed);
  log(std::move(call));
  return handed;
}

LDArc* LDRecorder::addArc(int x, int y, int radiusX, int radiusY, double start, double stop,
                          int color, Domain domain, LBObject* owner, bool flag, LDShape* shape) {
  // The owner may be a proxy and is translated; the shape is passed as given, since the recorder
  // never registers shapes. The new arc is not registered either, so the logged call carries no
  // result.
  LDArc* arc = inner_.addArc(x, y, radiusX, radiusY, start, stop, color, domain, innerObject(owner),
                             flag, shape);
  log(makeCall("addArc", {LDArg::makeInt(x), LDArg::makeInt(y), LDArg::makeInt(radiusX),
                          LDArg::makeInt(radiusY), LDArg::makeDouble(start),
                          LDArg::makeDouble(stop), LDArg::makeInt(color), domainArg(domain),
                          referenceArg(owner), LDArg::makeBool(flag), referenceArg(shape)}));
  return arc;
}

LDCommentText* LDRecorder::addText(const char* text, int left, int top, int right, int bottom,
                                   int x, int y, double angle, int size, int length, int color,
                                   int justification, Domain domain, LBObject* owner, bool flag,
                                   LDShape* shape) {
  LDCommentText* note =
      inner_.addText(text, left, top, right, bottom, x, y, angle, size, length, color,
                     justification, domain, innerObject(owner), flag, shape);
  log(makeCall("addText",
               {LDArg::makeText(text), LDArg::makeInt(left), LDArg::makeInt(top),
                LDArg::makeInt(right), LDArg::makeInt(bottom), LDArg::makeInt(x), LDArg::makeInt(y),
                LDArg::makeDouble(angle), LDArg::makeInt(size), LDArg::makeInt(length),
                LDArg::makeInt(color), LDArg::makeInt(justification), domainArg(domain),
                referenceArg(owner), LDArg::makeBool(flag), referenceArg(shape)}));
  return note;
}

LDPage* LDRecorder::addPage(const char* name) {
  LDPage* page = inner_.addPage(name);
  // Registered before the result is looked up, so a new page with id 1 is logged as "page#1". A
  // null page is skipped and logged as LD_NULL_RESULT.
  if (page != nullptr) knowPage(page);
  LDCall call = makeCall("addPage", {LDArg::makeText(name)});
  call.result = resultReference(page);
  log(std::move(call));
  return page;
}

// Only success is returned here; the instance gets its proxy when getObjContext fetches it.
bool LDRecorder::addInstance(const char* name, int x, int y, void* page) {
  bool done = inner_.addInstance(name, x, y, innerHandle(page));
  log(makeCall("addInstance",
               {LDArg::makeText(name), LDArg::makeInt(x), LDArg::makeInt(y), referenceArg(page)}));
  return done;
}

LDWire* LDRecorder::addWire(int x1, int y1, int x2, int y2, int a, int b, int pattern,
                            Domain domain, void* page) {
  LDWire* handed = nullptr;
  // With own wires the inner model is not asked, so its refusal of a wire cannot show here.
  // Otherwise a null from the inner model leaves handed null, and that is what is logged and
  // returned.
  if (ownWires_) {
    handed = ownWire();
  } else if (LDWire* wire =
                 inner_.addWire(x1, y1, x2, y2, a, b, pattern, domain, innerHandle(page))) {
    handed = proxyFor(wire);
  }
  LDCall call =
      makeCall("addWire", {LDArg::makeInt(x1), LDArg::makeInt(y1), LDArg::makeInt(x2),
                           LDArg::makeInt(y2), LDArg::makeInt(a), LDArg::makeInt(b),
                           LDArg::makeInt(pattern), domainArg(domain), referenceArg(page)});
  call.result = resultReference(handed);
  log(std::move(call));
  return handed;
}

bool LDRecorder::addInstanceProperty(const char* name, const char* value, int visibility,
                                     void* instance, bool flag) {
  // The inner model gets the translated pointer while the log below looks up the original one.
  // Both name the same object, because a proxy and its inner instance share one entry.
  bool done = inner_.addInstanceProperty(name, value, visibility, innerHandle(instance), flag);
  log(makeCall("addInstanceProperty",
               {LDArg::makeText(name), LDArg::makeText(value), LDArg::makeInt(visibility),
                referenceArg(instance), LDArg::makeBool(flag)}));
  return done;
}

bool LDRecorder::addWireProperty(const char* name, const char* value, int visibility, void* wire,
                                 bool flag) {
  // A null innerHandle marks an own wire. The record found may be the shared one that the next
  // find() overwrites, so it is tested at once and not used after that.
  const Known* own = ownWires_ ? find(wire) : nullptr;
  bool done = own != nullptr && own->innerHandle == nullptr
                  ? true  // an own wire: nothing to forward to
                  : inner_.addWireProperty(name, value, visibility, innerHandle(wire), flag);
  log(makeCall("addWireProperty",
               {LDArg::makeText(name), LDArg::makeText(value), LDArg::makeInt(visibility),
                referenceArg(wire), LDArg::makeBool(flag)}));
  return done;
}

bool LDRecorder::addPinProperty(const char* name, const char* value, int visibility, void* instance,
                                bool flag, LBString pinKey) {
  // Taken before the forward, because pinKey is moved into the inner call and its text can't be
  // relied on afterwards.
  LDArg key = LDArg::makeText(pinKey.c_str());
  bool done = inner_.addPinProperty(name, value, visibility, innerHandle(instance), flag,
                                    std::move(pinKey));
  log(makeCall("addPinProperty",
               {LDArg::makeText(name), LDArg::makeText(value), LDArg::makeInt(visibility),
                referenceArg(instance), LDArg::makeBool(flag), std::move(key)}));
  return done;
}

void LDRecorder::log(LDCall call) {
  // The sink comes first, while the call is still whole; the next line moves it into the list.
  if (sink_) sink_(call);
  if (keepCalls_) calls_.push_back(std::move(call));
}

std::string LDRecorder::referenceOf(const Known& known) {
  const char* kind = known.kind == 'p' ? "page#" : known.kind == 'i' ? "instance#" : "wire#";
  return kind + std::to_string(known.id);
}

namespace {

// Addresses are the recorder's own or the inner model's, never page data: a multiplicative
// hash spreads them.
size_t addressHome(const void* address, size_t mask) {
  // The low bits of aligned addresses are alike, and so are those of the product, so the bits from
  // 32 upwards are used. The mask is the table size minus one, which picks a valid slot only
  // because the size is a power of two.
  const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
  return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

const LDRecorder::Known* LDRecorder::find(const void* address) const {
  // An empty table has to leave here, since its size minus one would wrap round to a huge mask.
  if (slots_.empty() || address == nullptr) return nullptr;
  const size_t mask = slots_.size() - 1;
  // Walks on from the home slot to the first free one. This ends because slot() keeps a quarter of
  // the table free, and no match is missed because entries are never removed.
  for (size_t at = addressHome(address, mask); slots_[at].address != nullptr; at = (at + 1) & mask)
    if (slots_[at].address == address) {
      const Slot& found = slots_[at];
      // Tested before wireProxy, since an inner wire has both. The pointer leads into a vector and
      // holds only until known_ grows.
      if (found.known != 0) return &known_[found.known - 1];
      // A slot that was made but not yet filled in counts as unknown.
      if (found.wireProxy == 0) return nullptr;
      // An own wire: what it stands for is made from the wire itself.
      ownWireFound_ = Known{nullptr, nullptr, wireProxies_[found.wireProxy - 1].getId(), 'w'};
      return &ownWireFound_;
    }
  return nullptr;
}

// Finds or makes the slot of an address. The reference returned holds only until the next call,
// which may grow the table and move every slot.
LDRecorder::Slot& LDRecorder::slot(const void* address) {
  // Checked before the search, counting one more entry. With 64 slots, 48 may be used: 4 * 48 is
  // not above 192, but 4 * 49 = 196 is, so the table then doubles to 128.
  if (4 * (slotsUsed_ + 1) > 3 * slots_.size()) {
    // Named for what it holds after the swap; until then it is the new, larger table. Starting at
    // 64 and doubling keeps the size a power of two, as the masks require.
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2, Slot{nullptr, 0, 0});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.address == nullptr) continue;
      // The home slot depends on the mask, so each entry is placed anew. Addresses are unique in
      // the old table, so only a free slot is looked for.
      size_t at = addressHome(s.address, mask);
      while (slots_[at].address != nullptr) at = (at + 1) & mask;
      slots_[at] = s;
    }
  }
  // Taken again because the size may just have changed.
  const size_t mask = slots_.size() - 1;
  size_t at = addressHome(address, mask);
  for (; slots_[at].address != nullptr; at = (at + 1) & mask)
    if (slots_[at].address == address) return slots_[at];
  // A free slot already has known and wireProxy at 0, so the address alone completes it.
  slots_[at].address = address;
  slotsUsed_++;
  return slots_[at];
}

LDArg LDRecorder::referenceArg(const void* address) const {
  if (address == nullptr) return LDArg::makeNull();
  const Known* found = find(address);
  return LDArg::makeObject(found != nullptr ? referenceOf(*found) : LD_UNKNOWN_OBJECT);
}

std::string LDRecorder::resultReference(const void* address) const {
  if (address == nullptr) return LD_NULL_RESULT;
  const Known* found = find(address);
  return found != nullptr ? referenceOf(*found) : LD_UNKNOWN_OBJECT;
}

// A proxy gives its inner object and a page gives itself. Null and unknown pointers come back
// unchanged, while an own wire gives null.
void* LDRecorder::innerHandle(void* address) const {
  const Known* found = find(address);
  return found != nullptr ? found->innerHandle : address;
}

LBObject* LDRecorder::innerObject(LBObject* address) const {
  const Known* found = find(static_cast<const void*>(address));
  return found != nullptr ? found->innerObject : address;
}

template <typename T>
void LDRecorder::remember(T* object, uint32_t entry) {
  // getObjContext hands an object out as void* made from its own type, while an owner comes back
  // as LBObject*; the two addresses need not be equal.
  const void* asItself = static_cast<const void*>(object);
  const void* asObject = static_cast<const void*>(static_cast<const LBObject*>(object));
  for (const void* address : {asItself, asObject}) {
    Slot& s = slot(address);
    // When both addresses are the same, the second round finds the entry set and changes nothing.
    if (s.known == 0) s.known = entry;
  }
}

void LDRecorder::knowPage(LDPage* page) {
  // The inner model may return one page many times; this keeps it to a single entry in known_.
  if (find(page) != nullptr && find(static_cast<const LBObject*>(page)) != nullptr) return;
  known_.push_back(Known{page, page, page->getId(), 'p'});
  // The size after the push is the new index plus one, as Slot wants it: the first entry is 1, and
  // 0 stays free for none.
  remember(page, static_cast<uint32_t>(known_.size()));
}

LDInstance* LDRecorder::proxyFor(LDInstance* inner) {
  // One proxy per inner instance, so asking twice for the same instance gives the same pointer.
  auto found = instanceProxies_.find(inner);
  if (found != instanceProxies_.end()) return found->second;
  known_.push_back(Known{inner, inner, inner->getId(), 'i'});
  const uint32_t entry = static_cast<uint32_t>(known_.size());
  auto proxy = std::make_unique<InstanceProxy>(*this, *inner, referenceOf(known_.back()));
  // The plain pointer is taken before ownership moves into proxies_, which frees the proxy with
  // the recorder.
  LDInstance* made = proxy.get();
  proxies_.push_back(std::move(proxy));
  instanceProxies_.emplace(inner, made);
  remember(inner, entry);
  // Proxy and inner instance share the entry, so either address translates to the inner one and
  // logs the same reference.
  remember(made, entry);
  return made;
}

LDWire* LDRecorder::proxyFor(LDWire* inner) {
  // The slot itself stores the proxy's index, so wires need no map like the one for instances. A
  // first call makes the slot here with wireProxy 0 and goes on.
  if (Slot& s = slot(inner); s.wireProxy != 0) return &wireProxies_[s.wireProxy - 1];
  known_.push_back(Known{inner, inner, inner->getId(), 'w'});
  const uint32_t entry = static_cast<uint32_t>(known_.size());
  wireProxies_.emplace_back(*this, inner, inner->getId());
  // Growing a deque at its end leaves its elements where they are, so this pointer stays valid as
  // more wires come.
  LDWire* made = &wireProxies_.back();
  // If this is the first object seen, the inner wire's slot ends as known 1, wireProxy 1, and the
  // proxy's as known 1, wireProxy 0.
  slot(inner).wireProxy = static_cast<uint32_t>(wireProxies_.size());
  remember(inner, entry);
  remember(made, entry);
  return made;
}

LDWire* LDRecorder::ownWire() {
  // Counted up first, so ids start at 1. The id is separate from the index in wireProxies_, which
  // also counts the proxies of inner wires.
  const int id = ++ownWireCount_;
  wireProxies_.emplace_back(*this, nullptr, id);
  LDWire* made = &wireProxies_.back();
  const uint32_t entry = static_cast<uint32_t>(wireProxies_.size());
  const void* asObject = static_cast<const void*>(static_cast<const LBObject*>(made));
  for (const void* address : {static_cast<const void*>(made), asObject}) {
    Slot& s = slot(address);
    // Leaving known at 0 is what makes find() treat the address as an own wire. When both
    // addresses are equal, the second round changes nothing.
    if (s.known == 0 && s.wireProxy == 0) s.wireProxy = entry;
  }
  return made;
}
