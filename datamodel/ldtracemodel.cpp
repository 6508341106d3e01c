// ldtracemodel.cpp - LDTraceModel: the inner model's answers, with wires, arcs, texts and
// properties left out.
#include "datamodel/ldtracemodel.h"

LDTraceModel::LDTraceModel() = default;
LDTraceModel::~LDTraceModel() = default;

bool LDTraceModel::setObjContext(int kind, const char* name) {
  return kept_.setObjContext(kind, name);
}

void* LDTraceModel::getObjContext(int kind, const char* name) {
  return kept_.getObjContext(kind, name);
}

LDArc* LDTraceModel::addArc(int x, int y, int radiusX, int radiusY, double start, double stop,
                            int color, Domain domain, LBObject* owner, bool flag, LDShape* shape) {
  // Only the first call's arguments reach the inner model; a null result is retried on the next
  // call.
  if (arc_ == nullptr)
    arc_ = kept_.addArc(x, y, radiusX, radiusY, start, stop, color, domain, owner, flag, shape);
  return arc_;
}

LDCommentText* LDTraceModel::addText(const char* text, int left, int top, int right, int bottom,
                                     int x, int y, double angle, int size, int length, int color,
                                     int justification, Domain domain, LBObject* owner, bool flag,
                                     LDShape* shape) {
  if (text_ == nullptr)
    text_ = kept_.addText(text, left, top, right, bottom, x, y, angle, size, length, color,
                          justification, domain, owner, flag, shape);
  return text_;
}

LDPage* LDTraceModel::addPage(const char* name) { return kept_.addPage(name); }

bool LDTraceModel::addInstance(const char* name, int x, int y, void* page) {
  return kept_.addInstance(name, x, y, page);
}

LDWire* LDTraceModel::addWire(int, int, int, int, int, int, int, Domain, void*) {
  // The size is read before the insertion, so the third wire gets 2 + 1 = 3. Growing a deque at
  // its end never moves its elements, so wire pointers returned earlier stay valid.
  wires_.emplace_back(static_cast<int>(wires_.size()) + 1);
  return &wires_.back();
}

bool LDTraceModel::addInstanceProperty(const char*, const char*, int, void* instance, bool) {
  return instance != nullptr;
}

// The pointer is compared, never dereferenced.
bool LDTraceModel::addWireProperty(const char*, const char*, int, void* wire, bool) {
  return wire != nullptr;
}

// pinKey is ignored, so its value cannot change the result.
bool LDTraceModel::addPinProperty(const char*, const char*, int, void* instance, bool, LBString) {
  return instance != nullptr;
}
