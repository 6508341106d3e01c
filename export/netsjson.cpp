// netsjson.cpp - the nets as JSON events.
#include "export/netsjson.h"

#include "export/textcodec.h"

namespace zpb {

// Streams one page's nets to a JSON sink in a single pass, as one object whose members come out in
// the order of the calls. A net holds index lists for its wires and pins, so their coordinates,
// offsets and keys are looked up in input. The nets must therefore have been computed from that
// same input, or the indexes would point at other wires and pins. Junctions and warnings belong to
// the page and follow the nets.
void emitNets(JsonSink& s, const std::string& page, const PinRuleChoice& rule,
              const NetInput& input, const NetResult& nets) {
  s.beginObject();
  s.memberString("page", decodeName(page));
  s.key("pinRule");
  s.beginObject();
  s.memberString("rule", pinRuleName(rule.rule));
  s.memberString("placedBy", pinRuleName(rule.placedBy));
  s.memberLatin1("reason", rule.reason);
  s.endObject();
  s.key("nets");
  s.beginArray();
  for (const Net& net : nets.nets) {
    s.beginObject();
    s.member("id", net.id);
    s.key("name");
    // An unnamed net keeps its name member, as null, so a reader can count on the key.
    if (net.name.empty())
      s.null();
    else
      s.latin1(net.name);
    s.key("names");
    s.beginArray();
    for (const std::string& name : net.names) s.latin1(name);
    s.endArray();
    s.key("wires");
    s.beginArray();
    // Here i is a position in input.wires, not a record offset.
    for (size_t i : net.wires) {
      const NetWire& w = input.wires[i];
      s.beginObject();
      s.member("offset", w.offset);
      s.member("x1", w.a.x);
      s.member("y1", w.a.y);
      s.member("x2", w.b.x);
      s.member("y2", w.b.y);
      s.endObject();
    }
    s.endArray();
    s.key("pins");
    s.beginArray();
    for (size_t i : net.pins) {
      const NetPin& p = input.pins[i];
      s.beginObject();
      s.memberLatin1("instance", p.instance);
      s.memberString("pin", p.key);
      s.member("index", p.index);
      s.member("offset", p.instanceOffset);
      s.member("x", p.at.x);
      s.member("y", p.at.y);
      s.endObject();
    }
    s.endArray();
    s.endObject();
  }
  s.endArray();
  s.key("junctions");
  s.beginArray();
  for (const NetPoint& p : nets.junctions) {
    s.beginObject();
    s.member("x", p.x);
    s.member("y", p.y);
    s.endObject();
  }
  s.endArray();
  s.key("warnings");
  s.beginArray();
  for (const NetWarning& w : nets.warnings) {
    s.beginObject();
    s.memberString("kind", w.kind);
    s.member("offset", w.offset);
    s.memberLatin1("text", w.text);
    s.endObject();
  }
  s.endArray();
  s.endObject();
}

}  // namespace zpb
