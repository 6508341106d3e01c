// recordstage.cpp - the record contract alone: build, hand out, keep, destroy.
#include "bench/recordstage.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/lbstring.h"
#include "reader/binpage.h"
#include "reader/zone.h"
#include "schematic/lazolvaneschfill.h"
#include "schematic/lazolvaneschreader.h"
#include "schematic/lazolvaneschstore.h"

namespace zpbbench {
namespace {

using D = LAZolvaneSchDatatype;

// The hooks, called through the virtual table as a parser's are; each counts its calls.
class Hooks {
 public:
  virtual ~Hooks() = default;
  virtual void wire(D::zolvane_inwire_s*) { ++calls; }
  virtual void arc(D::zolvane_inarc_s*) { ++calls; }
  virtual void component(D::zolvane_incomp_s*, LBString) { ++calls; }
  virtual void note(D::zolvane_innote_s*) { ++calls; }
  virtual void property(D::zolvane_inprop_s*) { ++calls; }
  virtual void dot(D::zolvane_inconn_s*) { ++calls; }
  size_t calls = 0;
};

// Where a chain's walk stands: its next node, and how many of the load's blocks it has stepped
// into (a step up, or far down, is a step into another block).
template <typename Node>
struct ChainCursor {
  const Node* node;
  unsigned blocks = 0;
  void step() {
    const Node* next = node->next;
    const uintptr_t a = reinterpret_cast<uintptr_t>(node), b = reinterpret_cast<uintptr_t>(next);
    if (next != nullptr && (b > a || a - b > 64 * 1024)) ++blocks;
    node = next;
  }
  bool before(const ChainCursor<binprop_s>& lead) const {
    return node != nullptr &&
           (blocks < lead.blocks ||
            (blocks == lead.blocks &&
             reinterpret_cast<uintptr_t>(node) > reinterpret_cast<uintptr_t>(lead.node)));
  }
};

// Each node's record built in place from the node's copy, handed out and gone after its hook.
template <typename Record, typename Node, typename Fill, typename Hook>
void handOut(const LAZolvaneSchRecordStore<Node>& nodes, Fill fill, Hook hook) {
  nodes.each(0, [&](const Node& node, size_t) {
    Record record{};
    fill(node, record);
    hook(&record);
  });
}

}  // namespace

LoadedPage::LoadedPage(const std::string& path)
    : reader_(std::make_unique<LAZolvaneSchReader>(LBString(path.c_str()))) {
  if (!reader_->isReadBinarySuccess()) throw std::runtime_error(path + ": the page did not load");
}

LoadedPage::~LoadedPage() = default;

size_t recordContractStage(const LoadedPage& page) {
  Hooks own;
  Hooks* volatile laundered = &own;  // the calls stay virtual
  Hooks* hooks = laundered;
  const binset_s& set = *page.reader().getFirstRecordSet();
  LAZolvaneSchRecordStore<D::zolvane_incomp_s> components;
  LAZolvaneSchRecordStore<D::zolvane_inprop_s> properties;
  // The six chains walked in one sweep down the load's memory, the properties leading (as the
  // parser does): the kept records made, the others' nodes copied side by side.
  LAZolvaneSchRecordStore<binwire_s> wires;
  LAZolvaneSchRecordStore<binarc_s> arcs;
  LAZolvaneSchRecordStore<binnote_s> notes;
  LAZolvaneSchRecordStore<binconn_s> dots;
  ChainCursor<binwire_s> wire{set.wires};
  ChainCursor<bincomp_s> comp{set.comps};
  ChainCursor<binprop_s> prop{set.props};
  ChainCursor<binarc_s> arc{set.arcs};
  ChainCursor<binnote_s> note{set.notes};
  ChainCursor<binconn_s> dot{set.conns};
  auto takeComp = [&] {
    lazolvanefill::comp(*comp.node, *components.add());
    comp.step();
  };
  auto gather = [](auto& cursor, auto& list) {
    *list.add() = *cursor.node;
    cursor.step();
  };
  while (prop.node != nullptr) {
    for (int k = 0; k < 4 && prop.node != nullptr; ++k) {
      lazolvanefill::prop(*prop.node, *properties.add());
      prop.step();
    }
    while (wire.before(prop)) gather(wire, wires);
    while (comp.before(prop)) takeComp();
    while (arc.before(prop)) gather(arc, arcs);
    while (note.before(prop)) gather(note, notes);
    while (dot.before(prop)) gather(dot, dots);
  }
  while (wire.node != nullptr || comp.node != nullptr || arc.node != nullptr ||
         note.node != nullptr || dot.node != nullptr) {
    if (wire.node != nullptr) gather(wire, wires);
    if (comp.node != nullptr) takeComp();
    if (arc.node != nullptr) gather(arc, arcs);
    if (note.node != nullptr) gather(note, notes);
    if (dot.node != nullptr) gather(dot, dots);
  }
  handOut<D::zolvane_inwire_s>(wires, lazolvanefill::wire,
                               [&](D::zolvane_inwire_s* r) { hooks->wire(r); });
  // One component call for each component (a PATH property names every one of the page's).
  components.each(0,
                  [&](D::zolvane_incomp_s& c, size_t) { hooks->component(&c, LBString(c.name)); });
  handOut<D::zolvane_inarc_s>(arcs, lazolvanefill::arc,
                              [&](D::zolvane_inarc_s* r) { hooks->arc(r); });
  handOut<D::zolvane_innote_s>(notes, lazolvanefill::note,
                               [&](D::zolvane_innote_s* r) { hooks->note(r); });
  handOut<D::zolvane_inconn_s>(dots, lazolvanefill::conn,
                               [&](D::zolvane_inconn_s* r) { hooks->dot(r); });
  properties.each(0, [&](D::zolvane_inprop_s& p, size_t) { hooks->property(&p); });
  return hooks->calls;
}

// ---- The read pass's contract floor (readFloorStage) ----
// Nothing here goes through schematic/: plain records, one arena, one table.
namespace {

// The records, field for field as a host reads them; texts are the interned texts.
struct FloorWire {
  int8_t nUsed, head;
  int16_t x1, y1, x2, y2;
  int8_t lt, unUsed;
  int16_t pattern, soe;
};
struct FloorArc {
  int8_t nUsed, head;
  int16_t x, y, radius, start, stop;
  int8_t color, unUsed;
  int16_t soe;
};
struct FloorComp {
  int8_t nUsed, head;
  int16_t x, y;
  int8_t color, unUsed;
  int16_t angle, spare, version, nondPin, soe;
  const char* name;
  int16_t* pins;
};
struct FloorNote {
  int8_t nUsed, head;
  int16_t x, y;
  int8_t color, unUsed;
  int16_t angle, slant, size, oi;
  int8_t justification, font;
  int16_t soe;
  const char* text;
};
struct FloorProp {
  int8_t nUsed, head;
  int16_t x, y;
  int8_t color, unUsed;
  int16_t angle, slant, size, oi;
  int8_t justification, font;
  int16_t nvvv, owner, x1, y1, x2, y2, soe;
  const char* name;
  const char* value;
};
struct FloorConn {
  int8_t drawingNo, head;
  int16_t x, y;
  const char* name;
  int16_t t[13];
};

class FloorHooks {
 public:
  virtual ~FloorHooks() = default;
  virtual void wire(FloorWire*) { ++calls; }
  virtual void arc(FloorArc*) { ++calls; }
  virtual void component(FloorComp*, const char*) { ++calls; }
  virtual void note(FloorNote*) { ++calls; }
  virtual void property(FloorProp*) { ++calls; }
  virtual void dot(FloorConn*) { ++calls; }
  size_t calls = 0;
};

// Records side by side in 1 MiB chunks, a pointer to one valid until the whole is freed.
// Freed chunks are kept for the next run, as the pool keeps its blocks.
template <typename T>
class Kept {
 public:
  static constexpr size_t kPer = (size_t{1} << 20) / sizeof(T);
  Kept() = default;
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ~Kept() {
    for (T* c : chunks_) spare().push_back(c);
  }
  T* add() {
    if (at_ == end_) {
      T* c;
      if (!spare().empty()) {
        c = spare().back();
        spare().pop_back();
      } else {
        c = static_cast<T*>(std::malloc(kPer * sizeof(T)));
        if (c == nullptr) throw std::bad_alloc();
      }
      chunks_.push_back(c);
      at_ = c;
      end_ = c + kPer;
    }
    return at_++;
  }
  size_t size() const {
    return chunks_.empty() ? 0 : (chunks_.size() - 1) * kPer + (kPer - (end_ - at_));
  }
  T& operator[](size_t i) const { return chunks_[i / kPer][i % kPer]; }

 private:
  static std::vector<T*>& spare() {
    static std::vector<T*> chunks;
    return chunks;
  }
  std::vector<T*> chunks_;
  T* at_ = nullptr;
  T* end_ = nullptr;
};

// Vectors whose room is kept from one run to the next (the benchmark runs on one thread).
template <typename T>
std::vector<T>& scratch() {
  static std::vector<T> v;
  v.clear();
  return v;
}

int16_t word(binword_t w) { return static_cast<int16_t>(w); }
int8_t lo(binword_t w) { return static_cast<int8_t>(w & 0xFF); }
int8_t hi(binword_t w) { return static_cast<int8_t>(w >> 8); }

// Equal to an upper-case text ignoring ASCII case; a null text is the empty one.
template <size_t N>
bool isUpper(const char* s, const char (&upper)[N]) {
  if (s == nullptr) s = "";
  for (size_t i = 0; i < N; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c != static_cast<unsigned char>(upper[i])) return false;
  }
  return true;
}

uint32_t floorKey(int16_t x, int16_t y) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16) | static_cast<uint16_t>(y);
}

struct PositionSlot {
  uint32_t key;
  FloorComp* comp;
};

// Position -> first component at it, open addressing, linear probes (its room kept for the
// next run).
class PositionTable {
 public:
  explicit PositionTable(size_t n) : slots_(scratch<PositionSlot>()) {
    size_t cap = 16;
    while (cap < 2 * n) cap *= 2;
    mask_ = cap - 1;
    slots_.assign(cap, PositionSlot{0, nullptr});
  }
  void insert(uint32_t key, FloorComp* c) {
    for (size_t i = hash(key);; i = (i + 1) & mask_) {
      if (slots_[i].comp == nullptr) {
        slots_[i] = PositionSlot{key, c};
        return;
      }
      if (slots_[i].key == key) return;  // the first keeps the place
    }
  }
  FloorComp* find(uint32_t key) const {
    for (size_t i = hash(key);; i = (i + 1) & mask_) {
      if (slots_[i].comp == nullptr) return nullptr;
      if (slots_[i].key == key) return slots_[i].comp;
    }
  }

 private:
  size_t hash(uint32_t key) const {
    return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  size_t mask_;
  std::vector<PositionSlot>& slots_;
};

}  // namespace

size_t readFloorStage(const std::string& path) {
  zone_s* zone = zonecreate();
  const binpage_s* page = loadbinpage(path.c_str(), zone);
  if (page == nullptr) {
    zonedestroy(zone);
    throw std::runtime_error(path + ": the page did not load");
  }
  FloorHooks own;
  FloorHooks* volatile laundered = &own;
  FloorHooks* hooks = laundered;
  size_t calls = 0;
  {
    const binset_s& set = *page->sets[0];
    Kept<FloorComp> comps;
    Kept<FloorProp> props;
    // Per property: bit 0 named PATH and owned by a body, bit 1 named PATH, bit 2 the page
    // border's mark.
    std::vector<uint8_t>& kinds = scratch<uint8_t>();
    // Copies of the handed-out kinds' nodes, read side by side when their hooks come.
    std::vector<binwire_s>& wires = scratch<binwire_s>();
    std::vector<binarc_s>& arcs = scratch<binarc_s>();
    std::vector<binnote_s>& notes = scratch<binnote_s>();
    std::vector<binconn_s>& dots = scratch<binconn_s>();
    // The chains walked through the load's memory in one sweep: the properties lead, the
    // others follow to where they are (the walk the parser takes, the fastest known here).
    ChainCursor<binwire_s> wire{set.wires};
    ChainCursor<bincomp_s> comp{set.comps};
    ChainCursor<binprop_s> prop{set.props};
    ChainCursor<binarc_s> arc{set.arcs};
    ChainCursor<binnote_s> note{set.notes};
    ChainCursor<binconn_s> dot{set.conns};
    auto takeComp = [&] {
      const bincomp_s& n = *comp.node;
      const binword_t* w = n.w;
      *comps.add() = FloorComp{
          lo(w[0]),   hi(w[0]),        word(w[1]),      word(w[2]),  lo(w[3]), hi(w[3]), word(w[4]),
          word(w[5]), word(n.version), word(n.nondPin), word(n.soe), n.name,   nullptr};
      comp.step();
    };
    auto takeProp = [&] {
      const binprop_s& n = *prop.node;
      const binword_t* w = n.w;
      const binword_t* q = n.p;
      FloorProp* r = props.add();
      *r = FloorProp{lo(w[0]),   hi(w[0]),   0,          0,          lo(w[3]),   hi(w[3]),
                     word(w[4]), word(w[5]), word(w[6]), word(w[7]), lo(w[8]),   hi(w[8]),
                     word(q[0]), word(q[1]), word(q[2]), word(q[3]), word(q[4]), word(q[5]),
                     word(q[6]), n.name,     n.value};
      const bool body = r->owner == 0;
      const bool named = isUpper(r->name, "PATH");
      kinds.push_back(static_cast<uint8_t>(
          (body && named ? 1 : 0) | (named ? 2 : 0) |
          (body && isUpper(r->name, "COMMENT_BODY") && isUpper(r->value, "TRUE") ? 4 : 0)));
      prop.step();
    };
    auto gather = [](auto& cursor, auto& list) {
      list.push_back(*cursor.node);
      cursor.step();
    };
    while (prop.node != nullptr) {
      for (int k = 0; k < 4 && prop.node != nullptr; ++k) takeProp();
      while (wire.before(prop)) gather(wire, wires);
      while (comp.before(prop)) takeComp();
      while (arc.before(prop)) gather(arc, arcs);
      while (note.before(prop)) gather(note, notes);
      while (dot.before(prop)) gather(dot, dots);
    }
    while (wire.node != nullptr || comp.node != nullptr || arc.node != nullptr ||
           note.node != nullptr || dot.node != nullptr) {
      if (wire.node != nullptr) gather(wire, wires);
      if (comp.node != nullptr) takeComp();
      if (arc.node != nullptr) gather(arc, arcs);
      if (note.node != nullptr) gather(note, notes);
      if (dot.node != nullptr) gather(dot, dots);
    }
    for (const binwire_s& n : wires) {
      const binword_t* w = n.w;
      FloorWire r{lo(w[0]),   hi(w[0]), word(w[1]), word(w[2]), word(w[3]),
                  word(w[4]), lo(w[5]), hi(w[5]),   word(w[6]), word(w[7])};
      hooks->wire(&r);
    }
    PositionTable at(comps.size());
    for (size_t i = 0; i < comps.size(); ++i)
      at.insert(floorKey(comps[i].x, comps[i].y), &comps[i]);
    for (size_t i = 0; i < props.size(); ++i) {
      if ((kinds[i] & 1) == 0) continue;
      if (FloorComp* c = at.find(floorKey(props[i].x1, props[i].y1)))
        hooks->component(c, props[i].value != nullptr ? props[i].value : "");
    }
    for (size_t i = 0; i < props.size(); ++i) {
      if ((kinds[i] & 4) == 0) continue;
      FloorComp* c = at.find(floorKey(props[i].x1, props[i].y1));
      if (c == nullptr) continue;
      if (isUpper(c->name, "SUPPLY_0") || isUpper(c->name, "SUPPLY_1")) continue;
      hooks->component(c, "PAGE_BORDER");
      break;
    }
    for (const binarc_s& n : arcs) {
      const binword_t* w = n.w;
      FloorArc r{lo(w[0]),   hi(w[0]),   word(w[1]), word(w[2]), word(w[3]),
                 word(w[4]), word(w[5]), lo(w[6]),   hi(w[6]),   word(w[7])};
      hooks->arc(&r);
    }
    for (const binnote_s& n : notes) {
      const binword_t* w = n.w;
      FloorNote r{lo(w[0]),   hi(w[0]),   word(w[1]), word(w[2]), lo(w[3]), hi(w[3]),    word(w[4]),
                  word(w[5]), word(w[6]), word(w[7]), lo(w[8]),   hi(w[8]), word(n.soe), n.text};
      hooks->note(&r);
    }
    for (const binconn_s& n : dots) {
      const binword_t* w = n.w;
      FloorConn r{lo(w[0]), hi(w[0]), word(w[1]), word(w[2]), n.name, {}};
      hooks->dot(&r);
    }
    for (size_t i = 0; i < props.size(); ++i)
      if ((kinds[i] & 2) == 0) hooks->property(&props[i]);
    calls = hooks->calls;
  }  // the records and the table freed whole: plain records own nothing
  zonedestroy(zone);
  return calls;
}

}  // namespace zpbbench
