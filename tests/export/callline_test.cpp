// The trace's lines written straight into text against the same object built as a JSON value
// and dumped: every kind of argument, texts that need escaping in every encoding, names that are
// not UTF-8, results present, absent and null.
#include "export/callline.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "export/textcodec.h"

namespace {

using Json = nlohmann::ordered_json;

// Builds the reference line with the JSON library. Json keeps members in insertion order, so the
// order of the assignments here is part of what is compared: call, target, args, result.
std::string dumped(const LDCall& call) {
  // The call's name alone picks the decoder, for all its TEXT arguments: decodeName for these two
  // calls, decodePageText for the rest.
  const bool names = call.name == "addPage" || call.name == "setObjContext";
  Json line;
  line["call"] = call.name;
  if (!call.target.empty()) line["target"] = call.target;
  // A reference into line, whose members sit in a vector: adding another member may move them, so
  // args must not be used once "result" is added. A call without arguments still gets an empty
  // array.
  Json& args = line["args"] = Json::array();
  for (const LDArg& arg : call.args) {
    switch (arg.kind) {
      case LDArg::INT:
        args.push_back(arg.intValue);
        break;
      case LDArg::DOUBLE:
        args.push_back(arg.doubleValue);
        break;
      case LDArg::BOOL:
        args.push_back(arg.boolValue);
        break;
      case LDArg::TEXT:
        args.push_back(names ? zpb::decodeName(arg.text) : zpb::decodePageText(arg.text));
        break;
      case LDArg::OBJECT:
        args.push_back(arg.text);
        break;
      case LDArg::NULL_VALUE:
        args.push_back(nullptr);
        break;
    }
  }
  // Three outcomes: no member at all, a JSON null, or the result as a string.
  if (call.hasResult()) {
    if (call.isNullResult())
      line["result"] = nullptr;
    else
      line["result"] = call.result;
  }
  // dump() throws on text that is not UTF-8, so the decoders have to deliver valid UTF-8; names,
  // targets, object texts and results go in undecoded.
  return line.dump();
}

LDCall call(std::string name, std::vector<LDArg> args, std::string target = "",
            std::string result = "") {
  LDCall c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.target = std::move(target);
  c.result = std::move(result);
  return c;
}

TEST(CallLine, EqualsTheDumpedObjectInEveryEncoding) {
  const std::string texts[] = {
      "",
      "R1",
      "\"quoted\" \\ back",
      std::string("ctl \x01\x08\x09\x0a\x0c\x0d\x1f\x7f end"),
      "high \xe9\xfc\x80\x9f\xff",
      "utf8 \xc3\xa9 and broken \xc3",
      std::string(300, 'x') + "\"",
  };
  std::vector<LDCall> calls;
  calls.push_back(
      call("addPage", {LDArg::makeText("page \xe9"), LDArg::makeText("dir")}, "", "page#1"));
  calls.push_back(call("setObjContext", {LDArg::makeText("name \xff\xfe")}));
  calls.push_back(call("getObjContext", {LDArg::makeText("U1")}, "", LD_NULL_RESULT));
  // The comparison is on text, so -0.0 must keep its sign, 90.0 its ".0", and 1e20 its exponent
  // form, 1e+20.
  calls.push_back(
      call("addArc",
           {LDArg::makeInt(-32768), LDArg::makeInt(32767), LDArg::makeInt(0), LDArg::makeInt(7),
            LDArg::makeDouble(0.1), LDArg::makeDouble(359.9), LDArg::makeDouble(-0.0),
            LDArg::makeDouble(1e20), LDArg::makeDouble(0.0001), LDArg::makeDouble(90.0)},
           "page#1"));
  calls.push_back(call("setVersion",
                       {LDArg::makeBool(true), LDArg::makeBool(false), LDArg::makeNull(),
                        LDArg::makeObject("wire#3")},
                       "instance#2"));
  for (const std::string& text : texts)
    calls.push_back(
        call("addInstanceProperty",
             {LDArg::makeText(text.c_str()), LDArg::makeText(text.c_str()), LDArg::makeInt(3)},
             "instance#9"));

  for (const zpb::TextEncoding encoding :
       {zpb::TextEncoding::Latin1, zpb::TextEncoding::Cp1252, zpb::TextEncoding::Utf8}) {
    zpb::setPageTextEncoding(encoding);
    // Never cleared between calls, so each appendCallLine must leave the earlier lines intact.
    std::string appended;
    for (const LDCall& c : calls) {
      EXPECT_EQ(zpb::callLine(c), dumped(c)) << c.name;
      zpb::appendCallLine(appended, c);
      appended += '\n';
    }
    std::string expected;
    for (const LDCall& c : calls) expected += dumped(c) + '\n';
    EXPECT_EQ(appended, expected);
  }
  // The setting outlives this test. EXPECT_EQ does not return on a mismatch, so this line is still
  // reached.
  zpb::setPageTextEncoding(zpb::TextEncoding::Latin1);
}

}  // namespace
