// ldcall.h - LDCall and LDArg, one recorded call on the data model and its arguments.
#ifndef ZPB_DATAMODEL_LDCALL_H
#define ZPB_DATAMODEL_LDCALL_H

#include <string>
#include <vector>

#include "module/zpb_export.h"

// The result of a call that returned a null object.
constexpr const char LD_NULL_RESULT[] = "null";
// The reference of a pointer that the recorder does not know.
constexpr const char LD_UNKNOWN_OBJECT[] = "object#?";

// One argument of a recorded call. Exactly one of the value fields is meaningful, by kind:
//   NULL_VALUE  a null text or a null pointer
//   INT         intValue (Domain values are recorded as INT)
//   DOUBLE      doubleValue
//   BOOL        boolValue
//   TEXT        text: the bytes of the text given
//   OBJECT      text: a reference "kind#N" such as "page#1", "instance#2", "wire#3", where N
//               is the id of the object in the model that made it, or LD_UNKNOWN_OBJECT
struct ZPB_API LDArg {
  enum Kind { NULL_VALUE, INT, DOUBLE, BOOL, TEXT, OBJECT };

  static LDArg makeNull();
  static LDArg makeInt(int value);
  static LDArg makeDouble(double value);
  static LDArg makeBool(bool value);
  // A null text gives a NULL_VALUE argument.
  static LDArg makeText(const char* text);
  static LDArg makeObject(std::string reference);

  // Same kind and same meaningful value.
  bool operator==(const LDArg& other) const;
  bool operator!=(const LDArg& other) const { return !(*this == other); }

  Kind kind = NULL_VALUE;
  int intValue = 0;
  double doubleValue = 0.0;
  bool boolValue = false;
  std::string text;
};

// One call, in the form the recorder logs it.
struct ZPB_API LDCall {
  // The operation's name: setObjContext, getObjContext, addPage, addInstance, addWire, addArc,
  // addText, addInstanceProperty, addWireProperty, addPinProperty, setCompName, setVersion,
  // setPageBorder or setSigName.
  std::string name;
  // Every argument, in the order of the operation's parameters.
  std::vector<LDArg> args;
  // For a call on an instance or a wire: its reference ("instance#2"); empty for a call on the
  // data model itself.
  std::string target;
  // For addPage, addWire and getObjContext: the reference of the object returned, or
  // LD_NULL_RESULT when it was null. Empty for every other call.
  std::string result;

  bool hasResult() const { return !result.empty(); }
  bool isNullResult() const { return result == LD_NULL_RESULT; }
  bool operator==(const LDCall& other) const;
  bool operator!=(const LDCall& other) const { return !(*this == other); }
};

#endif  // ZPB_DATAMODEL_LDCALL_H
