// lazolvaneschparser.cpp - the nine-step read pass over one page.
#include "schematic/lazolvaneschparser.h"

#include <cstddef>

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

LBStatus* LAZolvaneSchParser::read(LBStatus* status) {
  if (reader == nullptr || !reader->isReadBinarySuccess()) {
    status->setFailure();
    return status;
  }
  readWires(status);
  readComponents(status);
  const size_t earlier = propertyList.size();
  readProps(status);
  // The properties of an earlier pass went to processProperty since their kinds were taken,
  // and a hook may have changed them: their kinds are taken again.
  for (size_t i = 0; i < earlier; ++i) propertyKinds[i] = kindOf(&propertyList[i]);
  readPathProps(status);
  readCommentProps(status);
  readArcs(status);
  readNotes(status);
  readDots(status);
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

// Hands every record of one kind to its hook, each built in place from its node and gone
// when the hook returns (also when it throws).
#define ZPB_PARSER_WALK(Record, chain, fill, hook)               \
  lazolvanefill::walk(recordSet().chain, [&](const auto* node) { \
    Record record{};                                             \
    lazolvanefill::fill(*node, record);                          \
    hook(&record);                                               \
  })

LBStatus* LAZolvaneSchParser::readWires(LBStatus* status) {
  ZPB_PARSER_WALK(zolvane_inwire_s, wires, wire, processWire);
  return status;
}

LBStatus* LAZolvaneSchParser::readArcs(LBStatus* status) {
  ZPB_PARSER_WALK(zolvane_inarc_s, arcs, arc, processArc);
  return status;
}

LBStatus* LAZolvaneSchParser::readNotes(LBStatus* status) {
  ZPB_PARSER_WALK(zolvane_innote_s, notes, note, processNote);
  return status;
}

LBStatus* LAZolvaneSchParser::readDots(LBStatus* status) {
  ZPB_PARSER_WALK(zolvane_inconn_s, conns, conn, processDot);
  return status;
}

#undef ZPB_PARSER_WALK

LBStatus* LAZolvaneSchParser::readComponents(LBStatus* status) {
  lazolvanefill::walk(recordSet().comps, [&](const bincomp_s* node) {
    lazolvanefill::comp(*node, *componentList.add());
  });
  indexComponents();
  return status;
}

LBStatus* LAZolvaneSchParser::readProps(LBStatus* status) {
  lazolvanefill::walk(recordSet().props, [&](const binprop_s* node) {
    lazolvanefill::prop(*node, *propertyList.add());
    propertyKinds.push_back(kindOf(node->name, node->value, lazolvanefill::word(node->p[1])));
  });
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
