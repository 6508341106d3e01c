// lazolvaneschreader.cpp - page loading on construction, record walks and builders.
#include "schematic/lazolvaneschreader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reader/atom.h"

namespace {

inline int8_t lo(binword_t w) { return static_cast<int8_t>(w & 0xFF); }
inline int8_t hi(binword_t w) { return static_cast<int8_t>(w >> 8); }
inline int16_t word(binword_t w) { return static_cast<int16_t>(w); }

// The innermost load watch of this thread, or null.
thread_local LAZolvaneSchLoadWatch* currentWatch = nullptr;

}  // namespace

LAZolvaneSchLoadWatch::LAZolvaneSchLoadWatch(const binobserver_s* observer, void* context)
    : observer_(observer), context_(context), outer_(currentWatch) {
  currentWatch = this;
}

LAZolvaneSchLoadWatch::~LAZolvaneSchLoadWatch() { currentWatch = outer_; }

LAZolvaneSchReader::LAZolvaneSchReader() = default;

LAZolvaneSchReader::LAZolvaneSchReader(LBString path) : zone(zonecreate()), textEpoch(atomhold()) {
  if (std::strlen(path) > ZPB_MAX_PATH) {
    // Refused like a file that cannot be opened: one report, no page.
    emitbinmessage(path, std::strerror(ENAMETOOLONG));
    return;
  }
  const LAZolvaneSchLoadWatch* watch = currentWatch;
  page = watch != nullptr ? loadbinpagewatched(path, zone, watch->observer_, watch->context_)
                          : loadbinpage(path, zone);
}

LAZolvaneSchReader::~LAZolvaneSchReader() {
  zonedestroy(zone);
  atomrelease(textEpoch);  // last: the zone's nodes point at the page's texts
}

void LAZolvaneSchReader::newTextEpoch() { atomadvance(); }

std::size_t LAZolvaneSchReader::getTextCount() { return atomcount(); }

LBString* LAZolvaneSchReader::getClassName() const {
  static LBClassName name("LAZolvaneSchReader");
  return name.get();
}

bool LAZolvaneSchReader::isKindOf(const char* name) const {
  return lbNameIs(name, "LAZolvaneSchReader") || LBObject::isKindOf(name);
}

// The walks are the same for every kind: First starts at the head of the
// kind's chain in the first set, Next follows the link; a cursor on a node
// calls the builder through the virtual table.
#define ZPB_READER_WALK(Kind, Record, node, chain)                              \
  LAZolvaneSchReader::Record* LAZolvaneSchReader::getFirst##Kind(LBStatus* s) { \
    binset_s* set = firstSet();                                                 \
    node = set != nullptr ? set->chain : nullptr;                               \
    return node != nullptr ? get##Kind(s) : nullptr;                            \
  }                                                                             \
  LAZolvaneSchReader::Record* LAZolvaneSchReader::getNext##Kind(LBStatus* s) {  \
    if (node == nullptr) return nullptr;                                        \
    node = node->next;                                                          \
    return node != nullptr ? get##Kind(s) : nullptr;                            \
  }

ZPB_READER_WALK(InWire_s, zolvane_inwire_s, wireNode, wires)
ZPB_READER_WALK(InArc_s, zolvane_inarc_s, arcNode, arcs)
ZPB_READER_WALK(InComp_s, zolvane_incomp_s, compNode, comps)
ZPB_READER_WALK(InNote_s, zolvane_innote_s, noteNode, notes)
ZPB_READER_WALK(InProp_s, zolvane_inprop_s, propNode, props)
ZPB_READER_WALK(InConn_s, zolvane_inconn_s, connNode, conns)

#undef ZPB_READER_WALK

LAZolvaneSchReader::zolvane_inwire_s* LAZolvaneSchReader::getInWire_s(LBStatus*) {
  if (wireNode == nullptr) return nullptr;
  const binword_t* w = wireNode->w;
  auto* r = new zolvane_inwire_s;
  r->nUsed = lo(w[0]);
  r->head = hi(w[0]);
  r->x1 = word(w[1]);
  r->y1 = word(w[2]);
  r->x2 = word(w[3]);
  r->y2 = word(w[4]);
  r->lt = lo(w[5]);
  r->unUsed = hi(w[5]);
  r->pattern = word(w[6]);
  r->soe = word(w[7]);
  return inWire = r;
}

LAZolvaneSchReader::zolvane_inarc_s* LAZolvaneSchReader::getInArc_s(LBStatus*) {
  if (arcNode == nullptr) return nullptr;
  const binword_t* w = arcNode->w;
  auto* r = new zolvane_inarc_s();
  r->nUsed = lo(w[0]);
  r->head = hi(w[0]);
  r->x = word(w[1]);
  r->y = word(w[2]);
  r->radius = word(w[3]);
  r->start = word(w[4]);
  r->stop = word(w[5]);
  r->color = lo(w[6]);
  r->unUsed = hi(w[6]);
  r->soe = word(w[7]);
  return inArc = r;
}

LAZolvaneSchReader::zolvane_incomp_s* LAZolvaneSchReader::getInComp_s(LBStatus*) {
  if (compNode == nullptr) return nullptr;
  const binword_t* w = compNode->w;
  auto* r = new zolvane_incomp_s;
  r->nUsed = lo(w[0]);
  r->head = hi(w[0]);
  r->x = word(w[1]);
  r->y = word(w[2]);
  r->color = lo(w[3]);
  r->unUsed = hi(w[3]);
  r->angle = word(w[4]);
  r->spare = word(w[5]);
  r->name.share(compNode->name);
  r->version = word(compNode->version);
  r->nondPin = word(compNode->nondPin);
  r->pins = nullptr;  // pin coordinates are not handed on
  r->soe = word(compNode->soe);
  return inComp = r;
}

LAZolvaneSchReader::zolvane_innote_s* LAZolvaneSchReader::getInNote_s(LBStatus*) {
  if (noteNode == nullptr) return nullptr;
  const binword_t* w = noteNode->w;
  auto* r = new zolvane_innote_s;
  r->nUsed = lo(w[0]);
  r->head = hi(w[0]);
  r->x = word(w[1]);
  r->y = word(w[2]);
  r->color = lo(w[3]);
  r->unUsed = hi(w[3]);
  r->angle = word(w[4]);
  r->slant = word(w[5]);
  r->size = word(w[6]);
  r->oi = word(w[7]);
  r->justification = lo(w[8]);
  r->font = hi(w[8]);
  r->text.share(noteNode->text);
  r->soe = word(noteNode->soe);
  return inNote = r;
}

LAZolvaneSchReader::zolvane_inprop_s* LAZolvaneSchReader::getInProp_s(LBStatus*) {
  if (propNode == nullptr) return nullptr;
  const binword_t* w = propNode->w;
  const binword_t* p = propNode->p;
  auto* r = new zolvane_inprop_s;
  r->name.share(propNode->name);
  r->value.share(propNode->value);
  r->nUsed = lo(w[0]);
  r->head = hi(w[0]);
  r->color = lo(w[3]);  // w1 and w2 are not carried: x and y stay 0
  r->unUsed = hi(w[3]);
  r->angle = word(w[4]);
  r->slant = word(w[5]);
  r->size = word(w[6]);
  r->oi = word(w[7]);
  r->justification = lo(w[8]);
  r->font = hi(w[8]);
  r->nvvv = word(p[0]);
  r->owner = word(p[1]);
  r->x1 = word(p[2]);
  r->y1 = word(p[3]);
  r->x2 = word(p[4]);
  r->y2 = word(p[5]);
  r->soe = word(p[6]);
  return inProp = r;
}

LAZolvaneSchReader::zolvane_inconn_s* LAZolvaneSchReader::getInConn_s(LBStatus*) {
  if (connNode == nullptr) return nullptr;
  const binword_t* w = connNode->w;
  auto* r = new zolvane_inconn_s();  // t0 to t12 are not carried: their fields stay 0
  r->drawingNo = lo(w[0]);
  r->head = hi(w[0]);
  r->x = word(w[1]);
  r->y = word(w[2]);
  r->name = connNode->name;
  return inConn = r;
}
