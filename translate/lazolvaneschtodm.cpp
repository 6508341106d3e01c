// lazolvaneschtodm.cpp - the translator's steps, hooks and owner lookups.
#include "translate/lazolvaneschtodm.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <typeinfo>

#include "base/lbexception.h"
#include "base/lbfile.h"
#include "datamodel/ldschmodel.h"

namespace {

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

// The text printf makes of "%d.%d" (a pin's key), built without a format.
class PositionKey {
 public:
  PositionKey(int x, int y) {
    // Each number has room for its 11 characters; the last byte is left for the zero.
    char* const last = text_ + sizeof text_ - 1;
    char* end = std::to_chars(text_, last, x).ptr;
    *end++ = '.';
    end = std::to_chars(end, last, y).ptr;
    *end = '\0';
    size_ = static_cast<size_t>(end - text_);
  }
  PositionKey(const PositionKey&) = delete;
  PositionKey& operator=(const PositionKey&) = delete;

  // Zero-terminated; lives as long as the key.
  const char* c_str() const { return text_; }
  // The key as a string, made without measuring it.
  LBString string() const {
    LBString made;
    made.assign(text_, size_);
    return made;
  }

 private:
  // Two ints of at most 11 characters (a sign and ten digits), a dot and the zero.
  char text_[2 * 11 + 1 + 1];
  size_t size_ = 0;
};

// The tables' keys: 16-bit positions packed into one integer. Two keys are equal exactly when
// their texts ("%d.%d", "%d.%d.%d.%d") are.
uint64_t packed(int16_t value) { return static_cast<uint16_t>(value); }
uint64_t componentKey(int16_t x, int16_t y) { return packed(x) << 16 | packed(y); }
uint64_t wireKey(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  return packed(x1) << 48 | packed(y1) << 32 | packed(x2) << 16 | packed(y2);
}

// Reads one number of a key text as "%d" writes a 16-bit number (no plus, no leading zeros, no
// "-0"), up to the next dot or the end. False for anything else.
bool readKeyNumber(std::string_view& text, int16_t& value) {
  size_t at = 0;
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) at++;
  const size_t first = at;
  long number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 6)
    number = number * 10 + (text[at++] - '0');
  const size_t digits = at - first;
  if (digits == 0 || (digits > 1 && text[first] == '0')) return false;
  if (negative) number = -number;
  if ((negative && number == 0) || number < INT16_MIN || number > INT16_MAX) return false;
  value = static_cast<int16_t>(number);
  text.remove_prefix(at);
  return true;
}

// The wire key of a text "%d.%d.%d.%d" of four 16-bit numbers; false for any other text, which
// then names no wire.
bool parseWireKey(std::string_view text, uint64_t& key) {
  int16_t n[4];
  for (int i = 0; i < 4; i++) {
    if (i > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    if (!readKeyNumber(text, n[i])) return false;
  }
  if (!text.empty()) return false;
  key = wireKey(n[0], n[1], n[2], n[3]);
  return true;
}

// The text without the double quotes at both ends (LBString::stripQuotes): a stripped copy in
// spare when it has them, otherwise the text itself, which then need not be copied. Zero-
// terminated, as the view's data.
std::string_view unquoted(const LBString& text, LBString& spare) {
  const std::string_view s = text.view();
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return s;
  spare = text;
  spare.stripQuotes('"');
  return spare.view();
}

// dataModel when it is an LDSchModel itself, not a class made from it (whose calls may differ).
LDSchModel* ownModelOf(LDSchDMPI* model) {
  return model != nullptr && typeid(*model) == typeid(LDSchModel) ? static_cast<LDSchModel*>(model)
                                                                  : nullptr;
}

}  // namespace

LAZolvaneSchToDM::LAZolvaneSchToDM(LBString* path, LDSchDMPI* model)
    : LAZolvaneSchParser(LBString(*path)),
      dataModel(model),
      ownModel_(ownModelOf(model)),
      filePath(*path) {
  // The model grows while the hooks run: the page's chains go once the records are made.
  setFreeChainsAfterFirstPass(true);
}

LAZolvaneSchToDM::~LAZolvaneSchToDM() = default;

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
  wireTable.add(wireKey(wire->x1, wire->y1, wire->x2, wire->y2), made);
}

void LAZolvaneSchToDM::processWireSignalProp(LBString wireKey, LBString signalName) {
  uint64_t key = 0;
  if (parseWireKey(wireKey.view(), key)) setSignalName(key, &signalName);
}

void LAZolvaneSchToDM::setSignalName(uint64_t key, LBString* signalName) {
  LDWire* const* found = wireTable.find(key);
  if (found != nullptr && *found != nullptr) (*found)->setSigName(signalName);
}

void LAZolvaneSchToDM::processComponent(zolvane_incomp_s* component, LBString name) {
  // The name's text up to its first zero byte, which is what a "%s" copy of it held; name is
  // this call's own copy, so its text stays put for the whole call.
  const char* instanceName = name.c_str();
  const std::string_view nameText = name.view();
  LDInstance* instance = nullptr;
  if (ownModel_ != nullptr) {
    ownModel_->addInstance(nameText, component->x, component->y, modelPage);
    ownModel_->setObjContext(kDesignContext, std::string_view("Sch_1"));
    ownModel_->setObjContext(kPageContext, pageName.view());
    ownModel_->setObjContext(kInstanceContext, nameText);
    instance = static_cast<LDInstance*>(ownModel_->getObjContext(kInstanceContext, nameText));
  } else {
    dataModel->addInstance(instanceName, component->x, component->y, modelPage);
    dataModel->setObjContext(kDesignContext, "Sch_1");
    dataModel->setObjContext(kPageContext, pageName);
    dataModel->setObjContext(kInstanceContext, instanceName);
    instance = static_cast<LDInstance*>(dataModel->getObjContext(kInstanceContext, instanceName));
  }
  if (instance != nullptr) {
    instance->setCompName(&component->name);
    instance->setVersion(component->version);
  }
  // The first instance at a position keeps it (the table finds the first entry of a key).
  instanceTable.add(componentKey(component->x, component->y), keptName(instance, nameText));
  lastOwnerValid_ = false;
  if (instance != nullptr && name.compareNoCase("PAGE_BORDER", false) == 0)
    instance->setPageBorder(true);
}

std::string_view LAZolvaneSchToDM::keptName(const LDInstance* instance, std::string_view name) {
  if (instance != nullptr) {
    const std::string_view own = instance->getName().view();
    if (own == name) return own;
  }
  const size_t n = name.size();
  char* copy = static_cast<char*>(instanceNames.take(n + 1, false));
  std::memcpy(copy, name.data(), n);
  copy[n] = '\0';
  return std::string_view(copy, n);
}

void* LAZolvaneSchToDM::findInstance(int x, int y) {
  // An instance's properties come one after another: the name found for the last position is
  // kept until the table changes, which saves the key and the table lookup, not the data
  // model's own lookup.
  if (!lastOwnerValid_ || x != lastOwnerX_ || y != lastOwnerY_) {
    const std::string_view* found =
        instanceTable.find(componentKey(static_cast<int16_t>(x), static_cast<int16_t>(y)));
    lastOwnerName_ = found != nullptr ? *found : std::string_view();
    lastOwnerX_ = x;
    lastOwnerY_ = y;
    lastOwnerValid_ = true;
  }
  if (lastOwnerName_.data() == nullptr) return nullptr;
  if (ownModel_ != nullptr) return ownModel_->getObjContext(kInstanceContext, lastOwnerName_);
  return dataModel->getObjContext(kInstanceContext, lastOwnerName_.data());
}

void LAZolvaneSchToDM::prefetchAhead(const zolvane_inprop_s* property) {
  // The records come in list order, PATH properties left out: the one expected, or a few on.
  constexpr size_t kSkipped = 4;
  constexpr size_t kAhead = 8;
  const size_t n = propertyRecordCount();
  size_t at = propertyCursor_;
  for (size_t k = 0; k < kSkipped && at < n && &propertyRecord(at) != property; k++) at++;
  if (at >= n || &propertyRecord(at) != property) return;
  propertyCursor_ = at + 1;
  if (at + kAhead >= n) return;
#if defined(__GNUC__) || defined(__clang__)
  const zolvane_inprop_s& later = propertyRecord(at + kAhead);
  __builtin_prefetch(later.name.c_str());
  __builtin_prefetch(later.value.c_str());
#endif
}

void LAZolvaneSchToDM::processProperty(zolvane_inprop_s* property) {
  prefetchAhead(property);
  LBString nameSpare;
  LBString valueSpare;
  const std::string_view name = unquoted(property->name, nameSpare);
  const std::string_view value = unquoted(property->value, valueSpare);
  int shown = visibility(property->nvvv);
  switch (property->owner) {
    case 0: {  // BODYOWNS
      if (void* instance = findInstance(property->x1, property->y1)) {
        if (ownModel_ != nullptr)
          ownModel_->addInstanceProperty(name, value, shown, instance, false);
        else
          dataModel->addInstanceProperty(name.data(), value.data(), shown, instance, false);
      }
      break;
    }
    case 1: {  // WIREOWNS
      LDWire* const* wire =
          wireTable.find(wireKey(property->x1, property->y1, property->x2, property->y2));
      if (wire != nullptr && *wire != nullptr) {
        if (ownModel_ != nullptr)
          ownModel_->addWireProperty(name, value, shown, *wire, false);
        else
          dataModel->addWireProperty(name.data(), value.data(), shown, *wire, false);
      }
      break;
    }
    case 256: {  // ISPINPROP
      if (void* instance = findInstance(property->x1, property->y1)) {
        LBString key = PositionKey(property->x2, property->y2).string();
        if (ownModel_ != nullptr)
          ownModel_->addPinProperty(name, value, shown, instance, false, std::move(key));
        else
          dataModel->addPinProperty(name.data(), value.data(), shown, instance, false,
                                    std::move(key));
      }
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
  const std::string_view text = note->text.view();
  int length = static_cast<int>(text.size());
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
  if (ownModel_ != nullptr)
    ownModel_->addText(text, left, top, right, bottom, x, y, angle, size, length, color,
                       note->justification, kDomain, modelPage, false, nullptr);
  else
    dataModel->addText(text.data(), left, top, right, bottom, x, y, angle, size, length, color,
                       note->justification, kDomain, modelPage, false, nullptr);
}
