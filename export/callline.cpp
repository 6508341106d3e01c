// callline.cpp - LDCall to a JSON object in the trace's key order, written straight into text.
#include "export/callline.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "export/jsonsink.h"
#include "export/textcodec.h"

namespace zpb {

namespace {

// Texts of a call that come from the page's path rather than from inside the page: the page
// and folder names of addPage and setObjContext.
bool takesNames(const LDCall& call) {
  return call.name == "addPage" || call.name == "setObjContext";
}

// text between quotes, escaped as every JSON text of the tool is.
void appendQuoted(std::string& out, std::string_view text, bool fromLatin1) {
  const std::size_t used = out.size();
  out.resize(used + 6 * text.size() + 2);
  char* end = JsonTextWriter::quote(&out[used], text, fromLatin1);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void appendArgument(std::string& out, const LDArg& arg, bool name) {
  switch (arg.kind) {
    case LDArg::INT: {
      char digits[16];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, arg.intValue).ptr);
      return;
    }
    case LDArg::DOUBLE:
      // The angles of arcs and notes: few, and written by the library's own number formatting.
      out += nlohmann::json(arg.doubleValue).dump();
      return;
    case LDArg::BOOL:
      out += arg.boolValue ? "true" : "false";
      return;
    case LDArg::TEXT:
      if (name)
        appendQuoted(out, decodeName(arg.text), false);
      else if (pageTextEncoding() == TextEncoding::Latin1)
        appendQuoted(out, arg.text, true);
      else
        appendQuoted(out, decodePageText(arg.text), false);
      return;
    case LDArg::OBJECT:
      appendQuoted(out, arg.text, false);  // a reference: plain ASCII
      return;
    case LDArg::NULL_VALUE:
      break;
  }
  out += "null";
}

}  // namespace

void appendCallLine(std::string& out, const LDCall& call) {
  out += "{\"call\":";
  appendQuoted(out, call.name, false);
  if (!call.target.empty()) {
    out += ",\"target\":";
    appendQuoted(out, call.target, false);
  }
  out += ",\"args\":[";
  const bool names = takesNames(call);
  for (std::size_t k = 0; k < call.args.size(); ++k) {
    if (k != 0) out += ',';
    appendArgument(out, call.args[k], names);
  }
  out += ']';
  if (call.hasResult()) {
    out += ",\"result\":";
    if (call.isNullResult())
      out += "null";
    else
      appendQuoted(out, call.result, false);
  }
  out += '}';
}

std::string callLine(const LDCall& call) {
  std::string line;
  appendCallLine(line, call);
  return line;
}

}  // namespace zpb
