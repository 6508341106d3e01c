// ldcall.cpp - making and comparing recorded calls' arguments.
#include "datamodel/ldcall.h"

#include <utility>

// The field defaults already make a NULL_VALUE argument.
LDArg LDArg::makeNull() { return LDArg(); }

LDArg LDArg::makeInt(int value) {
  LDArg arg;
  arg.kind = INT;
  arg.intValue = value;
  return arg;
}

LDArg LDArg::makeDouble(double value) {
  LDArg arg;
  arg.kind = DOUBLE;
  arg.doubleValue = value;
  return arg;
}

LDArg LDArg::makeBool(bool value) {
  LDArg arg;
  arg.kind = BOOL;
  arg.boolValue = value;
  return arg;
}

LDArg LDArg::makeText(const char* text) {
  // A std::string cannot be built from a null pointer. An empty text stays TEXT, so makeText("")
  // differs from makeText(nullptr).
  if (text == nullptr) return makeNull();
  LDArg arg;
  arg.kind = TEXT;
  arg.text = text;
  return arg;
}

LDArg LDArg::makeObject(std::string reference) {
  LDArg arg;
  arg.kind = OBJECT;
  arg.text = std::move(reference);
  return arg;
}

bool LDArg::operator==(const LDArg& other) const {
  // No conversion between kinds: makeInt(1) and makeDouble(1.0) are unequal.
  if (kind != other.kind) return false;
  switch (kind) {
    case INT:
      return intValue == other.intValue;
    case DOUBLE:
      // Exact, with no tolerance; a NaN argument is unequal even to itself.
      return doubleValue == other.doubleValue;
    case BOOL:
      return boolValue == other.boolValue;
    case TEXT:
    case OBJECT:
      return text == other.text;
    case NULL_VALUE:
      break;
  }
  return true;
}

bool LDCall::operator==(const LDCall& other) const {
  // The vector comparison makes the number and order of arguments count too.
  return name == other.name && args == other.args && target == other.target &&
         result == other.result;
}
