// pageitems.cpp - the translator's owner rules over the page view, plus placed pins.
#include "analysis/pageitems.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "analysis/pointindex.h"
#include "base/lbkeyedhash.h"

namespace zpb {

namespace {

// As the translator compares names, ASCII letters without regard to case, against a name given
// in lower case, unrolled for it: a letter of the name matches its byte with bit 5 set (only the
// two cases of a letter do), any other byte only itself.
template <std::size_t N>
bool isNoCase(const char* a, const char (&lower)[N]) {
  for (std::size_t k = 0; k + 1 < N; ++k) {
    const char c = lower[k];
    const bool letter = c >= 'a' && c <= 'z';
    if ((letter ? (a[k] | 0x20) : a[k]) != c) return false;
  }
  return a[N - 1] == 0;
}

// A wire's two ends as one 64-bit key.
uint64_t ends(int x1, int y1, int x2, int y2) {
  return static_cast<uint64_t>(static_cast<uint16_t>(x1)) << 48 |
         static_cast<uint64_t>(static_cast<uint16_t>(y1)) << 32 |
         static_cast<uint64_t>(static_cast<uint16_t>(x2)) << 16 | static_cast<uint16_t>(y2);
}

std::string key2(int x, int y) { return std::to_string(x) + "." + std::to_string(y); }
std::string key4(int x1, int y1, int x2, int y2) { return key2(x1, y1) + "." + key2(x2, y2); }

// The first set's records of one kind put in reverse file order, the order the reader hands
// them out.
void handOut(std::vector<std::size_t>& records) { std::reverse(records.begin(), records.end()); }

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

PageOwners findOwners(const PageView& view) { return findOwners(view, false); }

PageOwners findOwners(const PageView& view, bool namesMadeOnce) {
  PageOwners o;
  FirstSetRecords firstSet = firstSetRecords(view);
  o.pinRule = choosePinRule(view, firstSet);
  const auto& records = view.records;
  // From here on every list of the first set runs in the reader's order.
  for (std::vector<std::size_t>* list : {&firstSet.components, &firstSet.wires, &firstSet.arcs,
                                         &firstSet.notes, &firstSet.properties, &firstSet.dots})
    handOut(*list);

  // findComponent: the first of the reader's order at a position, the file's last there.
  const std::vector<std::size_t>& comps = firstSet.components;
  PointIndex compAt(comps.size());
  emplaceEach(
      compAt, comps.size(),
      [&](std::size_t k) {
        const ComponentFields& c = view.component(records[comps[k]]);
        return pointKey(c.x, c.y);
      },
      [&](std::size_t k) { return comps[k]; });
  auto findComponent = [&](int x, int y) { return compAt.find(pointKey(x, y)); };

  o.instances.reserve(comps.size() + 1);  // as a rule one a component, and the border
  std::vector<bool> named(records.size(), false);
  auto addInstance = [&](std::size_t record, const char* name) {
    if (o.pageBorder < 0 && isNoCase(name, "page_border"))
      o.pageBorder = static_cast<int>(o.instances.size());
    named[record] = true;
    OwnerInstance in;
    in.record = record;
    in.name = name;
    o.instances.push_back(in);
  };

  const std::vector<std::size_t>& props = firstSet.properties;
  // The border's candidates (COMMENT_BODY TRUE of owner 0), in the reader's order: found in the
  // same pass as the PATH properties, tried after every PATH instance is made.
  std::vector<std::size_t> borders;
  {
    std::vector<std::size_t> paths;  // the PATH properties of owner 0, in the reader's order
    for (std::size_t i : props) {
      const PropertyFields& p = view.property(records[i]);
      if (p.owner != 0) continue;
      if (isNoCase(p.name, "path"))
        paths.push_back(i);
      else if (isNoCase(p.name, "comment_body") && isNoCase(p.value, "true"))
        borders.push_back(i);
    }
    findEach(
        compAt, paths.size(),
        [&](std::size_t k) {
          const PropertyFields& p = view.property(records[paths[k]]);
          return pointKey(p.x1, p.y1);
        },
        [&](std::size_t k, const std::size_t* comp) {
          if (comp != nullptr) addInstance(*comp, view.property(records[paths[k]]).value);
        });
  }
  for (std::size_t i : borders) {
    const PropertyFields& p = view.property(records[i]);
    const std::size_t* comp = findComponent(p.x1, p.y1);
    if (comp == nullptr) continue;
    const char* name = view.component(records[*comp]).name;
    if (isNoCase(name, "supply_0") || isNoCase(name, "supply_1")) continue;
    addInstance(*comp, "PAGE_BORDER");
    break;
  }
  // Position -> the first instance made there.
  PointIndex instanceAt(comps.size());
  auto instancePoint = [&](std::size_t k) {
    const ComponentFields& c = view.component(records[o.instances[k].record]);
    return pointKey(c.x, c.y);
  };
  emplaceEach(instanceAt, o.instances.size(), instancePoint, [](std::size_t k) { return k; });
  // Properties at a position go to the latest instance of the name first made there. Names are
  // as a rule made once, and then every instance is the latest of its name.
  if (!namesMadeOnce) {
    TextIndex latest(o.instances.size());
    bool repeated = false;
    uint64_t hashes[kIndexBatch];
    for (std::size_t from = 0; from < o.instances.size(); from += kIndexBatch) {
      const std::size_t n = std::min(kIndexBatch, o.instances.size() - from);
      latest.reserve(n);
      for (std::size_t k = 0; k < n; ++k) hashes[k] = latest.hashOf(o.instances[from + k].name);
      for (std::size_t k = 0; k < n; ++k) {
        auto [at, inserted] = latest.emplaceAt(o.instances[from + k].name, from + k, hashes[k]);
        *at = from + k;
        repeated |= !inserted;
      }
    }
    o.repeatedNames = repeated;
    if (repeated)
      for (std::size_t k = 0; k < o.instances.size(); ++k) {
        std::size_t* first = instanceAt.find(instancePoint(k));
        if (first != nullptr && *first == k) *first = *latest.find(o.instances[k].name);
      }
  }

  const std::vector<std::size_t>& wires = firstSet.wires;
  PointIndex wireAt(wires.size());  // the two ends -> first wire there
  o.wires.resize(wires.size());
  for (std::size_t k = 0; k < wires.size(); ++k) o.wires[k].record = wires[k];
  o.repeatedWireEnds = emplaceEach(
      wireAt, wires.size(),
      [&](std::size_t k) {
        const WireFields& f = view.wire(records[wires[k]]);
        return ends(f.x1, f.y1, f.x2, f.y2);
      },
      [](std::size_t k) { return k; });
  o.arcs = std::move(firstSet.arcs);
  o.notes = std::move(firstSet.notes);
  o.dots = std::move(firstSet.dots);

  // Where each property goes, and how many each owner receives.
  std::vector<Goes> goes(props.size(), Goes::Skip);
  std::vector<uint32_t> owner(props.size(), 0);  // an instance or a wire: fewer than records
  std::vector<std::size_t> bodyAt(o.instances.size() + 1, 0), pinAt(o.instances.size() + 1, 0),
      wireAtProps(o.wires.size() + 1, 0);
  // The owners are looked up in batches (kIndexBatch); a key equal to the one before it in the
  // same index takes its answer, as the properties of one owner come one after another.
  PointIndex* indexOf[kIndexBatch];
  uint64_t keys[kIndexBatch];
  std::size_t homes[kIndexBatch];
  const std::size_t* found[kIndexBatch];
  const PointIndex* lastIndex = nullptr;
  uint64_t lastKey = 0;
  const std::size_t* lastFound = nullptr;
  const PointIndex* queuedIndex = nullptr;
  uint64_t queuedKey = 0;
  // Where each property of a batch goes when its owner is found (Skip: a PATH property, which
  // names an instance and goes to none), decided as its key is made, so that the property is
  // read once.
  Goes aim[kIndexBatch];
  for (std::size_t from = 0; from < props.size(); from += kIndexBatch) {
    const std::size_t count = std::min(kIndexBatch, props.size() - from);
    for (std::size_t k = 0; k < count; ++k) {
      const PropertyFields& p = view.property(records[props[from + k]]);
      indexOf[k] = nullptr;
      aim[k] = Goes::Lost;
      if (isNoCase(p.name, "path")) {
        if (p.owner == 0) {
          indexOf[k] = &compAt;
          keys[k] = pointKey(p.x1, p.y1);
          aim[k] = Goes::Skip;
        }
      } else if (p.owner == 0 || p.owner == 256) {
        indexOf[k] = &instanceAt;
        keys[k] = pointKey(p.x1, p.y1);
        aim[k] = p.owner == 0 ? Goes::Body : Goes::Pin;
      } else if (p.owner == 1) {
        indexOf[k] = &wireAt;
        keys[k] = ends(p.x1, p.y1, p.x2, p.y2);
        aim[k] = Goes::Wire;
      }
      if (indexOf[k] == nullptr) continue;
      // A key repeated takes the answer before it (below): no probe to prepare.
      if (indexOf[k] != queuedIndex || keys[k] != queuedKey) homes[k] = indexOf[k]->home(keys[k]);
      queuedIndex = indexOf[k];
      queuedKey = keys[k];
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (indexOf[k] == nullptr) continue;
      if (indexOf[k] != lastIndex || keys[k] != lastKey) {
        lastIndex = indexOf[k];
        lastKey = keys[k];
        lastFound = indexOf[k]->findAt(keys[k], homes[k]);
      }
      found[k] = lastFound;
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t n = from + k;
      if (aim[k] == Goes::Lost || found[k] == nullptr) {
        goes[n] = Goes::Lost;
        continue;
      }
      goes[n] = aim[k];
      if (aim[k] == Goes::Skip) continue;
      const std::size_t at = *found[k];
      owner[n] = static_cast<uint32_t>(at);
      ++(aim[k] == Goes::Wire ? wireAtProps : aim[k] == Goes::Body ? bodyAt : pinAt)[at + 1];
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
      case Goes::Lost: {
        const PropertyFields& p = view.property(records[i]);
        if (isNoCase(p.name, "path")) {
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
      } break;
    }
  }
  for (auto i = comps.rbegin(); i != comps.rend(); ++i)  // file order
    if (!named[*i]) o.unnamedComponents.push_back(*i);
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
    in.pageBorder = isNoCase(oi.name, "page_border");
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
      if (isNoCase(p.name.c_str(), "sig_name")) {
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
