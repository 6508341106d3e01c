// ldobjects.cpp - the data model objects' setters and forwarding-ready getters.
#include "datamodel/ldobjects.h"

#include <string_view>

// Defines the constructors, destructors, setters and virtual getters of the data model objects. An
// instance starts with its id, name, position and page, while a wire starts all zero and has its
// fields filled in by LDSchModel, its friend. The setters overwrite single fields afterwards, and
// the getters hand out the stored state, with names and property lists as references into the
// object that hold only while it lives.
LDShape::LDShape() = default;
LDShape::~LDShape() = default;

LDInstance::LDInstance() = default;
LDInstance::LDInstance(int id, const char* name, int x, int y, LDPage* page)
    : id_(id), name_(name), x_(x), y_(y), page_(page) {}
LDInstance::~LDInstance() = default;

void LDInstance::setCompName(LBString* name) {
  // Null leaves an earlier component name in place; an empty text replaces it.
  if (name == nullptr) return;
  const std::string_view text = name->view();  // a shared text may know its length
  compName_.assign(text.data(), text.size());  // a copy of its own, never a shared text
}
void LDInstance::setVersion(int version) { version_ = version; }
void LDInstance::setPageBorder(bool border) { pageBorder_ = border; }

int LDInstance::getId() const { return id_; }
const LBString& LDInstance::getName() const { return name_; }
int LDInstance::getX() const { return x_; }
int LDInstance::getY() const { return y_; }
const LDPage* LDInstance::getPage() const { return page_; }
const LBString& LDInstance::getCompName() const { return compName_; }
int LDInstance::getVersion() const { return version_; }
bool LDInstance::isPageBorder() const { return pageBorder_; }
const LDList<LDProperty>& LDInstance::properties() const { return properties_; }
const LDList<LDPinProperty>& LDInstance::pinProperties() const { return pinProperties_; }

LDWire::LDWire() = default;
LDWire::~LDWire() = default;

void LDWire::setSigName(LBString* name) {
  if (name == nullptr) return;
  const std::string_view text = name->view();
  sigName_.assign(text.data(), text.size());  // a copy of its own, never a shared text
  // Set after the copy, so the flag is raised only once the name is stored. An empty text raises
  // it too, while null has already returned above.
  hasSigName_ = true;
}

int LDWire::getId() const { return id_; }
// From here down, the getters except getId also give the answers of a recorder's own wire:
// LDRecorder::WireProxy calls them on its untouched base part when it has no inner wire.
int LDWire::getX1() const { return x1_; }
int LDWire::getY1() const { return y1_; }
int LDWire::getX2() const { return x2_; }
int LDWire::getY2() const { return y2_; }
int LDWire::getA() const { return a_; }
int LDWire::getB() const { return b_; }
int LDWire::getPattern() const { return pattern_; }
Domain LDWire::getDomain() const { return domain_; }
const LDPage* LDWire::getPage() const { return page_; }
const LBString& LDWire::getSigName() const { return sigName_; }
bool LDWire::hasSigName() const { return hasSigName_; }
const LDList<LDProperty>& LDWire::properties() const { return properties_; }

LDArc::LDArc() = default;
LDArc::~LDArc() = default;

LDCommentText::LDCommentText() = default;
LDCommentText::~LDCommentText() = default;

LDPage::LDPage(int id, const char* name) : id_(id), name_(name) {}
LDPage::~LDPage() = default;
