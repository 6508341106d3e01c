// pageitems.h - the page as a drawing: named instances with placed pins, wires with their
// signal names, arcs, notes, dots, each tied to the record it came from.
//
// Instances, properties and their owners follow the translator's rules exactly (PATH properties
// of owner 0 at a component's position name instances; the first qualifying COMMENT_BODY
// property names the page border; properties find their owner by position key), so that a writer
// working from the page view draws what the data model holds, and the lists come in the order the
// translator makes them (within a kind, reverse file order): item i is the data model's object i.
// Only the first record set is drawn; the report (analysis/report.h) lists the rest.
#ifndef ZPB_ANALYSIS_PAGEITEMS_H
#define ZPB_ANALYSIS_PAGEITEMS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/pageview.h"
#include "analysis/pins.h"

namespace zpb {

// The record an item came from: the viewer's data- references, the report's offsets.
struct RecordRef {
  RecordKind kind = RecordKind::Wire;
  long offset = 0;
};

// A property as its owner receives it: quotes stripped, visibility mapped as the translator maps
// nvvv. `record` indexes PageView::records.
struct ItemProperty {
  std::string name, value;
  int visibility = 0;
  std::string pin;  // pin properties: the pin key "x2.y2"; empty otherwise
  std::size_t record = 0;
  long offset = 0;
};

struct ItemPin {
  PlacedPin place;                       // position, raw pair, key
  std::vector<ItemProperty> properties;  // pin properties whose key is this pin's
};

struct ItemInstance {
  std::string name;  // the PATH value, or PAGE_BORDER
  int x = 0, y = 0;
  std::string component;  // the component record's name
  int version = 0;
  bool pageBorder = false;
  std::size_t record = 0;  // the component record (PageView::records)
  RecordRef ref;
  std::vector<ItemProperty> properties;     // body properties, in the translator's order
  std::vector<ItemProperty> pinProperties;  // every pin property, matched to a pin or not
  std::vector<ItemPin> pins;                // file order of the pairs
};

struct ItemWire {
  WireFields fields;
  std::size_t record = 0;
  RecordRef ref;
  bool hasSignal = false;
  std::string signal;  // the value of the wire's first SIG_NAME property
  std::vector<ItemProperty> properties;
};

struct ItemArc {
  ArcFields fields;
  std::size_t record = 0;
  RecordRef ref;
  bool translated = false;  // the translator adds only arcs whose radius is above 0
};

struct ItemNote {
  NoteFields fields;
  std::size_t record = 0;
  RecordRef ref;
};

struct ItemDot {
  DotFields fields;
  std::size_t record = 0;
  RecordRef ref;
};

// Properties that reached no owner, and why (for the report).
struct LostProperty {
  std::size_t record = 0;
  std::string key;  // the owner key looked up: "x1.y1" or "x1.y1.x2.y2"
  std::string reason;
};

struct PageItems {
  PinRuleChoice pinRule;
  std::vector<ItemInstance> instances;  // the translator's order
  std::vector<ItemWire> wires;          // first set, reverse file order
  std::vector<ItemArc> arcs;            // first set, reverse file order, translated or not
  std::vector<ItemNote> notes;          // first set, reverse file order
  std::vector<ItemDot> dots;            // first set, reverse file order
  // First-set components that got no instance (no PATH property and not the page border).
  std::vector<std::size_t> unnamedComponents;
  std::vector<LostProperty> lostProperties;
  // The page border instance, or -1.
  int pageBorder = -1;
};

// Builds the drawing from the view (which must outlive nothing: everything is copied). A broken
// view gives the items of the records read whole.
PageItems buildItems(const PageView& view);

// The same owners in compact form, for a writer that walks the data model's objects and wants
// the records behind them, not copies of their texts: instances, wires and the rest in the
// order of PageItems, each property as its record's number (PageView::records), grouped by
// owner. buildItems is this, expanded. Valid while the view is (names point at its texts).
struct OwnerInstance {
  std::size_t record = 0;                  // the component record
  const char* name = "";                   // the PATH value (a page text), or "PAGE_BORDER"
  std::size_t bodyBegin = 0, bodyEnd = 0;  // its body properties: PageOwners::body[begin, end)
  std::size_t pinBegin = 0, pinEnd = 0;    // its pin properties: PageOwners::pin[begin, end)
};

struct OwnerWire {
  std::size_t record = 0;
  std::size_t begin = 0, end = 0;  // its properties: PageOwners::wireProperties[begin, end)
};

struct PageOwners {
  PinRuleChoice pinRule;
  std::vector<OwnerInstance> instances;                // PageItems::instances' order
  std::vector<OwnerWire> wires;                        // first set, reverse file order
  std::vector<std::size_t> arcs, notes, dots;          // records; first set, reverse file order
  std::vector<std::size_t> body, pin, wireProperties;  // property records, by owner, in order
  std::vector<std::size_t> unnamedComponents;
  std::vector<LostProperty> lostProperties;
  int pageBorder = -1;
  // True when an instance name was made more than once (the data model then merges their
  // properties into the latest of the name).
  bool repeatedNames = false;
  // True when two first-set wires have the same ends (properties then find one of them).
  bool repeatedWireEnds = false;
};

PageOwners findOwners(const PageView& view);
// The same for a view whose instance names are known to be made once each (translatesDirectly
// (view) is true: no two PATH properties of owner kind 0 share a value, none is the border's),
// without looking for a name made twice.
PageOwners findOwners(const PageView& view, bool namesMadeOnce);

// A property's name or value as its owner receives it: one pair of enclosing double quotes
// removed. Views the page text.
std::string_view ownerText(const char* text);

// What the translator makes of a property's nvvv word.
int visibilityOf(int nvvv);

}  // namespace zpb

#endif  // ZPB_ANALYSIS_PAGEITEMS_H
