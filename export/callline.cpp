// callline.cpp - LDCall to a JSON object in the trace's key order.
#include "export/callline.h"

#include <nlohmann/json.hpp>

#include "export/textcodec.h"

namespace zpb {

namespace {

using Json = nlohmann::ordered_json;

// Texts of a call that come from the page's path rather than from inside the page: the page
// and folder names of addPage and setObjContext.
bool takesNames(const LDCall& call) {
  return call.name == "addPage" || call.name == "setObjContext";
}

Json argument(const LDArg& arg, bool name) {
  switch (arg.kind) {
    case LDArg::INT:
      return arg.intValue;
    case LDArg::DOUBLE:
      return arg.doubleValue;
    case LDArg::BOOL:
      return arg.boolValue;
    case LDArg::TEXT:
      return name ? decodeName(arg.text) : decodePageText(arg.text);
    case LDArg::OBJECT:
      return arg.text;  // a reference: plain ASCII
    case LDArg::NULL_VALUE:
      break;
  }
  return nullptr;
}

}  // namespace

std::string callLine(const LDCall& call) {
  Json line;
  line["call"] = call.name;
  if (!call.target.empty()) line["target"] = call.target;
  Json& args = line["args"] = Json::array();
  const bool names = takesNames(call);
  for (const LDArg& arg : call.args) args.push_back(argument(arg, names));
  if (call.hasResult()) {
    if (call.isNullResult())
      line["result"] = nullptr;
    else
      line["result"] = call.result;
  }
  return line.dump();
}

}  // namespace zpb
