// lazolvaneschparser.cpp - the nine-step read pass over one page.
#include "schematic/lazolvaneschparser.h"

#include <cstddef>
#include <vector>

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

}  // namespace

LAZolvaneSchParser::LAZolvaneSchParser() = default;

LAZolvaneSchParser::LAZolvaneSchParser(LBString pathText) : LAZolvaneSchParser() {
  if (pathText.isEmpty(false)) return;
  reader = new LAZolvaneSchReader(LBString(pathText));
  path = pathText;
}

LAZolvaneSchParser::~LAZolvaneSchParser() {
  componentList.clear();
  propertyList.clear();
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

struct LAZolvaneSchParser::PageNodes {
  std::vector<const binwire_s*> wires;
  std::vector<const binarc_s*> arcs;
  std::vector<const binnote_s*> notes;
  std::vector<const binconn_s*> dots;
};

LBStatus* LAZolvaneSchParser::read(LBStatus* status) {
  if (reader == nullptr || !reader->isReadBinarySuccess()) {
    status->setFailure();
    return status;
  }
  // The records of steps 2 and 3 are made before step 1's hooks run: no hook can reach them
  // before step 4, so the hooks see the pass as the nine steps in order.
  const size_t earlier = propertyList.size();
  PageNodes nodes;
  gatherPage(nodes);
  readWires(status, nodes);
  indexComponents();
  // The properties of an earlier pass went to processProperty since their kinds were taken,
  // and a hook may have changed them: their kinds are taken again.
  for (size_t i = 0; i < earlier; ++i) propertyKinds[i] = kindOf(&propertyList[i]);
  readPathProps(status);
  readCommentProps(status);
  readArcs(status, nodes);
  readNotes(status, nodes);
  readDots(status, nodes);
  readOtherProps(status);
  return status;
}

void LAZolvaneSchParser::processWire(zolvane_inwire_s*) {}
void LAZolvaneSchParser::processWireSignalProp(LBString, LBString) {}
void LAZolvaneSchParser::processArc(zolvane_inarc_s*) {}
void LAZolvaneSchParser::processComponent(zolvane_incomp_s*, LBString) {}
void LAZolvaneSchParser::processNote(zolvane_innote_s*) {}
void LAZolvaneSchParser::processProperty(zolvane_inprop_s*) {}
void LAZolvaneSchParser::processDot(zolvane_inconn_s*) {}

// A chain's nodes lie where the load put them, rarely in the caches on a large page, and each
// is found only through the one before it: walked one after the other, the chains wait for
// memory at every node. Walked side by side, their waits overlap. The properties, most of
// the records, advance four nodes a round.
void LAZolvaneSchParser::gatherPage(PageNodes& nodes) {
  const binset_s& set = recordSet();
  const binwire_s* wire = set.wires;
  const bincomp_s* comp = set.comps;
  const binprop_s* prop = set.props;
  const binarc_s* arc = set.arcs;
  const binnote_s* note = set.notes;
  const binconn_s* dot = set.conns;
  while (wire != nullptr || comp != nullptr || prop != nullptr || arc != nullptr ||
         note != nullptr || dot != nullptr) {
    if (wire != nullptr) {
      nodes.wires.push_back(wire);
      wire = wire->next;
    }
    if (comp != nullptr) {
      lazolvanefill::comp(*comp, *componentList.add());
      comp = comp->next;
    }
    for (int k = 0; k < 4 && prop != nullptr; ++k, prop = prop->next) {
      lazolvanefill::prop(*prop, *propertyList.add());
      propertyKinds.push_back(kindOf(prop->name, prop->value, lazolvanefill::word(prop->p[1])));
    }
    if (arc != nullptr) {
      nodes.arcs.push_back(arc);
      arc = arc->next;
    }
    if (note != nullptr) {
      nodes.notes.push_back(note);
      note = note->next;
    }
    if (dot != nullptr) {
      nodes.dots.push_back(dot);
      dot = dot->next;
    }
  }
}

namespace {

// Hands every node's record to the hook, each built in place and gone when the hook returns
// (also when it throws). The node a few places on is asked for ahead: its address is known.
template <typename Record, typename Node, typename Fill, typename Hook>
void handOut(const std::vector<const Node*>& nodes, Fill fill, Hook hook) {
  constexpr size_t kAhead = 16;
  const size_t n = nodes.size();
  for (size_t i = 0; i < n; ++i) {
#if defined(__GNUC__) || defined(__clang__)
    if (i + kAhead < n) __builtin_prefetch(nodes[i + kAhead]);
#endif
    Record record{};
    fill(*nodes[i], record);
    hook(&record);
  }
}

}  // namespace

LBStatus* LAZolvaneSchParser::readWires(LBStatus* status, const PageNodes& nodes) {
  handOut<zolvane_inwire_s>(nodes.wires, lazolvanefill::wire,
                            [this](zolvane_inwire_s* r) { processWire(r); });
  return status;
}

LBStatus* LAZolvaneSchParser::readArcs(LBStatus* status, const PageNodes& nodes) {
  handOut<zolvane_inarc_s>(nodes.arcs, lazolvanefill::arc,
                           [this](zolvane_inarc_s* r) { processArc(r); });
  return status;
}

LBStatus* LAZolvaneSchParser::readNotes(LBStatus* status, const PageNodes& nodes) {
  handOut<zolvane_innote_s>(nodes.notes, lazolvanefill::note,
                            [this](zolvane_innote_s* r) { processNote(r); });
  return status;
}

LBStatus* LAZolvaneSchParser::readDots(LBStatus* status, const PageNodes& nodes) {
  handOut<zolvane_inconn_s>(nodes.dots, lazolvanefill::conn,
                            [this](zolvane_inconn_s* r) { processDot(r); });
  return status;
}

uint8_t LAZolvaneSchParser::kindOf(const zolvane_inprop_s* p) {
  return kindOf(p->name.c_str(), p->value.c_str(), p->owner);
}

uint8_t LAZolvaneSchParser::kindOf(const char* name, const char* value, int owner) {
  if (name == nullptr) name = "";  // as an LBString reads a null text
  if (value == nullptr) value = "";
  uint8_t kind = 0;
  if (owner == 0) kind |= kBodyOwned;
  if (sameUpper(name, "PATH")) kind |= kPathName;
  if (owner == 0 && sameUpper(name, "COMMENT_BODY") && sameUpper(value, "TRUE"))
    kind |= kPageBorderMark;
  return kind;
}

void LAZolvaneSchParser::indexComponents() {
  const size_t n = componentList.size();
  componentIndex.reset(n);
  for (size_t i = 0; i < n; ++i) {
    Comp* c = &componentList[i];
    componentIndex.insert(positionKey(c->x, c->y), c);  // keeps the first at a position
  }
}

LAZolvaneSchParser::zolvane_incomp_s* LAZolvaneSchParser::findComponent(int x, int y) {
  return componentIndex.find(positionKey(x, y));
}

// Steps 4, 5 and 9 decide by the kinds taken in step 3 (records that hooks cannot have changed
// since: no hook is given a property before step 9, and step 9 tests each before its call), so
// they touch only the records they hand on.
LBStatus* LAZolvaneSchParser::readPathProps(LBStatus* status) {
  const size_t n = propertyList.size();
  for (size_t i = 0; i < n; ++i) {
    if ((propertyKinds[i] & (kBodyOwned | kPathName)) != (kBodyOwned | kPathName)) continue;
    Prop* p = &propertyList[i];
    if (Comp* c = findComponent(p->x1, p->y1)) processComponent(c, LBString(p->value));
  }
  return status;
}

LBStatus* LAZolvaneSchParser::readCommentProps(LBStatus* status) {
  const size_t n = propertyList.size();
  for (size_t i = 0; i < n; ++i) {
    if ((propertyKinds[i] & kPageBorderMark) == 0) continue;
    Prop* p = &propertyList[i];
    Comp* c = findComponent(p->x1, p->y1);
    if (c == nullptr || sameText(c->name, "supply_0") || sameText(c->name, "supply_1")) continue;
    processComponent(c, LBString("PAGE_BORDER"));
    break;
  }
  return status;
}

LBStatus* LAZolvaneSchParser::readOtherProps(LBStatus* status) {
  const size_t n = propertyList.size();
  for (size_t i = 0; i < n; ++i) {
    if ((propertyKinds[i] & kPathName) == 0) processProperty(&propertyList[i]);
  }
  return status;
}
