// pins.cpp - the pin placement rule: wire ends first, pin keys on a tie.
#include "analysis/pins.h"

#include <charconv>
#include <cstdint>

#include "analysis/pointindex.h"

namespace zpb {

namespace {

std::string pinCount(int n) { return std::to_string(n) + (n == 1 ? " pin" : " pins"); }

}  // namespace

const char* pinRuleName(PinRule rule) {
  switch (rule) {
    case PinRule::Relative:
      return "relative";
    case PinRule::Absolute:
      return "absolute";
    case PinRule::Unknown:
      return "unknown";
  }
  return "?";
}

std::string pinKey(const PinPair& pair) {
  char text[16];  // "-32768.-32768" at most
  char* end = std::to_chars(text, text + 6, static_cast<int>(pair.x)).ptr;
  *end++ = '.';
  end = std::to_chars(end, text + sizeof text, static_cast<int>(pair.y)).ptr;
  return std::string(text, end);
}

PlacedPin placePin(int x, int y, const PinPair& pair, PinRule rule) {
  PlacedPin pin;
  pin.raw = pair;
  pin.key = pinKey(pair);
  pin.x = rule == PinRule::Absolute ? pair.x : x + pair.x;
  pin.y = rule == PinRule::Absolute ? pair.y : y + pair.y;
  return pin;
}

PinRuleChoice choosePinRule(const PageView& view) {
  PinRuleChoice choice;
  // Wire ends, each with two marks: a pin placed relative (bit 0), taken as a page position
  // (bit 1) met it. Hits count distinct points: under the absolute reading, every part that
  // shares a pin layout puts its pins on the same few points, so one wire end there would
  // otherwise count once per part and outvote the wires that really meet pins placed relative
  // to their parts.
  PointIndex ends(2 * view.wires.size());
  for (const PageRecord& r : view.records)
    if (r.set == 0 && r.kind == RecordKind::Wire) {
      const WireFields& w = view.wire(r);
      ends.emplace(pointKey(w.x1, w.y1), 0);
      ends.emplace(pointKey(w.x2, w.y2), 0);
    }
  auto hit = [&](uint64_t point, std::size_t mark, int& hits) {
    std::size_t* marks = ends.find(point);
    if (marks == nullptr || (*marks & mark) != 0) return;
    *marks |= mark;
    ++hits;
  };
  // Components by position; a later one at the same place stands for it, as lookups find it.
  PointIndex at(view.components.size());
  for (const PageRecord& r : view.records) {
    if (r.set != 0 || r.kind != RecordKind::Component) continue;
    const ComponentFields& c = view.component(r);
    *at.emplace(pointKey(c.x, c.y), r.index).first = r.index;
    for (const PinPair& p : c.pins) {
      ++choice.pins;
      hit(pointKey(c.x + p.x, c.y + p.y), 1, choice.relativeHits);
      hit(pointKey(p.x, p.y), 2, choice.absoluteHits);
    }
  }
  for (const PageRecord& r : view.records) {
    if (r.set != 0 || r.kind != RecordKind::Property) continue;
    const PropertyFields& p = view.property(r);
    if (p.owner != 256) continue;
    const std::size_t* found = at.find(pointKey(p.x1, p.y1));
    if (found == nullptr) continue;
    const ComponentFields& c = view.components[*found];
    bool same = false, relative = false, absolute = false;
    for (const PinPair& pair : c.pins) {
      same |= pair.x == p.x2 && pair.y == p.y2;
      relative |= c.x + pair.x == p.x2 && c.y + pair.y == p.y2;
      absolute |= pair.x - c.x == p.x2 && pair.y - c.y == p.y2;
    }
    if (same || relative == absolute) continue;  // no evidence either way
    if (relative) ++choice.keysRelative;
    if (absolute) ++choice.keysAbsolute;
  }

  const std::string wires = "of " + pinCount(choice.pins) + ", " +
                            std::to_string(choice.relativeHits) +
                            " pin positions meet a wire end placed relative to their component, " +
                            std::to_string(choice.absoluteHits) + " taken as page positions";
  const std::string keys = std::to_string(choice.keysRelative) + " pin keys speak for relative, " +
                           std::to_string(choice.keysAbsolute) + " for absolute";
  if (choice.pins == 0) {
    choice.reason = "unknown: no component has pin pairs";
  } else if (choice.relativeHits != choice.absoluteHits) {
    choice.rule = choice.relativeHits > choice.absoluteHits ? PinRule::Relative : PinRule::Absolute;
    choice.reason = std::string(pinRuleName(choice.rule)) + ": " + wires;
  } else if (choice.keysRelative != choice.keysAbsolute) {
    choice.rule = choice.keysRelative > choice.keysAbsolute ? PinRule::Relative : PinRule::Absolute;
    choice.reason = std::string(pinRuleName(choice.rule)) + ": " + wires + "; " + keys;
  } else {
    choice.reason = "unknown: the evidence is even: " + wires + "; " + keys;
  }
  if (choice.rule == PinRule::Unknown) choice.reason += "; pins are placed relative";
  choice.placedBy = choice.rule == PinRule::Absolute ? PinRule::Absolute : PinRule::Relative;
  return choice;
}

}  // namespace zpb
