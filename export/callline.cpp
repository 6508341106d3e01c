// callline.cpp - LDCall to a JSON object in the trace's key order.
#include "export/callline.h"

#include <nlohmann/json.hpp>

#include "export/latin1.h"

namespace zpb {

namespace {

using Json = nlohmann::ordered_json;

Json argument(const LDArg& arg) {
  switch (arg.kind) {
    case LDArg::INT:
      return arg.intValue;
    case LDArg::DOUBLE:
      return arg.doubleValue;
    case LDArg::BOOL:
      return arg.boolValue;
    case LDArg::TEXT:
      return latin1ToUtf8(arg.text);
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
  for (const LDArg& arg : call.args) args.push_back(argument(arg));
  if (call.hasResult()) {
    if (call.isNullResult())
      line["result"] = nullptr;
    else
      line["result"] = call.result;
  }
  return line.dump();
}

}  // namespace zpb
