// pageitems.cpp - the translator's owner rules over the page view, plus placed pins.
#include "analysis/pageitems.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "analysis/pointindex.h"
#include "base/lbkeyedhash.h"

namespace zpb {

namespace {

int lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// As the translator compares names: ASCII letters without regard to case.
bool sameNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int d =
        lowerAscii(static_cast<unsigned char>(*a)) - lowerAscii(static_cast<unsigned char>(*b));
    if (d != 0) return false;
    if (*a == 0) return true;
  }
}

// A wire's two ends as one 64-bit key.
uint64_t ends(int x1, int y1, int x2, int y2) {
  return static_cast<uint64_t>(static_cast<uint16_t>(x1)) << 48 |
         static_cast<uint64_t>(static_cast<uint16_t>(y1)) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(x2)) << 16 | static_cast<uint16_t>(y2);
}

std::string key2(int x, int y) { return std::to_string(x) + "." + std::to_string(y); }
std::string key4(int x1, int y1, int x2, int y2) { return key2(x1, y1) + "." + key2(x2, y2); }

// The first set's records of one kind, reverse file order: the order the reader hands them out.
std::vector<std::size_t> handedOut(const PageView& view, RecordKind kind, std::size_t expected) {
  std::vector<std::size_t> out;
  out.reserve(expected);
  for (std::size_t i = view.records.size(); i-- > 0;)
    if (view.records[i].set == 0 && view.records[i].kind == kind) out.push_back(i);
  return out;
}

// Where a property goes, found before any is placed so that every list is sized once.
enum class Goes : uint8_t { Skip, Body, Pin, Wire, Lost };

}  // namespace

std::string_view ownerText(const char* text) {
  const std::size_t n = std::strlen(text);
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') return std::string_view(text + 1, n - 2);
  return std::string_view(text, n);
}

int visibilityOf(int nvvv) {
  switch (nvvv) {
    case 0:     // MAYBEDEFPROP
    case 512:   // ISDEFPROP
    case 1024:  // INVISIBLE
      return 0;
    case 1:  // VALUVIS
      return 1;
    case 256:  // NAMEVIS
      return 3;
    default:  // VISIBLE and everything else
      return 2;
  }
}

PageOwners findOwners(const PageView& view) {
  PageOwners o;
  o.pinRule = choosePinRule(view);
  const auto& records = view.records;

  // findComponent: the first of the reader's order at a position, the file's last there.
  const std::vector<std::size_t> comps =
      handedOut(view, RecordKind::Component, view.components.size());
  PointIndex compAt(comps.size());
  for (std::size_t i : comps) {
    const ComponentFields& c = view.component(records[i]);
    compAt.emplace(pointKey(c.x, c.y), i);
  }
  auto findComponent = [&](int x, int y) { return compAt.find(pointKey(x, y)); };

  PointIndex instanceAt(comps.size());    // position -> first instance made there
  o.instances.reserve(comps.size() + 1);  // as a rule one a component, and the border
  std::vector<bool> named(records.size(), false);
  auto addInstance = [&](std::size_t record, const char* name) {
    const ComponentFields& c = view.component(records[record]);
    instanceAt.emplace(pointKey(c.x, c.y), o.instances.size());
    if (o.pageBorder < 0 && sameNoCase(name, "PAGE_BORDER"))
      o.pageBorder = static_cast<int>(o.instances.size());
    named[record] = true;
    OwnerInstance in;
    in.record = record;
    in.name = name;
    o.instances.push_back(in);
  };

  const std::vector<std::size_t> props =
      handedOut(view, RecordKind::Property, view.properties.size());
  for (std::size_t i : props) {
    const PropertyFields& p = view.property(records[i]);
    if (p.owner != 0 || !sameNoCase(p.name, "PATH")) continue;
    const std::size_t* comp = findComponent(p.x1, p.y1);
    if (comp != nullptr) addInstance(*comp, p.value);
  }
  for (std::size_t i : props) {
    const PropertyFields& p = view.property(records[i]);
    if (!sameNoCase(p.name, "COMMENT_BODY") || !sameNoCase(p.value, "TRUE") || p.owner != 0)
      continue;
    const std::size_t* comp = findComponent(p.x1, p.y1);
    if (comp == nullptr) continue;
    const char* name = view.component(records[*comp]).name;
    if (sameNoCase(name, "supply_0") || sameNoCase(name, "supply_1")) continue;
    addInstance(*comp, "PAGE_BORDER");
    break;
  }
  // Properties at a position go to the latest instance of the name first made there.
  {
    std::unordered_map<std::string_view, std::size_t, LBKeyedTextHash> latest;
    latest.reserve(o.instances.size());
    for (std::size_t k = 0; k < o.instances.size(); ++k) latest[o.instances[k].name] = k;
    for (std::size_t k = 0; k < o.instances.size(); ++k) {
      const ComponentFields& c = view.component(records[o.instances[k].record]);
      std::size_t* first = instanceAt.find(pointKey(c.x, c.y));
      if (first != nullptr && *first == k) *first = latest.at(o.instances[k].name);
    }
  }

  const std::vector<std::size_t> wires = handedOut(view, RecordKind::Wire, view.wires.size());
  PointIndex wireAt(wires.size());  // the two ends -> first wire there
  o.wires.reserve(wires.size());
  for (std::size_t i : wires) {
    const WireFields& f = view.wire(records[i]);
    wireAt.emplace(ends(f.x1, f.y1, f.x2, f.y2), o.wires.size());
    OwnerWire w;
    w.record = i;
    o.wires.push_back(w);
  }
  o.arcs = handedOut(view, RecordKind::Arc, view.arcs.size());
  o.notes = handedOut(view, RecordKind::Note, view.notes.size());
  o.dots = handedOut(view, RecordKind::Dot, view.dots.size());

  // Where each property goes, and how many each owner receives.
  std::vector<Goes> goes(props.size(), Goes::Skip);
  std::vector<std::size_t> owner(props.size(), 0);
  std::vector<std::size_t> bodyAt(o.instances.size() + 1, 0), pinAt(o.instances.size() + 1, 0),
      wireAtProps(o.wires.size() + 1, 0);
  for (std::size_t n = 0; n < props.size(); ++n) {
    const PropertyFields& p = view.property(records[props[n]]);
    if (sameNoCase(p.name, "PATH")) {
      if (p.owner != 0 || findComponent(p.x1, p.y1) == nullptr) goes[n] = Goes::Lost;
      continue;
    }
    if (p.owner == 0 || p.owner == 256) {
      const std::size_t* in = instanceAt.find(pointKey(p.x1, p.y1));
      if (in == nullptr) {
        goes[n] = Goes::Lost;
      } else {
        goes[n] = p.owner == 0 ? Goes::Body : Goes::Pin;
        owner[n] = *in;
        ++(p.owner == 0 ? bodyAt : pinAt)[*in + 1];
      }
    } else if (p.owner == 1) {
      const std::size_t* w = wireAt.find(ends(p.x1, p.y1, p.x2, p.y2));
      if (w == nullptr) {
        goes[n] = Goes::Lost;
      } else {
        goes[n] = Goes::Wire;
        owner[n] = *w;
        ++wireAtProps[*w + 1];
      }
    } else {
      goes[n] = Goes::Lost;
    }
  }
  // Counts into ranges, then each property into its owner's next place.
  for (std::size_t k = 0; k < o.instances.size(); ++k) {
    bodyAt[k + 1] += bodyAt[k];
    pinAt[k + 1] += pinAt[k];
    o.instances[k].bodyBegin = o.instances[k].bodyEnd = bodyAt[k];
    o.instances[k].pinBegin = o.instances[k].pinEnd = pinAt[k];
  }
  for (std::size_t k = 0; k < o.wires.size(); ++k) {
    wireAtProps[k + 1] += wireAtProps[k];
    o.wires[k].begin = o.wires[k].end = wireAtProps[k];
  }
  o.body.resize(bodyAt.back());
  o.pin.resize(pinAt.back());
  o.wireProperties.resize(wireAtProps.back());

  auto lose = [&](std::size_t record, std::string key, std::string reason) {
    o.lostProperties.push_back({record, std::move(key), std::move(reason)});
  };
  for (std::size_t n = 0; n < props.size(); ++n) {
    const std::size_t i = props[n];
    const PropertyFields& p = view.property(records[i]);
    switch (goes[n]) {
      case Goes::Skip:
        break;
      case Goes::Body:
        o.body[o.instances[owner[n]].bodyEnd++] = i;
        break;
      case Goes::Pin:
        o.pin[o.instances[owner[n]].pinEnd++] = i;
        break;
      case Goes::Wire:
        o.wireProperties[o.wires[owner[n]].end++] = i;
        break;
      case Goes::Lost:
        if (sameNoCase(p.name, "PATH")) {
          if (p.owner != 0)
            lose(i, key2(p.x1, p.y1),
                 "a PATH property of owner kind " + std::to_string(p.owner) + " names no instance");
          else
            lose(i, key2(p.x1, p.y1), "a PATH property at no component names no instance");
        } else if (p.owner == 0 || p.owner == 256) {
          const std::string key = key2(p.x1, p.y1);
          lose(i, key, "no instance at " + key);
        } else if (p.owner == 1) {
          const std::string key = key4(p.x1, p.y1, p.x2, p.y2);
          lose(i, key, "no wire with the ends " + key);
        } else {
          lose(i, key2(p.x1, p.y1), "owner kind " + std::to_string(p.owner) + " is not translated");
        }
        break;
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].set == 0 && records[i].kind == RecordKind::Component && !named[i])
      o.unnamedComponents.push_back(i);
  return o;
}

PageItems buildItems(const PageView& view) {
  PageOwners o = findOwners(view);
  PageItems items;
  items.pinRule = o.pinRule;
  items.pageBorder = o.pageBorder;
  const auto& records = view.records;
  auto property = [&](std::size_t i) {
    const PropertyFields& p = view.property(records[i]);
    ItemProperty ip;
    ip.name = std::string(ownerText(p.name));
    ip.value = std::string(ownerText(p.value));
    ip.visibility = visibilityOf(p.nvvv);
    ip.record = i;
    ip.offset = records[i].offset;
    return ip;
  };
  items.instances.reserve(o.instances.size());
  for (const OwnerInstance& oi : o.instances) {
    const ComponentFields& c = view.component(records[oi.record]);
    ItemInstance in;
    in.name = oi.name;
    in.x = c.x;
    in.y = c.y;
    in.component = c.name;
    in.version = c.version;
    in.pageBorder = sameNoCase(oi.name, "PAGE_BORDER");
    in.record = oi.record;
    in.ref = {RecordKind::Component, records[oi.record].offset};
    in.pins.reserve(c.pins.size());
    for (const PinPair& p : c.pins)
      in.pins.push_back({placePin(c.x, c.y, p, items.pinRule.placedBy), {}});
    in.properties.reserve(oi.bodyEnd - oi.bodyBegin);
    for (std::size_t k = oi.bodyBegin; k < oi.bodyEnd; ++k)
      in.properties.push_back(property(o.body[k]));
    in.pinProperties.reserve(oi.pinEnd - oi.pinBegin);
    for (std::size_t k = oi.pinBegin; k < oi.pinEnd; ++k) {
      const PropertyFields& p = view.property(records[o.pin[k]]);
      ItemProperty ip = property(o.pin[k]);
      ip.pin = key2(p.x2, p.y2);
      // The key names the pin whose raw pair it spells.
      for (ItemPin& pin : in.pins)
        if (pin.place.raw.x == p.x2 && pin.place.raw.y == p.y2) pin.properties.push_back(ip);
      in.pinProperties.push_back(std::move(ip));
    }
    items.instances.push_back(std::move(in));
  }
  items.wires.reserve(o.wires.size());
  for (const OwnerWire& ow : o.wires) {
    ItemWire w;
    w.fields = view.wire(records[ow.record]);
    w.record = ow.record;
    w.ref = {RecordKind::Wire, records[ow.record].offset};
    w.properties.reserve(ow.end - ow.begin);
    for (std::size_t k = ow.begin; k < ow.end; ++k)
      w.properties.push_back(property(o.wireProperties[k]));
    for (const ItemProperty& p : w.properties)
      if (sameNoCase(p.name.c_str(), "SIG_NAME")) {
        w.hasSignal = true;
        w.signal = p.value;
        break;
      }
    items.wires.push_back(std::move(w));
  }
  items.arcs.reserve(o.arcs.size());
  for (std::size_t i : o.arcs) {
    ItemArc a;
    a.fields = view.arc(records[i]);
    a.record = i;
    a.ref = {RecordKind::Arc, records[i].offset};
    a.translated = a.fields.radius > 0;
    items.arcs.push_back(a);
  }
  items.notes.reserve(o.notes.size());
  for (std::size_t i : o.notes)
    items.notes.push_back({view.note(records[i]), i, {RecordKind::Note, records[i].offset}});
  items.dots.reserve(o.dots.size());
  for (std::size_t i : o.dots)
    items.dots.push_back({view.dot(records[i]), i, {RecordKind::Dot, records[i].offset}});
  items.unnamedComponents = std::move(o.unnamedComponents);
  items.lostProperties = std::move(o.lostProperties);
  return items;
}

}  // namespace zpb
