// pageitems.cpp - the translator's owner rules over the page view, plus placed pins.
#include "analysis/pageitems.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_map>

#include "base/lbkeyedhash.h"

namespace zpb {

namespace {

bool sameNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int d =
        std::tolower(static_cast<unsigned char>(*a)) - std::tolower(static_cast<unsigned char>(*b));
    if (d != 0) return false;
    if (*a == 0) return true;
  }
}

// As the translator hands texts on: one pair of enclosing double quotes removed.
std::string stripQuotes(const char* text) {
  std::string s(text);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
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

uint64_t point(int x, int y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32 | static_cast<uint32_t>(y);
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
std::vector<std::size_t> handedOut(const PageView& view, RecordKind kind) {
  std::vector<std::size_t> out;
  for (std::size_t i = view.records.size(); i-- > 0;)
    if (view.records[i].set == 0 && view.records[i].kind == kind) out.push_back(i);
  return out;
}

}  // namespace

PageItems buildItems(const PageView& view) {
  PageItems items;
  items.pinRule = choosePinRule(view);
  const auto& records = view.records;

  // findComponent: the first of the reader's order at a position, the file's last there.
  std::unordered_map<uint64_t, std::size_t, LBKeyedValueHash> compAt;
  for (std::size_t i : handedOut(view, RecordKind::Component)) {
    const ComponentFields& c = view.component(records[i]);
    compAt.try_emplace(point(c.x, c.y), i);
  }
  auto findComponent = [&](int x, int y) -> const std::size_t* {
    auto found = compAt.find(point(x, y));
    return found == compAt.end() ? nullptr : &found->second;
  };

  std::unordered_map<uint64_t, std::size_t, LBKeyedValueHash>
      instanceAt;  // position -> first instance made there
  std::unordered_map<std::string, std::size_t, LBKeyedTextHash>
      byName;  // name -> the latest instance
  std::vector<bool> named(records.size(), false);
  auto addInstance = [&](std::size_t record, const std::string& name) {
    const ComponentFields& c = view.component(records[record]);
    ItemInstance in;
    in.name = name;
    in.x = c.x;
    in.y = c.y;
    in.component = c.name;
    in.version = c.version;
    in.pageBorder = sameNoCase(name.c_str(), "PAGE_BORDER");
    in.record = record;
    in.ref = {RecordKind::Component, records[record].offset};
    for (const PinPair& p : c.pins)
      in.pins.push_back({placePin(c.x, c.y, p, items.pinRule.placedBy), {}});
    instanceAt.try_emplace(point(c.x, c.y), items.instances.size());
    byName[name] = items.instances.size();
    if (in.pageBorder && items.pageBorder < 0)
      items.pageBorder = static_cast<int>(items.instances.size());
    named[record] = true;
    items.instances.push_back(std::move(in));
  };

  const std::vector<std::size_t> props = handedOut(view, RecordKind::Property);
  for (std::size_t i : props) {
    const PropertyFields& p = view.property(records[i]);
    const std::size_t* comp = findComponent(p.x1, p.y1);
    if (comp != nullptr && sameNoCase(p.name, "PATH") && p.owner == 0) addInstance(*comp, p.value);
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

  std::unordered_map<uint64_t, std::size_t, LBKeyedValueHash>
      wireAt;  // the two ends -> first wire there
  for (std::size_t i : handedOut(view, RecordKind::Wire)) {
    ItemWire w;
    w.fields = view.wire(records[i]);
    w.record = i;
    w.ref = {RecordKind::Wire, records[i].offset};
    wireAt.try_emplace(ends(w.fields.x1, w.fields.y1, w.fields.x2, w.fields.y2),
                       items.wires.size());
    items.wires.push_back(std::move(w));
  }
  for (std::size_t i : handedOut(view, RecordKind::Arc)) {
    ItemArc a;
    a.fields = view.arc(records[i]);
    a.record = i;
    a.ref = {RecordKind::Arc, records[i].offset};
    a.translated = a.fields.radius > 0;
    items.arcs.push_back(a);
  }
  for (std::size_t i : handedOut(view, RecordKind::Note))
    items.notes.push_back({view.note(records[i]), i, {RecordKind::Note, records[i].offset}});
  for (std::size_t i : handedOut(view, RecordKind::Dot))
    items.dots.push_back({view.dot(records[i]), i, {RecordKind::Dot, records[i].offset}});

  auto lose = [&](std::size_t record, std::string key, std::string reason) {
    items.lostProperties.push_back({record, std::move(key), std::move(reason)});
  };
  for (std::size_t i : props) {
    const PropertyFields& p = view.property(records[i]);
    if (sameNoCase(p.name, "PATH")) {
      if (p.owner != 0)
        lose(i, key2(p.x1, p.y1),
             "a PATH property of owner kind " + std::to_string(p.owner) + " names no instance");
      else if (findComponent(p.x1, p.y1) == nullptr)
        lose(i, key2(p.x1, p.y1), "a PATH property at no component names no instance");
      continue;
    }
    ItemProperty ip;
    ip.name = stripQuotes(p.name);
    ip.value = stripQuotes(p.value);
    ip.visibility = visibilityOf(p.nvvv);
    ip.record = i;
    ip.offset = records[i].offset;
    // The name first made at the position, then the latest instance of that name.
    auto instanceFor = [&](int x, int y) -> ItemInstance* {
      auto first = instanceAt.find(point(x, y));
      if (first == instanceAt.end()) return nullptr;
      return &items.instances[byName.at(items.instances[first->second].name)];
    };
    if (p.owner == 0 || p.owner == 256) {
      ItemInstance* in = instanceFor(p.x1, p.y1);
      if (in == nullptr) {
        const std::string key = key2(p.x1, p.y1);
        lose(i, key, "no instance at " + key);
        continue;
      }
      if (p.owner == 0) {
        in->properties.push_back(std::move(ip));
      } else {
        ip.pin = key2(p.x2, p.y2);
        for (ItemPin& pin : in->pins)
          if (pin.place.key == ip.pin) pin.properties.push_back(ip);
        in->pinProperties.push_back(std::move(ip));
      }
    } else if (p.owner == 1) {
      auto w = wireAt.find(ends(p.x1, p.y1, p.x2, p.y2));
      if (w == wireAt.end()) {
        const std::string key = key4(p.x1, p.y1, p.x2, p.y2);
        lose(i, key, "no wire with the ends " + key);
        continue;
      }
      items.wires[w->second].properties.push_back(std::move(ip));
    } else {
      lose(i, key2(p.x1, p.y1), "owner kind " + std::to_string(p.owner) + " is not translated");
    }
  }
  for (ItemWire& w : items.wires)
    for (const ItemProperty& p : w.properties)
      if (sameNoCase(p.name.c_str(), "SIG_NAME")) {
        w.hasSignal = true;
        w.signal = p.value;
        break;
      }
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].set == 0 && records[i].kind == RecordKind::Component && !named[i])
      items.unnamedComponents.push_back(i);
  return items;
}

}  // namespace zpb
