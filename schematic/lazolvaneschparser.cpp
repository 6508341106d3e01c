// lazolvaneschparser.cpp - the nine-step read pass over one page.
#include "schematic/lazolvaneschparser.h"

#include <cstddef>
#include <memory>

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

}  // namespace

LAZolvaneSchParser::LAZolvaneSchParser()
    : propertyList(new LBListOb(false, false, false)),
      componentList(new LBListOb(false, false, false)) {}

LAZolvaneSchParser::LAZolvaneSchParser(LBString pathText) : LAZolvaneSchParser() {
  if (pathText.isEmpty(false)) return;
  reader = new LAZolvaneSchReader(LBString(pathText));
  path = pathText;
}

LAZolvaneSchParser::~LAZolvaneSchParser() {
  if (componentList != nullptr) {
    componentList->removeAll(true);
    delete componentList;
  }
  if (propertyList != nullptr) {
    propertyList->removeAll(true);
    delete propertyList;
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

LBStatus* LAZolvaneSchParser::read(LBStatus* status) {
  if (reader == nullptr || !reader->isReadBinarySuccess()) {
    status->setFailure();
    return status;
  }
  readWires(status);
  readComponents(status);
  const int earlier = propertyList->getCount();
  readProps(status);
  // The properties of an earlier pass went to processProperty since their kinds were taken,
  // and a hook may have changed them: their kinds are taken again.
  for (int i = 0; i < earlier; ++i)
    propertyKinds[static_cast<size_t>(i)] = kindOf(static_cast<Prop*>(propertyList->getAt(i)));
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

// Hands every record of one kind to its hook and deletes it afterwards, also
// when the hook throws.
#define ZPB_PARSER_WALK(Kind, hook)                                                        \
  for (std::unique_ptr<std::remove_pointer_t<decltype(reader->getFirst##Kind(status))>> r( \
           reader->getFirst##Kind(status));                                                \
       r; r.reset(reader->getNext##Kind(status)))                                          \
  hook(r.get())

LBStatus* LAZolvaneSchParser::readWires(LBStatus* status) {
  ZPB_PARSER_WALK(InWire_s, processWire);
  return status;
}

LBStatus* LAZolvaneSchParser::readArcs(LBStatus* status) {
  ZPB_PARSER_WALK(InArc_s, processArc);
  return status;
}

LBStatus* LAZolvaneSchParser::readNotes(LBStatus* status) {
  ZPB_PARSER_WALK(InNote_s, processNote);
  return status;
}

LBStatus* LAZolvaneSchParser::readDots(LBStatus* status) {
  ZPB_PARSER_WALK(InConn_s, processDot);
  return status;
}

#undef ZPB_PARSER_WALK

LBStatus* LAZolvaneSchParser::readComponents(LBStatus* status) {
  for (Comp* c = reader->getFirstInComp_s(status); c != nullptr;
       c = reader->getNextInComp_s(status))
    componentList->add(c);
  indexComponents();
  return status;
}

LBStatus* LAZolvaneSchParser::readProps(LBStatus* status) {
  for (Prop* p = reader->getFirstInProp_s(status); p != nullptr;
       p = reader->getNextInProp_s(status)) {
    propertyList->add(p);
    propertyKinds.push_back(kindOf(p));
  }
  return status;
}

uint8_t LAZolvaneSchParser::kindOf(const zolvane_inprop_s* p) {
  uint8_t kind = 0;
  if (p->owner == 0) kind |= kBodyOwned;
  if (sameText(p->name, "PATH")) kind |= kPathName;
  if (p->owner == 0 && sameText(p->name, "COMMENT_BODY") && sameText(p->value, "TRUE"))
    kind |= kPageBorderMark;
  return kind;
}

void LAZolvaneSchParser::indexComponents() {
  componentIndex.reset(static_cast<size_t>(componentList->getCount()));
  componentList->initPosition(nullptr);
  while (LBObject* o = componentList->getNext(nullptr)) {
    auto* c = static_cast<Comp*>(o);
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
  const int n = propertyList->getCount();
  for (int i = 0; i < n; ++i) {
    if ((propertyKinds[static_cast<size_t>(i)] & (kBodyOwned | kPathName)) !=
        (kBodyOwned | kPathName))
      continue;
    auto* p = static_cast<Prop*>(propertyList->getAt(i));
    if (Comp* c = findComponent(p->x1, p->y1)) processComponent(c, LBString(p->value));
  }
  return status;
}

LBStatus* LAZolvaneSchParser::readCommentProps(LBStatus* status) {
  const int n = propertyList->getCount();
  for (int i = 0; i < n; ++i) {
    if ((propertyKinds[static_cast<size_t>(i)] & kPageBorderMark) == 0) continue;
    auto* p = static_cast<Prop*>(propertyList->getAt(i));
    Comp* c = findComponent(p->x1, p->y1);
    if (c == nullptr || sameText(c->name, "supply_0") || sameText(c->name, "supply_1")) continue;
    processComponent(c, LBString("PAGE_BORDER"));
    break;
  }
  return status;
}

LBStatus* LAZolvaneSchParser::readOtherProps(LBStatus* status) {
  const int n = propertyList->getCount();
  for (int i = 0; i < n; ++i) {
    if ((propertyKinds[static_cast<size_t>(i)] & kPathName) == 0)
      processProperty(static_cast<Prop*>(propertyList->getAt(i)));
  }
  return status;
}
