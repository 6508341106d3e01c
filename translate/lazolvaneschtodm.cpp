// lazolvaneschtodm.cpp - the translator's steps, hooks and owner lookups.
#include "translate/lazolvaneschtodm.h"

#include <charconv>
#include <string>
#include <string_view>

#include "base/lbexception.h"
#include "base/lbfile.h"

namespace {

// Both tables start with room for this many entries; they grow past it.
constexpr int kTableCapacity = 1000;

// Context kinds of the data model.
constexpr int kDesignContext = 17;
constexpr int kPageContext = 18;
constexpr int kInstanceContext = 19;

// Every object goes to the schematic domain.
constexpr Domain kDomain = static_cast<Domain>(1);

// Colour codes the data model takes: 0 to 99; anything else becomes 0.
int clampColor(int color) { return (color < 0 || color > 99) ? 0 : color; }

int visibility(int nvvv) {
  switch (nvvv) {
    case 0:     // MAYBEDEFPROP
    case 512:   // ISDEFPROP
    case 1024:  // INVISIBLE
      return 0;
    case 1:  // VALUVIS
      return 1;
    case 256:  // NAMEVIS
      return 3;
    default:  // VISIBLE and everything else
      return 2;
  }
}

// A table key, the text printf makes of "%d.%d" or "%d.%d.%d.%d", built without a format.
class PositionKey {
 public:
  PositionKey(int x, int y) {
    put(x);
    *end_++ = '.';
    put(y);
    *end_ = '\0';
  }
  PositionKey(int x1, int y1, int x2, int y2) {
    put(x1);
    *end_++ = '.';
    put(y1);
    *end_++ = '.';
    put(x2);
    *end_++ = '.';
    put(y2);
    *end_ = '\0';
  }
  PositionKey(const PositionKey&) = delete;
  PositionKey& operator=(const PositionKey&) = delete;

  // Zero-terminated; lives as long as the key.
  const char* c_str() const { return text_; }
  // The key as the tables take it: an LBString that views this key's text (the tables copy
  // the bytes of a key they keep), valid while this key lives.
  LBString view() const {
    LBString text;
    text.share(text_);
    return text;
  }

 private:
  void put(int value) { end_ = std::to_chars(end_, text_ + sizeof text_, value).ptr; }

  // Four ints of at most 11 characters (a sign and ten digits), three dots and the zero.
  char text_[4 * 11 + 3 + 1];
  char* end_ = text_;
};

// The text without the double quotes at both ends (LBString::stripQuotes): a stripped copy in
// spare when it has them, otherwise the text itself, which then need not be copied.
const char* unquoted(const LBString& text, LBString& spare) {
  const std::string_view s = text.view();
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return text.c_str();
  spare = text;
  spare.stripQuotes('"');
  return spare.c_str();
}

}  // namespace

LAZolvaneSchToDM::LAZolvaneSchToDM(LBString* path, LDSchDMPI* model)
    : LAZolvaneSchParser(LBString(*path)),
      dataModel(model),
      filePath(*path),
      instanceTable(new LBHashTableStr(true, true, false, kTableCapacity)),
      wireTable(new LBHashTableStr(false, true, false, kTableCapacity)) {}

LAZolvaneSchToDM::~LAZolvaneSchToDM() {
  delete instanceTable;
  delete wireTable;
}

LBString* LAZolvaneSchToDM::getClassName() const {
  static LBClassName name("LAZolvaneSchToDM");
  return name.get();
}

bool LAZolvaneSchToDM::isKindOf(const char* name) const {
  return lbNameIs(name, "LAZolvaneSchToDM") || LAZolvaneSchParser::isKindOf(name);
}

LBStatus* LAZolvaneSchToDM::init(LBStatus* status) {
  if (!LAZolvaneSchParser::init(status)->isSuccess(true)) return status->setFailure();
  LBFile::normalizePathToUnix(&filePath);
  int s = filePath.reverseFind('/');
  int n = filePath.getLength();
  filePath.right(n - s - 1, pageName);
  int k = pageName.reverseFind(".zpb", false);
  if (k >= 0) pageName.left(k, pageName);  // a name without ".zpb" is kept whole
  filePath.left(s, dirName);
  int t = dirName.reverseFind('/');
  int m = dirName.getLength();
  dirName.right(m - t - 1, dirName);
  dataModel->setObjContext(kDesignContext, dirName);
  modelPage = dataModel->addPage(pageName);
  dataModel->setObjContext(kPageContext, pageName);
  return status;
}

LBStatus* LAZolvaneSchToDM::read(LBStatus* status) {
  try {
    if (!LAZolvaneSchParser::read(status)->isSuccess(true)) return status->setFailure();
  } catch (LBException*) {
    // The base layer owns the exception object; the reading is abandoned and
    // what the hooks added so far stays in the data model. The page there is
    // partial: the status says so with a failure as well as the message.
    status->addMessage(new LBMessage("kmt", "000", "Syntax error in reading symbol.ZolvaneSch file",
                                     nullptr, nullptr));
    status->setFailure();
  }
  return status;
}

LBStatus* LAZolvaneSchToDM::close(LBStatus* status) {
  dataModel->setObjContext(kDesignContext, dirName);
  if (!LAZolvaneSchParser::close(status)->isSuccess(true)) return status->setFailure();
  return status;
}

void LAZolvaneSchToDM::processWire(zolvane_inwire_s* wire) {
  LDWire* made = dataModel->addWire(wire->x1, wire->y1, wire->x2, wire->y2, 0, 1, wire->pattern,
                                    kDomain, modelPage);
  const PositionKey position(wire->x1, wire->y1, wire->x2, wire->y2);
  LBString key = position.view();
  wireTable->insertKey(&key, made);
}

void LAZolvaneSchToDM::processWireSignalProp(LBString wireKey, LBString signalName) {
  LBObject* found = nullptr;
  if (wireTable->getKey(&wireKey, found) && found != nullptr)
    static_cast<LDWire*>(found)->setSigName(&signalName);
}

void LAZolvaneSchToDM::processComponent(zolvane_incomp_s* component, LBString name) {
  // The name's text up to its first zero byte, which is what a "%s" copy of it held; name is
  // this call's own copy, so its text stays put for the whole call.
  const char* instanceName = name.c_str();
  const PositionKey position(component->x, component->y);
  LBString key = position.view();
  dataModel->addInstance(instanceName, component->x, component->y, modelPage);
  dataModel->setObjContext(kDesignContext, "Sch_1");
  dataModel->setObjContext(kPageContext, pageName);
  dataModel->setObjContext(kInstanceContext, instanceName);
  auto* instance =
      static_cast<LDInstance*>(dataModel->getObjContext(kInstanceContext, instanceName));
  if (instance != nullptr) {
    instance->setCompName(&component->name);
    instance->setVersion(component->version);
  }
  instanceTable->insertKey(&key, new LBString(instanceName));
  lastOwnerValid_ = false;
  if (instance != nullptr && name.compareNoCase("PAGE_BORDER", false) == 0)
    instance->setPageBorder(true);
}

void* LAZolvaneSchToDM::findInstance(int x, int y) {
  // An instance's properties come one after another: the name found for the last position is
  // kept until the table changes, which saves the key and the table lookup, not the data
  // model's own lookup.
  if (!lastOwnerValid_ || x != lastOwnerX_ || y != lastOwnerY_) {
    const PositionKey position(x, y);
    const LBString key = position.view();
    LBObject* name = nullptr;
    if (!instanceTable->getKey(const_cast<LBString*>(&key), name)) name = nullptr;
    lastOwnerName_ = static_cast<LBString*>(name);
    lastOwnerX_ = x;
    lastOwnerY_ = y;
    lastOwnerValid_ = true;
  }
  if (lastOwnerName_ == nullptr) return nullptr;
  return dataModel->getObjContext(kInstanceContext, *lastOwnerName_);
}

void LAZolvaneSchToDM::processProperty(zolvane_inprop_s* property) {
  LBString nameSpare;
  LBString valueSpare;
  const char* name = unquoted(property->name, nameSpare);
  const char* value = unquoted(property->value, valueSpare);
  int shown = visibility(property->nvvv);
  switch (property->owner) {
    case 0: {  // BODYOWNS
      if (void* instance = findInstance(property->x1, property->y1))
        dataModel->addInstanceProperty(name, value, shown, instance, false);
      break;
    }
    case 1: {  // WIREOWNS
      const PositionKey position(property->x1, property->y1, property->x2, property->y2);
      LBString key = position.view();
      LBObject* wire = nullptr;
      if (wireTable->getKey(&key, wire) && wire != nullptr)
        dataModel->addWireProperty(name, value, shown, static_cast<LDWire*>(wire), false);
      break;
    }
    case 256: {  // ISPINPROP
      if (void* instance = findInstance(property->x1, property->y1))
        dataModel->addPinProperty(name, value, shown, instance, false,
                                  LBString(PositionKey(property->x2, property->y2).c_str()));
      break;
    }
    default:  // PROPOWNS and unknown owners: nothing
      break;
  }
}

void LAZolvaneSchToDM::processArc(zolvane_inarc_s* arc) {
  int color = clampColor(arc->color);
  if (arc->radius <= 0) return;
  dataModel->addArc(arc->x, arc->y, arc->radius, arc->radius, static_cast<double>(arc->start),
                    static_cast<double>(arc->stop), color, kDomain, modelPage, false, nullptr);
}

void LAZolvaneSchToDM::processNote(zolvane_innote_s* note) {
  int color = clampColor(note->color);
  const char* text = note->text;
  int length = note->text.getLength();
  int x = note->x, y = note->y, size = note->size;
  int h = size / 2;
  double angle = static_cast<double>(note->angle);
  int left, top, right, bottom;
  if (angle == 0.0 || angle == 180.0) {
    left = x - 2;
    top = y + h + 2;
    right = x + length * size + 2;
    bottom = y + h - size - 2;
  } else {
    left = x - h - 2;
    top = y + 2;
    right = x + size - h + 2;
    bottom = y - length * size - 2;
  }
  dataModel->addText(text, left, top, right, bottom, x, y, angle, size, length, color,
                     note->justification, kDomain, modelPage, false, nullptr);
}
