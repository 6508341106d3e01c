// lazolvaneschreader.cpp - page loading on construction, record walks and builders.
#include "schematic/lazolvaneschreader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "reader/atom.h"
#include "schematic/lazolvaneschfill.h"

namespace {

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
  loadWatched = watch != nullptr;
  page = watch != nullptr ? loadbinpagewatched(path, zone, watch->observer_, watch->context_)
                          : loadbinpage(path, zone);
}

LAZolvaneSchReader::~LAZolvaneSchReader() {
  zonedestroy(zone);
  atomrelease(textEpoch);  // last: the zone's nodes point at the page's texts
}

bool LAZolvaneSchReader::releaseChains() {
  if (page == nullptr || loadWatched) return false;
  zonedestroy(zone);
  zone = nullptr;
  page = nullptr;
  chainsReleased = true;
  wireNode = nullptr;
  arcNode = nullptr;
  compNode = nullptr;
  noteNode = nullptr;
  propNode = nullptr;
  connNode = nullptr;
  return true;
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

// Each builder makes a new record (value-initialised) and fills it from the node under its
// cursor.
#define ZPB_READER_BUILD(Kind, Record, node, fill, latest)               \
  LAZolvaneSchReader::Record* LAZolvaneSchReader::get##Kind(LBStatus*) { \
    if (node == nullptr) return nullptr;                                 \
    auto* r = new Record();                                              \
    lazolvanefill::fill(*node, *r);                                      \
    return latest = r;                                                   \
  }

ZPB_READER_BUILD(InWire_s, zolvane_inwire_s, wireNode, wire, inWire)
ZPB_READER_BUILD(InArc_s, zolvane_inarc_s, arcNode, arc, inArc)
ZPB_READER_BUILD(InComp_s, zolvane_incomp_s, compNode, comp, inComp)
ZPB_READER_BUILD(InNote_s, zolvane_innote_s, noteNode, note, inNote)
ZPB_READER_BUILD(InProp_s, zolvane_inprop_s, propNode, prop, inProp)
ZPB_READER_BUILD(InConn_s, zolvane_inconn_s, connNode, conn, inConn)

#undef ZPB_READER_BUILD
