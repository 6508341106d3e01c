// nets.h - the page's connectivity: which wires and pins make one net, and its name.
//
// The rules (README, "nets"):
//  1. Wires whose ends meet are joined.
//  2. A wire end that lies on another wire between its ends (a T-joint) joins the two wires.
//  3. A connection dot joins every wire that passes through or ends at its position, and every
//     pin there. Wires that merely cross, with no dot and no end on the other, stay apart.
//  4. A pin (placed by the pin rule) joins the wires that end at its position and the other pins
//     there. A pin that lies on a wire between its ends is not joined (and warned about).
//  5. A net's names are its wires' signal names and the net names of the supply parts (parts
//     whose body carries a signal name) whose pins it holds. Nets that share a name are one
//     net: a name connects across the page.
//  6. A net with more than one name keeps the first (in file order of wires, then pins) and is
//     warned about; a pin that meets neither a wire nor another pin is warned about.
// Everything is exact integer geometry in the page's own units.
#ifndef ZPB_ANALYSIS_NETS_H
#define ZPB_ANALYSIS_NETS_H

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/pageitems.h"

namespace zpb {

struct NetPoint {
  int x = 0;
  int y = 0;
  bool operator==(const NetPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const NetPoint& o) const { return !(*this == o); }
  bool operator<(const NetPoint& o) const { return x != o.x ? x < o.x : y < o.y; }
};

// What the analysis needs of a page, in file order within each kind.
struct NetWire {
  int64_t offset = 0;  // the wire record's byte offset
  NetPoint a, b;       // its two ends
  std::string signal;  // its signal name (page bytes), empty when it has none
};

struct NetPin {
  int64_t instanceOffset = 0;  // the component record's byte offset
  std::string instance;        // the instance name (page bytes)
  std::string key;             // the pin key "X.Y" (the raw pair)
  int index = 0;               // the pin's index within its component, from 0
  NetPoint at;                 // placed position
  std::string supplyNet;       // the net a supply part's pins belong to, empty for other parts
};

struct NetDot {
  int64_t offset = 0;
  NetPoint at;
};

struct NetInput {
  std::vector<NetWire> wires;
  std::vector<NetPin> pins;
  std::vector<NetDot> dots;
};

struct Net {
  int id = 0;                      // from 1, in order of the net's first wire, else first pin
  std::string name;                // empty for an unnamed net
  std::vector<std::string> names;  // every name the net carries, in the order met
  std::vector<size_t> wires;       // indices into NetInput::wires, ascending
  std::vector<size_t> pins;        // indices into NetInput::pins, ascending
};

struct NetWarning {
  std::string kind;    // "two-names", "unconnected-pin", "pin-on-wire", "dot-on-nothing"
  int64_t offset = 0;  // the record concerned: the net's first wire (or pin's component), a dot
  std::string text;    // one line; names in it are page bytes
};

struct NetResult {
  std::vector<Net> nets;
  std::vector<int> wireNet;  // per wire: the id of its net
  std::vector<int> pinNet;   // per pin: the id of its net (a lone pin is a net of its own)
  // Per wire, the points between its ends where it is joined (T-joints met by another wire's
  // end, dots), in order from end a to end b: where a writer that joins only at ends must split.
  std::vector<std::vector<NetPoint>> splits;
  // Points that need a junction mark: dots that join something, T-joints, and points where
  // three or more wire ends meet. Sorted, each once.
  std::vector<NetPoint> junctions;
  std::vector<NetWarning> warnings;
};

// The wires, pins and dots of a drawing, each kind in file order. The page border's instance is
// the frame, not a part: its pins are left out. A supply part is an instance with a body property
// SIG_NAME (any case); its value names the net of the part's pins.
NetInput netInputOf(const PageItems& items);

// Applies the rules above. Cost: near linear in wires, pins and dots for wires that run
// horizontally or vertically; each slanted wire is tested against every point.
NetResult computeNets(const NetInput& input);

}  // namespace zpb

#endif  // ZPB_ANALYSIS_NETS_H
