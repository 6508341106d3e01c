// lbparser.cpp - LBParser default protocol: each step returns its status unchanged.
#include "base/lbparser.h"

#include "base/lbstatus.h"
#include "base/lbstring.h"

LBParser::LBParser() = default;
LBParser::~LBParser() = default;

LBStatus* LBParser::init(LBStatus* s) { return s; }

LBStatus* LBParser::read(LBStatus* s) { return s; }

LBStatus* LBParser::close(LBStatus* s) { return s; }

LBStatus* LBParser::parse(LBStatus* s) {
  LBStatus* r = init(s);
  // The step's result only decides whether to go on; the caller always gets s back and reads the
  // outcome there. After a failed init or read, close is not run.
  if (r == nullptr || !r->isSuccess(true)) return s;
  r = read(s);
  if (r == nullptr || !r->isSuccess(true)) return s;
  // The result of close is dropped, so a failure there shows only if it was recorded in s.
  close(s);
  return s;
}

LBStatus* LBParser::processObject(LBObject*, LBStatus* s) { return s; }

LBString* LBParser::getClassName() const {
  static LBClassName name("LBParser");
  return name.get();
}

bool LBParser::isKindOf(const char* name) const {
  return lbNameIs(name, "LBParser") || LBObject::isKindOf(name);
}
