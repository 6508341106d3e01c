// pins.h - where a component's pins are on the page: the one rule every writer places them by.
//
// The page format does not say what a component's pin pairs mean. They are either offsets from
// the component's position (relative) or page positions (absolute). The rule is chosen per page
// by evidence, on the components and wires of the first record set:
//   1. wire ends: the rule under which more pins meet a wire end wins;
//   2. on a tie, the pin keys of pin properties (owner ISPINPROP, key "x2.y2"): a key equal to a
//      pair minus its component's position speaks for absolute pairs (keys are offsets), a key
//      equal to a pair plus the position for relative pairs; a key equal to the pair itself is
//      the usual case and says nothing;
//   3. still even (or no pins at all): "unknown", and pins are placed relative to the component,
//      the convention of symbol-based editors, which also keeps a component's pins with it.
// A pin's key is its raw pair as "x.y", the text by which pin properties name it.
#ifndef ZPB_ANALYSIS_PINS_H
#define ZPB_ANALYSIS_PINS_H

#include <string>

#include "analysis/pageview.h"

namespace zpb {

enum class PinRule { Relative, Absolute, Unknown };

// "relative", "absolute", "unknown".
const char* pinRuleName(PinRule rule);

// The rule chosen for a page and the evidence behind it.
struct PinRuleChoice {
  PinRule rule = PinRule::Unknown;       // what the evidence says
  PinRule placedBy = PinRule::Relative;  // what pins are placed by: never Unknown
  int pins = 0;                          // pin pairs of the first set's components
  int relativeHits = 0;  // distinct pin points that meet a wire end when placed relative
  int absoluteHits = 0;  // ... when the pairs are taken as page positions
  int keysRelative = 0;  // pin keys that speak for relative pairs
  int keysAbsolute = 0;  // ... for absolute pairs
  std::string reason;    // one sentence: which rule and why
};

// Weighs the evidence of the page. Pure: reads the view only.
PinRuleChoice choosePinRule(const PageView& view);
// The same, with the view's first-set records by kind at hand (firstSetRecords(view)).
PinRuleChoice choosePinRule(const PageView& view, const FirstSetRecords& firstSet);

// A pin where the rule puts it.
struct PlacedPin {
  int x = 0, y = 0;  // page position (int: a relative sum may leave the 16-bit range)
  PinPair raw;       // the pair as the file holds it
  std::string key;   // "x.y" of the raw pair
};

// Places one pair of a component at (x, y) by rule (Unknown places relative).
PlacedPin placePin(int x, int y, const PinPair& pair, PinRule rule);

// The key of a pin pair: "x.y".
std::string pinKey(const PinPair& pair);

}  // namespace zpb

#endif  // ZPB_ANALYSIS_PINS_H
