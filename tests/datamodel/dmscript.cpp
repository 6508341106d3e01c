// dmscript.cpp - the scripted build and the describers of the data model tests.
#include "dmscript.h"

#include <sstream>

namespace zpbtest {

namespace {

// Feeds a fixed sequence of calls to an LDSchDMPI and turns models and logged calls into plain
// text for comparison. The script knows just the interface, so it runs the same against a bare
// model or a recorder. The model describer walks the pages, then the unplaced objects, then the
// three contexts; the call describer renders one log entry. The tests compare this text exactly,
// so a change to the format, or to the order or numbers of the script, must be matched in their
// expected strings.
const char* bit(bool value) { return value ? "1" : "0"; }

// An object without a page prints as on 0, which is also the id the unplaced page shows.
int pageId(const LDPage* page) { return page != nullptr ? page->getId() : 0; }

void describeProperty(std::ostream& out, const LDProperty& property) {
  out << property.name.str() << "=" << property.value.str() << " vis=" << property.visibility
      << " flag=" << bit(property.flag);
}

void describePage(std::ostream& out, const LDPage& page) {
  out << "page#" << page.getId() << " '" << page.getName().str() << "'\n";
  for (const LDInstance* instance : page.instances()) {
    out << " instance#" << instance->getId() << " '" << instance->getName().str() << "' ("
        << instance->getX() << "," << instance->getY() << ") on " << pageId(instance->getPage())
        << " comp='" << instance->getCompName().str() << "' version=" << instance->getVersion()
        << " border=" << bit(instance->isPageBorder()) << "\n";
    for (const LDProperty& property : instance->properties()) {
      out << "  property ";
      describeProperty(out, property);
      out << "\n";
    }
    // Pin properties come after the ordinary ones, whatever order the two kinds were added in,
    // because the instance holds them in separate lists.
    for (const LDPinProperty& property : instance->pinProperties()) {
      out << "  pin " << property.pinKey.str() << " ";
      describeProperty(out, property);
      out << "\n";
    }
  }
  for (const LDWire* wire : page.wires()) {
    out << " wire#" << wire->getId() << " (" << wire->getX1() << "," << wire->getY1() << ")-("
        << wire->getX2() << "," << wire->getY2() << ") " << wire->getA() << " " << wire->getB()
        << " pattern=" << wire->getPattern() << " domain=" << wire->getDomain() << " on "
        << pageId(wire->getPage()) << " sig=";
    // A signal name that was set to an empty text prints as '' and so stays distinct from none.
    out << (wire->hasSigName() ? "'" + wire->getSigName().str() + "'" : "none") << "\n";
    for (const LDProperty& property : wire->properties()) {
      out << "  property ";
      describeProperty(out, property);
      out << "\n";
    }
  }
  for (const LDArc* arc : page.arcs()) {
    // The shape is printed as present or absent, not as an address, which would differ from run to
    // run.
    out << " arc#" << arc->getId() << " (" << arc->getX() << "," << arc->getY() << ") r "
        << arc->getRadiusX() << "," << arc->getRadiusY() << " from " << arc->getStart() << " to "
        << arc->getStop() << " color=" << arc->getColor() << " domain=" << arc->getDomain()
        << " on " << pageId(arc->getPage()) << " flag=" << bit(arc->getFlag())
        << " shape=" << bit(arc->getShape() != nullptr) << "\n";
  }
  for (const LDCommentText* text : page.texts()) {
    out << " text#" << text->getId() << " '" << text->getText().str() << "' box " << text->getLeft()
        << "," << text->getTop() << "," << text->getRight() << "," << text->getBottom() << " at ("
        << text->getX() << "," << text->getY() << ") angle " << text->getAngle()
        << " size=" << text->getSize() << " length=" << text->getLength()
        << " color=" << text->getColor() << " just=" << text->getJustification()
        << " domain=" << text->getDomain() << " on " << pageId(text->getPage())
        << " flag=" << bit(text->getFlag()) << " shape=" << bit(text->getShape() != nullptr)
        << "\n";
  }
}

void describeArg(std::ostream& out, const LDArg& arg) {
  switch (arg.kind) {
    case LDArg::NULL_VALUE:
      out << "null";
      break;
    case LDArg::INT:
      out << arg.intValue;
      break;
    case LDArg::DOUBLE:
      // The stream prints 0.0 as 0, so the suffix is what tells a double from an int: a start
      // angle of 0.0 becomes 0d, a color of 0 stays 0.
      out << arg.doubleValue << "d";
      break;
    case LDArg::BOOL:
      out << (arg.boolValue ? "true" : "false");
      break;
    case LDArg::TEXT:
      out << '"' << arg.text << '"';
      break;
    case LDArg::OBJECT:
      // Left without quotes, so the reference page#1 cannot be mistaken for a text with the same
      // characters.
      out << arg.text;
      break;
  }
}

}  // namespace

void runDataModelScript(LDSchDMPI& dm) {
  dm.setObjContext(LD_CONTEXT_DESIGN, "amp");
  LDPage* page = dm.addPage("page1");
  dm.setObjContext(LD_CONTEXT_PAGE, "page1");

  LDWire* w1 = dm.addWire(0, 0, 100, 0, 0, 1, 3, DOMAIN_SCHEMATIC, page);
  LDWire* w2 = dm.addWire(100, 0, 100, 50, 0, 1, 0, DOMAIN_SCHEMATIC, page);

  LBString res("RES");
  dm.addInstance("I7", 120, -40, page);
  dm.setObjContext(LD_CONTEXT_DESIGN, "Sch_1");
  dm.setObjContext(LD_CONTEXT_PAGE, "page1");
  // No later call replaces this context, so the final description still shows 'I7'.
  dm.setObjContext(LD_CONTEXT_INSTANCE, "I7");
  // The setters need the object itself, which is fetched by name. The lookup searches the current
  // page, so page1 has to be the page context by now.
  auto* first = static_cast<LDInstance*>(dm.getObjContext(LD_CONTEXT_INSTANCE, "I7"));
  first->setCompName(&res);
  first->setVersion(2);

  dm.addInstance("PAGE_BORDER", 0, 0, page);
  auto* border = static_cast<LDInstance*>(dm.getObjContext(LD_CONTEXT_INSTANCE, "PAGE_BORDER"));
  border->setPageBorder(true);

  LBString cap("CAP");
  dm.addInstance("I7", 300, 10, page);
  // The name now belongs to two instances and the lookup takes the later one: second is instance
  // 3, while first still points at instance 1.
  auto* second = static_cast<LDInstance*>(dm.getObjContext(LD_CONTEXT_INSTANCE, "I7"));
  second->setCompName(&cap);
  // A null name is ignored, so the component stays CAP; a recorder logs the call all the same.
  second->setCompName(nullptr);

  dm.addArc(10, 20, 5, 5, 0.0, 90.0, 4, DOMAIN_SCHEMATIC, page, false, nullptr);
  // With a null owner this arc ends up on the unplaced page.
  dm.addArc(-1, -2, 3, 3, 45.0, 180.0, 0, DOMAIN_SCHEMATIC, nullptr, true, nullptr);
  dm.addText("hi", 98, 207, 122, 193, 100, 200, 0.0, 10, 2, 1, 2, DOMAIN_SCHEMATIC, page, false,
             nullptr);

  LBString net("NET1");
  w1->setSigName(&net);
  dm.addInstanceProperty("VALUE", "10k", 1, first, false);
  dm.addInstanceProperty("TOL", "5%", 2, second, false);
  dm.addInstanceProperty("VALUE", "22n", 3, second, true);
  dm.addWireProperty("WIDTH", "2", 0, w2, false);
  dm.addPinProperty("PINNAME", "A", 3, first, false, LBString("30.-10"));
  // The model refuses a null owner. LOST therefore shows up in a recorder's log but not in the
  // model's description.
  dm.addInstanceProperty("LOST", "x", 0, nullptr, false);
  // Replaces Sch_1, so that the description ends with 'amp' as its design context.
  dm.setObjContext(LD_CONTEXT_DESIGN, "amp");
}

std::string describeModel(const LDSchModel& model) {
  std::ostringstream out;
  for (const LDPage* page : model.pages()) describePage(out, *page);
  out << "unplaced:\n";
  describePage(out, model.unplaced());
  out << "contexts '" << model.getContext(LD_CONTEXT_DESIGN).str() << "' '"
      << model.getContext(LD_CONTEXT_PAGE).str() << "' '"
      << model.getContext(LD_CONTEXT_INSTANCE).str() << "'\n";
  return out.str();
}

std::string describeCall(const LDCall& call) {
  std::ostringstream out;
  // A call on the interface itself has no target; a call on an object that was handed out is
  // prefixed with its reference, as in instance#1.setVersion(2).
  if (!call.target.empty()) out << call.target << ".";
  out << call.name << "(";
  for (size_t i = 0; i < call.args.size(); ++i) {
    if (i > 0) out << ", ";
    describeArg(out, call.args[i]);
  }
  out << ")";
  // A null answer counts as a result as well and is printed as -> null.
  if (call.hasResult()) out << " -> " << call.result;
  return out.str();
}

}  // namespace zpbtest
