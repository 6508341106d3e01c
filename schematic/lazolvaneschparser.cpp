// lazolvaneschparser.cpp - the nine-step read pass over one page.
#include "schematic/lazolvaneschparser.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/lbkeyedhash.h"
#include "schematic/lazolvaneschfill.h"

namespace {

using Prop = LAZolvaneSchDatatype::zolvane_inprop_s;
using Comp = LAZolvaneSchDatatype::zolvane_incomp_s;

uint32_t positionKey(int x, int y) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16) | static_cast<uint16_t>(y);
}

// Equal ignoring case. The comparison stops at the first byte that differs, which for most
// texts is the first: cheaper than taking the length of a shared text first.
template <size_t N>
bool sameText(const LBString& s, const char (&text)[N]) {
  return s.compareNoCase(text, false) == 0;
}

// The same for a zero-terminated text against an upper-case one (what the kinds test).
template <size_t N>
bool sameUpper(const char* s, const char (&upper)[N]) {
  for (size_t i = 0; i < N; ++i) {  // up to and including the terminating zero
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(upper[i])) return false;
  }
  return true;
}

// The kind bits of a property (see the parser's kindOf), for the walk to call inline.
constexpr uint8_t kBodyBit = 1, kPathBit = 2, kBorderBit = 4;
inline uint8_t kindBits(const char* name, const char* value, int owner) {
  if (name == nullptr) name = "";  // as an LBString reads a null text
  if (value == nullptr) value = "";
  uint8_t kind = 0;
  if (owner == 0) kind |= kBodyBit;
  if (sameUpper(name, "PATH")) kind |= kPathBit;
  if (owner == 0 && sameUpper(name, "COMMENT_BODY") && sameUpper(value, "TRUE")) kind |= kBorderBit;
  return kind;
}

}  // namespace

LAZolvaneSchParser::LAZolvaneSchParser() = default;

LAZolvaneSchParser::LAZolvaneSchParser(LBString pathText) : LAZolvaneSchParser() {
  if (pathText.isEmpty(false)) return;
  reader = new LAZolvaneSchReader(LBString(pathText));
  path = pathText;
}

// A record whose strings hold no storage of their own and that has no observers, nor its
// strings, frees nothing and tells nobody when destroyed: the records are read, and only those
// a host changed (a text it set, an observer it attached) are destroyed one by one.
LAZolvaneSchParser::~LAZolvaneSchParser() {
  if (LBObject::anyObservers()) {
    auto observed = [](const LBObject& o) { return o.hasObservers(); };
    componentList.clear(
        [&](const Comp& c) { return c.name.holdsStorage() || observed(c) || observed(c.name); });
    propertyList.clear([&](const Prop& p) {
      return p.name.holdsStorage() || p.value.holdsStorage() || observed(p) || observed(p.name) ||
             observed(p.value);
    });
  } else {
    componentList.clear([](const Comp& c) { return c.name.holdsStorage(); });
    propertyList.clear(
        [](const Prop& p) { return p.name.holdsStorage() || p.value.holdsStorage(); });
  }
  delete reader;
}

LBString* LAZolvaneSchParser::getClassName() const {
  static LBClassName name("LAZolvaneSchParser");
  return name.get();
}

bool LAZolvaneSchParser::isKindOf(const char* name) const {
  return lbNameIs(name, "LAZolvaneSchParser") || LBParser::isKindOf(name);
}

LBStatus* LAZolvaneSchParser::init(LBStatus* status) { return status; }

LBStatus* LAZolvaneSchParser::close(LBStatus* status) { return status; }

namespace {

// What the records of the handed-out kinds are built from, kept side by side: a node's words
// and texts without its link (a dot's t words are not carried).
struct WireCopy {
  binword_t w[8];
};
struct ArcCopy {
  binword_t w[8];
};
struct NoteCopy {
  const char* text;
  binword_t w[9];
  binword_t soe;
  uint8_t textlen;
};
struct DotCopy {
  const char* name;
  binword_t w[3];
};
// A component's and a property's node as the records read it (a property's w1 and w2 are not
// carried), kept for later passes once the chains are freed.
struct CompCopy {
  explicit CompCopy(const bincomp_s& n)
      : name(n.name), version(n.version), nondPin(n.nondPin), soe(n.soe), namelen(n.namelen) {
    std::memcpy(w, n.w, sizeof w);
  }
  const char* name;
  binword_t w[6];
  binword_t version, nondPin, soe;
  uint8_t namelen;
};
struct PropCopy {
  explicit PropCopy(const binprop_s& n)
      : name(n.name), value(n.value), w0(n.w[0]), namelen(n.namelen), valuelen(n.valuelen) {
    std::memcpy(w3, n.w + 3, sizeof w3);
    std::memcpy(p, n.p, sizeof p);
  }
  const char* name;
  const char* value;
  binword_t w0;
  binword_t w3[6];
  binword_t p[7];
  uint8_t namelen, valuelen;
};

WireCopy copyOf(const binwire_s& n) {
  WireCopy c;
  std::memcpy(c.w, n.w, sizeof c.w);
  return c;
}
ArcCopy copyOf(const binarc_s& n) {
  ArcCopy c;
  std::memcpy(c.w, n.w, sizeof c.w);
  return c;
}
NoteCopy copyOf(const binnote_s& n) {
  NoteCopy c;
  c.text = n.text;
  std::memcpy(c.w, n.w, sizeof c.w);
  c.soe = n.soe;
  c.textlen = n.textlen;
  return c;
}
DotCopy copyOf(const binconn_s& n) {
  DotCopy c;
  c.name = n.name;
  std::memcpy(c.w, n.w, sizeof c.w);
  return c;
}

// The node again, for the fill functions.
binwire_s nodeOf(const WireCopy& c) {
  binwire_s n{};
  std::memcpy(n.w, c.w, sizeof n.w);
  return n;
}
binarc_s nodeOf(const ArcCopy& c) {
  binarc_s n{};
  std::memcpy(n.w, c.w, sizeof n.w);
  return n;
}
binnote_s nodeOf(const NoteCopy& c) {
  binnote_s n{};
  std::memcpy(n.w, c.w, sizeof n.w);
  n.text = c.text;
  n.soe = c.soe;
  n.textlen = c.textlen;
  return n;
}
bincomp_s nodeOf(const CompCopy& c) {
  bincomp_s n{};
  std::memcpy(n.w, c.w, sizeof n.w);
  n.name = c.name;
  n.version = c.version;
  n.nondPin = c.nondPin;
  n.soe = c.soe;
  n.namelen = c.namelen;
  return n;
}
binprop_s nodeOf(const PropCopy& c) {
  binprop_s n{};
  n.w[0] = c.w0;
  std::memcpy(n.w + 3, c.w3, sizeof c.w3);
  std::memcpy(n.p, c.p, sizeof n.p);
  n.name = c.name;
  n.value = c.value;
  n.namelen = c.namelen;
  n.valuelen = c.valuelen;
  return n;
}
binconn_s nodeOf(const DotCopy& c) {
  binconn_s n{};
  std::memcpy(n.w, c.w, sizeof n.w);
  n.name = c.name;
  return n;
}

}  // namespace

struct LAZolvaneSchParser::PageNodes {
  // Copies of the nodes (see above), side by side: handed out later, they are read from here and
  // not from the page's memory a second time.
  LAZolvaneSchRecordStore<WireCopy> wires;
  LAZolvaneSchRecordStore<ArcCopy> arcs;
  LAZolvaneSchRecordStore<NoteCopy> notes;
  LAZolvaneSchRecordStore<DotCopy> dots;
  // With keep, the walk also copies the component and property nodes, so that later passes
  // need no chains.
  bool keep = false;
  LAZolvaneSchRecordStore<CompCopy> comps;
  LAZolvaneSchRecordStore<PropCopy> props;
  // This pass's components' positions, in list order.
  std::vector<uint32_t> componentKeys;
  // This pass's PATH properties owned by a body (step 4) and page-border marks (step 5), in
  // list order: no hook can reach those records before the steps that read them.
  struct PathProp {
    uint32_t key;
    uint8_t valueLength;
    const char* value;
  };
  std::vector<PathProp> paths;
  std::vector<size_t> borders;
};

LBStatus* LAZolvaneSchParser::read(LBStatus* status) {
  if (reader == nullptr || !reader->isReadBinarySuccess()) {
    status->setFailure();
    return status;
  }
  // The records of steps 2 and 3 are made before step 1's hooks run: no hook can reach them
  // before step 4, so the hooks see the pass as the nine steps in order.
  const bool firstPass = !readBefore;
  readBefore = true;
  const size_t earlier = propertyList.size();
  // One kind per earlier record (a pass that ran out of memory may have left one without it;
  // they are all taken again below).
  propertyKinds.resize(earlier);
  std::unique_ptr<PageNodes> gathered;
  if (keptNodes == nullptr) {
    gathered = std::make_unique<PageNodes>();
    gathered->keep = firstPass && freeChainsAfterFirstPass && reader->mayReleaseChains();
    gatherPage(*gathered);
    // Every later pass reads the copies: the chains can go before the first hook runs.
    if (gathered->keep && reader->releaseChains()) keptNodes = std::move(gathered);
  } else {
    gatherKept(*keptNodes);
  }
  const PageNodes& nodes = gathered != nullptr ? *gathered : *keptNodes;
  readWires(status, nodes);
  indexComponents(nodes, firstPass);
  // The properties of an earlier pass went to processProperty since their kinds were taken,
  // and a hook may have changed them: their kinds are taken again.
  for (size_t i = 0; i < earlier; ++i) propertyKinds[i] = kindOf(&propertyList[i]);
  readPathProps(status, nodes, firstPass);
  readCommentProps(status, nodes, firstPass);
  readArcs(status, nodes);
  readNotes(status, nodes);
  readDots(status, nodes);
  readOtherProps(status);
  if (firstPass && keptNodes != nullptr) {  // what only the first pass reads
    std::vector<uint32_t>().swap(keptNodes->componentKeys);
    std::vector<PageNodes::PathProp>().swap(keptNodes->paths);
    std::vector<size_t>().swap(keptNodes->borders);
  }
  return status;
}

void LAZolvaneSchParser::processWire(zolvane_inwire_s*) {}
void LAZolvaneSchParser::processWireSignalProp(LBString, LBString) {}
void LAZolvaneSchParser::processArc(zolvane_inarc_s*) {}
void LAZolvaneSchParser::processComponent(zolvane_incomp_s*, LBString) {}
void LAZolvaneSchParser::processNote(zolvane_innote_s*) {}
void LAZolvaneSchParser::processProperty(zolvane_inprop_s*) {}
void LAZolvaneSchParser::processDot(zolvane_inconn_s*) {}

uint8_t LAZolvaneSchParser::kindOf(const zolvane_inprop_s* p) {
  return kindOf(p->name.c_str(), p->value.c_str(), p->owner);
}

uint8_t LAZolvaneSchParser::kindOf(const char* name, const char* value, int owner) {
  static_assert(kBodyOwned == kBodyBit && kPathName == kPathBit && kPageBorderMark == kBorderBit,
                "the kind bits");
  return kindBits(name, value, owner);
}

namespace {

// The load's memory is a few large blocks, each filled in file order. A chain steps down
// within a block; a step up, or down by more than any record's distance in one block, is a
// step into another block.
template <typename Node>
bool newBlock(const Node* from, const Node* to) {
  constexpr uintptr_t kFar = 64 * 1024;
  const uintptr_t a = reinterpret_cast<uintptr_t>(from);
  const uintptr_t b = reinterpret_cast<uintptr_t>(to);
  return to != nullptr && (b > a || a - b > kFar);
}

// Where a chain's walk stands: its next node, and how many blocks it has stepped into.
template <typename Node>
struct Cursor {
  const Node* node;
  unsigned blocks = 0;
  // Steps on, counting a step into another block.
  void step() {
    const Node* next = node->next;
    if (newBlock(node, next)) ++blocks;
    node = next;
  }
  // True while this chain's next node comes before `lead` in the walk down the blocks.
  bool before(const Cursor<binprop_s>& lead) const {
    return node != nullptr &&
           (blocks < lead.blocks ||
            (blocks == lead.blocks &&
             reinterpret_cast<uintptr_t>(node) > reinterpret_cast<uintptr_t>(lead.node)));
  }
};

}  // namespace

// A chain's nodes lie where the load put them, rarely in the caches on a large page, and each
// is found only through the one before it. The load puts the records one after the other in
// file order and heads every chain with the last, so each chain runs down through the same
// memory. Walked one after the other, or side by side at fixed paces, the chains are apart in
// memory and wait for it at every node. Here the properties, most of the records, lead, and
// every other chain follows to the place they have reached: the walk goes through the page's
// memory once, in one direction, and the lines it loads serve all kinds. (The order within
// each chain is the same whatever the pace: a page laid out otherwise is only slower.)
void LAZolvaneSchParser::gatherPage(PageNodes& nodes) {
  const binset_s& set = recordSet();
  Cursor<binwire_s> wire{set.wires};
  Cursor<bincomp_s> comp{set.comps};
  Cursor<binprop_s> prop{set.props};
  Cursor<binarc_s> arc{set.arcs};
  Cursor<binnote_s> note{set.notes};
  Cursor<binconn_s> dot{set.conns};
  const bool keep = nodes.keep;
  LAZolvaneSchRecordStore<CompCopy>& keptComps = nodes.comps;
  LAZolvaneSchRecordStore<PropCopy>& keptProps = nodes.props;
  auto takeComp = [&] {
    const bincomp_s& n = *comp.node;
    componentList.add(LAZolvaneSchDatatype::Filled{}, [&n](Comp& r) { lazolvanefill::comp(n, r); });
    nodes.componentKeys.push_back(
        positionKey(lazolvanefill::word(n.w[1]), lazolvanefill::word(n.w[2])));
    if (keep) keptComps.add(n);
    comp.step();
  };
  auto takeProp = [&] {
    const binprop_s& n = *prop.node;
    propertyList.add(LAZolvaneSchDatatype::Filled{}, [&n](Prop& r) { lazolvanefill::prop(n, r); });
    const uint8_t kind = kindBits(n.name, n.value, lazolvanefill::word(n.p[1]));
    propertyKinds.push_back(kind);
    const uint32_t key = positionKey(lazolvanefill::word(n.p[2]), lazolvanefill::word(n.p[3]));
    if ((kind & (kBodyOwned | kPathName)) == (kBodyOwned | kPathName))
      nodes.paths.push_back(PageNodes::PathProp{key, n.valuelen, n.value});
    if ((kind & kPageBorderMark) != 0) nodes.borders.push_back(propertyList.size() - 1);
    if (keep) keptProps.add(n);
    prop.step();
  };
  auto gather = [](auto& cursor, auto& list) {
    *list.add() = copyOf(*cursor.node);
    cursor.step();
  };
  while (prop.node != nullptr) {
    for (int k = 0; k < 4 && prop.node != nullptr; ++k) takeProp();
    while (wire.before(prop)) gather(wire, nodes.wires);
    while (comp.before(prop)) takeComp();
    while (arc.before(prop)) gather(arc, nodes.arcs);
    while (note.before(prop)) gather(note, nodes.notes);
    while (dot.before(prop)) gather(dot, nodes.dots);
  }
  // The rest side by side.
  while (wire.node != nullptr || comp.node != nullptr || arc.node != nullptr ||
         note.node != nullptr || dot.node != nullptr) {
    if (wire.node != nullptr) gather(wire, nodes.wires);
    if (comp.node != nullptr) takeComp();
    if (arc.node != nullptr) gather(arc, nodes.arcs);
    if (note.node != nullptr) gather(note, nodes.notes);
    if (dot.node != nullptr) gather(dot, nodes.dots);
  }
}

void LAZolvaneSchParser::gatherKept(const PageNodes& kept) {
  kept.comps.each(0, [&](const CompCopy& c, size_t) {
    const bincomp_s n = nodeOf(c);
    componentList.add(LAZolvaneSchDatatype::Filled{}, [&n](Comp& r) { lazolvanefill::comp(n, r); });
  });
  kept.props.each(0, [&](const PropCopy& c, size_t) {
    const binprop_s n = nodeOf(c);
    propertyList.add(LAZolvaneSchDatatype::Filled{}, [&n](Prop& r) { lazolvanefill::prop(n, r); });
    propertyKinds.push_back(kindBits(n.name, n.value, lazolvanefill::word(n.p[1])));
  });
}

namespace {

// Hands every node's record to the hook, each built in place and gone when the hook returns
// (also when it throws).
template <typename Record, typename Copy, typename Fill, typename Hook>
void handOut(const LAZolvaneSchRecordStore<Copy>& copies, Fill fill, Hook hook) {
  copies.each(0, [&](const Copy& copy, size_t) {
    Record record{};
    fill(nodeOf(copy), record);
    hook(&record);
  });
}

}  // namespace

LBStatus* LAZolvaneSchParser::readWires(LBStatus* status, const PageNodes& nodes) {
  handOut<zolvane_inwire_s>(
      nodes.wires, [](const auto& n, auto& r) { lazolvanefill::wire(n, r); },
      [this](zolvane_inwire_s* r) { processWire(r); });
  return status;
}

LBStatus* LAZolvaneSchParser::readArcs(LBStatus* status, const PageNodes& nodes) {
  handOut<zolvane_inarc_s>(
      nodes.arcs, [](const auto& n, auto& r) { lazolvanefill::arc(n, r); },
      [this](zolvane_inarc_s* r) { processArc(r); });
  return status;
}

LBStatus* LAZolvaneSchParser::readNotes(LBStatus* status, const PageNodes& nodes) {
  handOut<zolvane_innote_s>(
      nodes.notes, [](const auto& n, auto& r) { lazolvanefill::note(n, r); },
      [this](zolvane_innote_s* r) { processNote(r); });
  return status;
}

LBStatus* LAZolvaneSchParser::readDots(LBStatus* status, const PageNodes& nodes) {
  handOut<zolvane_inconn_s>(
      nodes.dots, [](const auto& n, auto& r) { lazolvanefill::conn(n, r); },
      [this](zolvane_inconn_s* r) { processDot(r); });
  return status;
}

namespace {

constexpr size_t kLookAhead = 8;

// The component stored under key in slots whose probes start at `at`, or null.
template <typename Slot>
LAZolvaneSchDatatype::zolvane_incomp_s* probe(const std::vector<Slot>& slots, uint32_t key,
                                              size_t at) {
  const size_t mask = slots.size() - 1;
  while (slots[at].component != nullptr) {
    if (slots[at].key == key) return slots[at].component;
    at = (at + 1) & mask;
  }
  return nullptr;
}

inline void prefetchWrite(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p, 1);
#else
  (void)p;
#endif
}

// The home slots of keys 0, 1, 2, ... in turn, each slot asked for kLookAhead keys before it
// is needed; homeOf(i) gives key i's home.
template <typename HomeOf>
class HomesAhead {
 public:
  template <typename Slots>
  HomesAhead(size_t n, HomeOf homeOf, const Slots& slots)
      : n_(n), homeOf_(homeOf), slots_(slots.data()), slotBytes_(sizeof(slots[0])) {
    for (size_t i = 0; i < kLookAhead && i < n_; ++i) ask(i);
  }
  // The next key's home.
  size_t next() {
    const size_t home = ring_[at_ % kLookAhead];
    if (at_ + kLookAhead < n_) ask(at_ + kLookAhead);
    ++at_;
    return home;
  }

 private:
  void ask(size_t i) {
    ring_[i % kLookAhead] = homeOf_(i);
    prefetchWrite(static_cast<const unsigned char*>(slots_) + ring_[i % kLookAhead] * slotBytes_);
  }
  size_t n_;
  HomeOf homeOf_;
  const void* slots_;
  size_t slotBytes_;
  size_t ring_[kLookAhead] = {};
  size_t at_ = 0;
};

}  // namespace

void LAZolvaneSchParser::indexComponents(const PageNodes& nodes, bool firstPass) {
  const size_t n = componentList.size();
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  positionSlots.assign(slots, PositionSlot{0, nullptr});
  positionShift = 64;
  for (size_t k = slots; k > 1; k >>= 1) positionShift--;
  const size_t mask = slots - 1;
  auto home = [this](uint32_t key) {
    return static_cast<size_t>(LBKeyedTextHash::ofValue(key) >> positionShift);
  };
  auto insert = [&](uint32_t key, size_t at, Comp* c) {
    while (positionSlots[at].component != nullptr) {
      if (positionSlots[at].key == key) return;  // the first at a position keeps it
      at = (at + 1) & mask;
    }
    positionSlots[at] = PositionSlot{key, c};
  };
  if (firstPass) {
    // The positions were taken from the nodes: the records are not read again. The slots are
    // asked for a few components ahead.
    const std::vector<uint32_t>& keys = nodes.componentKeys;
    HomesAhead homes(
        keys.size(), [&](size_t i) { return home(keys[i]); }, positionSlots);
    componentList.each(0, [&](Comp& c, size_t i) { insert(keys[i], homes.next(), &c); });
    return;
  }
  componentList.each(0, [&](Comp& c, size_t) {
    const uint32_t key = positionKey(c.x, c.y);
    insert(key, home(key), &c);
  });
}

LAZolvaneSchParser::zolvane_incomp_s* LAZolvaneSchParser::findComponent(uint32_t key) const {
  if (positionSlots.empty()) return nullptr;
  return probe(positionSlots, key,
               static_cast<size_t>(LBKeyedTextHash::ofValue(key) >> positionShift));
}

LAZolvaneSchParser::zolvane_incomp_s* LAZolvaneSchParser::findComponent(int x, int y) const {
  return findComponent(positionKey(x, y));
}

// Steps 4, 5 and 9 decide by the kinds taken in step 3 (records that hooks cannot have changed
// since: no hook is given a property before step 9, and step 9 tests each before its call), so
// they touch only the records they hand on. In the first pass, steps 4 and 5 take what they
// need from what the walk gathered: the records they read are the ones no hook can reach.
LBStatus* LAZolvaneSchParser::readPathProps(LBStatus* status, const PageNodes& nodes,
                                            bool firstPass) {
  if (firstPass) {
    const std::vector<PageNodes::PathProp>& paths = nodes.paths;
    const size_t n = paths.size();
    if (n == 0 || positionSlots.empty()) return status;
    HomesAhead homes(
        n,
        [&](size_t i) {
          return static_cast<size_t>(LBKeyedTextHash::ofValue(paths[i].key) >> positionShift);
        },
        positionSlots);
    for (size_t i = 0; i < n; ++i) {
      if (Comp* c = probe(positionSlots, paths[i].key, homes.next())) {
        LBString value;
        value.share(paths[i].value, paths[i].valueLength);  // the text the record's value shares
        processComponent(c, std::move(value));
      }
    }
    return status;
  }
  propertyList.each(0, [&](Prop& p, size_t i) {
    if ((propertyKinds[i] & (kBodyOwned | kPathName)) != (kBodyOwned | kPathName)) return;
    if (Comp* c = findComponent(p.x1, p.y1)) processComponent(c, LBString(p.value));
  });
  return status;
}

LBStatus* LAZolvaneSchParser::readCommentProps(LBStatus* status, const PageNodes& nodes,
                                               bool firstPass) {
  // True when the property at i named the page border.
  auto border = [this](size_t i) {
    Prop* p = &propertyList[i];
    Comp* c = findComponent(p->x1, p->y1);
    if (c == nullptr || sameText(c->name, "supply_0") || sameText(c->name, "supply_1"))
      return false;
    processComponent(c, LBString("PAGE_BORDER"));
    return true;
  };
  if (firstPass) {
    for (size_t i : nodes.borders)
      if (border(i)) break;
    return status;
  }
  const size_t n = propertyList.size();
  for (size_t i = 0; i < n; ++i)
    if ((propertyKinds[i] & kPageBorderMark) != 0 && border(i)) break;
  return status;
}

LBStatus* LAZolvaneSchParser::readOtherProps(LBStatus* status) {
  const uint8_t* kinds = propertyKinds.data();
  propertyList.each(0, [&](Prop& p, size_t i) {
    if ((kinds[i] & kPathName) == 0) processProperty(&p);
  });
  return status;
}
