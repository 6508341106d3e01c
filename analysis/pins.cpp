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
  return choosePinRule(view, firstSetRecords(view));
}

PinRuleChoice choosePinRule(const PageView& view, const FirstSetRecords& firstSet) {
  PinRuleChoice choice;
  // Wire ends, each with two marks: a pin placed relative (bit 0), taken as a page position
  // (bit 1) met it. Hits count distinct points: under the absolute reading, every part that
  // shares a pin layout puts its pins on the same few points, so one wire end there would
  // otherwise count once per part and outvote the wires that really meet pins placed relative
  // to their parts.
  PointIndex ends(2 * firstSet.wires.size());
  // Keys go to the index in batches, each batch's slots asked for from memory at once: on a
  // large page nearly every probe is a cache miss.
  constexpr std::size_t kBatch = 32;
  uint64_t queue[kBatch];
  std::size_t homes[kBatch];
  std::size_t marks[kBatch];  // for the pins: the mark a hit sets
  std::size_t queued = 0;
  auto insertQueued = [&] {
    ends.reserve(queued);
    for (std::size_t k = 0; k < queued; ++k) homes[k] = ends.home(queue[k]);
    for (std::size_t k = 0; k < queued; ++k) ends.emplaceAt(queue[k], 0, homes[k]);
    queued = 0;
  };
  for (std::size_t i : firstSet.wires) {
    const WireFields& w = view.wire(view.records[i]);
    queue[queued++] = pointKey(w.x1, w.y1);
    queue[queued++] = pointKey(w.x2, w.y2);
    if (queued == kBatch) insertQueued();
  }
  insertQueued();
  auto hitQueued = [&] {
    for (std::size_t k = 0; k < queued; ++k) homes[k] = ends.home(queue[k]);
    for (std::size_t k = 0; k < queued; ++k) {
      std::size_t* found = ends.findAt(queue[k], homes[k]);
      if (found == nullptr || (*found & marks[k]) != 0) continue;
      *found |= marks[k];
      ++(marks[k] == 1 ? choice.relativeHits : choice.absoluteHits);
    }
    queued = 0;
  };
  // Components by position; a later one at the same place stands for it, as lookups find it.
  PointIndex at(firstSet.components.size());
  for (std::size_t i : firstSet.components) {
    const PageRecord& r = view.records[i];
    const ComponentFields& c = view.component(r);
    *at.emplace(pointKey(c.x, c.y), r.index).first = r.index;
    for (const PinPair& p : c.pins) {
      ++choice.pins;
      queue[queued] = pointKey(c.x + p.x, c.y + p.y);
      marks[queued++] = 1;
      queue[queued] = pointKey(p.x, p.y);
      marks[queued++] = 2;
      if (queued == kBatch) hitQueued();
    }
  }
  hitQueued();
  for (std::size_t i : firstSet.properties) {
    const PropertyFields& p = view.property(view.records[i]);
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
