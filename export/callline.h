// callline.h - one recorded data model call as one line of JSON.
#ifndef ZPB_EXPORT_CALLLINE_H
#define ZPB_EXPORT_CALLLINE_H

#include <string>

#include "datamodel/ldcall.h"

namespace zpb {

// The call as a compact JSON object, without a line end:
//   {"call":NAME,"target":REF,"args":[...],"result":REF}
// "target" only for a call on an instance or a wire, "result" only for a call whose object
// result was recorded (null for a null object). Integers and doubles are JSON numbers, bools
// true/false, null texts and null pointers null, texts strings (each byte read as ISO 8859-1),
// objects their references ("page#1").
std::string callLine(const LDCall& call);
// The same line appended to out.
void appendCallLine(std::string& out, const LDCall& call);

}  // namespace zpb

#endif  // ZPB_EXPORT_CALLLINE_H
