// netsjson.cpp - the nets as one JSON document.
#include "export/netsjson.h"

#include <nlohmann/json.hpp>

#include "export/latin1.h"

namespace zpb {

void writeNetsJson(OutputFile& out, const std::string& page, const PinRuleChoice& rule,
                   const NetInput& input, const NetResult& nets, bool pretty) {
  using nlohmann::ordered_json;
  ordered_json doc;
  doc["page"] = latin1ToUtf8(page);
  doc["pinRule"] = {{"rule", pinRuleName(rule.rule)},
                    {"placedBy", pinRuleName(rule.placedBy)},
                    {"reason", rule.reason}};
  ordered_json list = ordered_json::array();
  for (const Net& net : nets.nets) {
    ordered_json n;
    n["id"] = net.id;
    n["name"] = net.name.empty() ? ordered_json(nullptr) : ordered_json(latin1ToUtf8(net.name));
    ordered_json names = ordered_json::array();
    for (const std::string& name : net.names) names.push_back(latin1ToUtf8(name));
    n["names"] = std::move(names);
    ordered_json wires = ordered_json::array();
    for (size_t i : net.wires) {
      const NetWire& w = input.wires[i];
      wires.push_back(
          {{"offset", w.offset}, {"x1", w.a.x}, {"y1", w.a.y}, {"x2", w.b.x}, {"y2", w.b.y}});
    }
    n["wires"] = std::move(wires);
    ordered_json pins = ordered_json::array();
    for (size_t i : net.pins) {
      const NetPin& p = input.pins[i];
      pins.push_back({{"instance", latin1ToUtf8(p.instance)},
                      {"pin", p.key},
                      {"index", p.index},
                      {"offset", p.instanceOffset},
                      {"x", p.at.x},
                      {"y", p.at.y}});
    }
    n["pins"] = std::move(pins);
    list.push_back(std::move(n));
  }
  doc["nets"] = std::move(list);
  ordered_json junctions = ordered_json::array();
  for (const NetPoint& p : nets.junctions) junctions.push_back({{"x", p.x}, {"y", p.y}});
  doc["junctions"] = std::move(junctions);
  ordered_json warnings = ordered_json::array();
  for (const NetWarning& w : nets.warnings)
    warnings.push_back({{"kind", w.kind}, {"offset", w.offset}, {"text", latin1ToUtf8(w.text)}});
  doc["warnings"] = std::move(warnings);
  out.write(pretty ? doc.dump(2) : doc.dump());
  out.write("\n");
}

}  // namespace zpb
