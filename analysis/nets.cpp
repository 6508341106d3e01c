// nets.cpp - joins wires and pins into nets by the rules in nets.h.
#include "analysis/nets.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string_view>
#include <unordered_map>

#include "base/lbkeyedhash.h"

namespace zpb {

namespace {

uint64_t pack(NetPoint p) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32) | static_cast<uint32_t>(p.y);
}

class UnionFind {
 public:
  explicit UnionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  size_t find(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  // The smaller index becomes the root, so a set's root is its first element.
  void join(size_t a, size_t b) {
    a = find(a), b = find(b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    parent_[b] = a;
  }

 private:
  std::vector<size_t> parent_;
};

// True when p lies on the segment between a and b, not at either end.
bool strictlyInside(NetPoint p, NetPoint a, NetPoint b) {
  if (p == a || p == b) return false;
  int64_t cross =
      static_cast<int64_t>(b.x - a.x) * (p.y - a.y) - static_cast<int64_t>(b.y - a.y) * (p.x - a.x);
  if (cross != 0) return false;
  return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
         p.y <= std::max(a.y, b.y);
}

// Finds the wires that pass through a point between their ends. Level and upright wires are kept
// per line, sorted by their lower end with the running maximum of their upper ends, so a lookup
// visits only the wires that can hold the point, however many share the line.
class WireIndex {
 public:
  explicit WireIndex(const std::vector<NetWire>& wires) : wires_(wires) {
    for (size_t i = 0; i < wires.size(); ++i) {
      const NetWire& w = wires[i];
      if (w.a == w.b) continue;  // a wire of no length has no inside
      if (w.a.y == w.b.y)
        horizontal_[w.a.y].spans.push_back({std::min(w.a.x, w.b.x), std::max(w.a.x, w.b.x), i});
      else if (w.a.x == w.b.x)
        vertical_[w.a.x].spans.push_back({std::min(w.a.y, w.b.y), std::max(w.a.y, w.b.y), i});
      else
        slanted_.push_back(i);
    }
    for (auto* lines : {&horizontal_, &vertical_})
      for (auto& [key, line] : *lines) line.finish();
  }

  template <typename F>
  void forEachThrough(NetPoint p, F&& visit) const {
    auto scan = [&](const std::unordered_map<int, Line, LBKeyedValueHash>& lines, int key,
                    int along) {
      auto it = lines.find(key);
      if (it == lines.end()) return;
      const Line& line = it->second;
      // Spans starting before the point, walked back while one of them may still reach past it.
      size_t k =
          static_cast<size_t>(std::lower_bound(line.spans.begin(), line.spans.end(), along,
                                               [](const Span& s, int v) { return s.lo < v; }) -
                              line.spans.begin());
      while (k-- > 0 && line.reach[k] > along)
        if (line.spans[k].hi > along) visit(line.spans[k].wire);
    };
    scan(horizontal_, p.y, p.x);
    scan(vertical_, p.x, p.y);
    for (size_t i : slanted_)
      if (strictlyInside(p, wires_[i].a, wires_[i].b)) visit(i);
  }

 private:
  struct Span {
    int lo, hi;  // the wire's extent along its line
    size_t wire;
  };
  struct Line {
    std::vector<Span> spans;  // by lo, then by wire
    std::vector<int> reach;   // reach[k]: the largest hi of spans[0..k]
    void finish() {
      std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
        return a.lo != b.lo ? a.lo < b.lo : a.wire < b.wire;
      });
      reach.resize(spans.size());
      int most = INT_MIN;
      for (size_t k = 0; k < spans.size(); ++k) reach[k] = most = std::max(most, spans[k].hi);
    }
  };
  const std::vector<NetWire>& wires_;
  std::unordered_map<int, Line, LBKeyedValueHash> horizontal_;  // by y
  std::unordered_map<int, Line, LBKeyedValueHash> vertical_;    // by x
  std::vector<size_t> slanted_;
};

std::string pinLabel(const NetPin& pin) { return "pin " + pin.key + " of " + pin.instance; }

bool isSignalName(const std::string& name) {
  static const char kName[] = "SIG_NAME";
  if (name.size() != sizeof kName - 1) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != kName[i]) return false;
  return true;
}

}  // namespace

NetInput netInputOf(const PageItems& items) {
  NetInput in;
  in.wires.reserve(items.wires.size());
  for (const ItemWire& w : items.wires)
    in.wires.push_back({w.ref.offset,
                        {w.fields.x1, w.fields.y1},
                        {w.fields.x2, w.fields.y2},
                        w.hasSignal ? w.signal : std::string()});
  // Items come in file order as a rule: sorted only when they are not.
  auto byWire = [](const NetWire& a, const NetWire& b) { return a.offset < b.offset; };
  if (!std::is_sorted(in.wires.begin(), in.wires.end(), byWire))
    std::sort(in.wires.begin(), in.wires.end(), byWire);
  // Pins by their component record's offset, an instance's pins together in their order: the
  // instances stably sorted by offset, then their pins.
  std::vector<const ItemInstance*> instances;
  instances.reserve(items.instances.size());
  size_t pinCount = 0;
  for (const ItemInstance& inst : items.instances)
    if (!inst.pageBorder) {
      instances.push_back(&inst);
      pinCount += inst.pins.size();
    }
  auto byOffset = [](const ItemInstance* a, const ItemInstance* b) {
    return a->ref.offset < b->ref.offset;
  };
  if (!std::is_sorted(instances.begin(), instances.end(), byOffset))
    std::stable_sort(instances.begin(), instances.end(), byOffset);
  in.pins.reserve(pinCount);
  for (const ItemInstance* inst : instances) {
    const std::string* supply = nullptr;
    for (const ItemProperty& p : inst->properties)
      if (isSignalName(p.name)) {
        supply = &p.value;
        break;
      }
    for (size_t i = 0; i < inst->pins.size(); ++i) {
      NetPin& pin = in.pins.emplace_back();
      pin.instanceOffset = inst->ref.offset;
      pin.instance = inst->name;
      pin.key = inst->pins[i].place.key;
      pin.index = static_cast<int>(i);
      pin.at = {inst->pins[i].place.x, inst->pins[i].place.y};
      if (supply) pin.supplyNet = *supply;
    }
  }
  in.dots.reserve(items.dots.size());
  for (const ItemDot& d : items.dots) in.dots.push_back({d.ref.offset, {d.fields.x, d.fields.y}});
  auto byDot = [](const NetDot& a, const NetDot& b) { return a.offset < b.offset; };
  if (!std::is_sorted(in.dots.begin(), in.dots.end(), byDot))
    std::sort(in.dots.begin(), in.dots.end(), byDot);
  return in;
}

NetResult computeNets(const NetInput& input) {
  const size_t wireCount = input.wires.size();
  const size_t pinCount = input.pins.size();
  UnionFind sets(wireCount + pinCount);
  NetResult result;
  result.splits.resize(wireCount);

  // Every point where a wire ends or a pin sits, numbered as first met: wire ends first (so the
  // points where wires end are ids [0, endPointCount), in order of first appearance, and the
  // walk below does not depend on the table's order), then pins.
  constexpr uint32_t kNone = UINT32_MAX;
  LBValueMap<uint32_t> pointIds(2 * wireCount + pinCount);
  std::vector<NetPoint> points;
  points.reserve(2 * wireCount + pinCount);
  auto idOf = [&](NetPoint p) {
    const uint32_t next = static_cast<uint32_t>(points.size());
    if (pointIds.insert(pack(p), next)) {
      points.push_back(p);
      return next;
    }
    return *pointIds.find(pack(p));
  };
  auto findId = [&](NetPoint p) {
    const uint32_t* id = pointIds.find(pack(p));
    return id ? *id : kNone;
  };
  std::vector<uint32_t> endIds(2 * wireCount, kNone);  // per wire: its ends' points (b: none
                                                       // when it is a)
  for (size_t i = 0; i < wireCount; ++i) {
    endIds[2 * i] = idOf(input.wires[i].a);
    if (input.wires[i].b != input.wires[i].a) endIds[2 * i + 1] = idOf(input.wires[i].b);
  }
  const size_t endPointCount = points.size();
  std::vector<uint32_t> pinIds(pinCount);
  for (size_t i = 0; i < pinCount; ++i) pinIds[i] = idOf(input.pins[i].at);

  // Per point, the wires ending there and the pins there, ascending: [first[id], first[id + 1]).
  struct Members {
    std::vector<uint32_t> first;
    std::vector<size_t> items;
    size_t count(uint32_t id) const { return id == UINT32_MAX ? 0 : first[id + 1] - first[id]; }
    const size_t* begin(uint32_t id) const { return items.data() + first[id]; }
    const size_t* end(uint32_t id) const { return items.data() + first[id + 1]; }
  };
  auto group = [&](const std::vector<uint32_t>& ids, size_t per) {
    Members m;
    m.first.assign(points.size() + 1, 0);
    for (uint32_t id : ids)
      if (id != kNone) m.first[id + 1]++;
    for (size_t k = 1; k <= points.size(); ++k) m.first[k] += m.first[k - 1];
    m.items.resize(m.first.back());
    std::vector<uint32_t> fill(m.first.begin(), m.first.end() - 1);
    for (size_t k = 0; k < ids.size(); ++k)
      if (ids[k] != kNone) m.items[fill[ids[k]]++] = k / per;
    return m;
  };
  const Members ends = group(endIds, 2);
  const Members pinsAt = group(pinIds, 1);

  WireIndex through(input.wires);
  std::set<NetPoint> junctions;
  std::vector<std::set<NetPoint>> splitSets(wireCount);

  // Rules 1 and 2: ends that meet, and ends on another wire's inside.
  for (uint32_t id = 0; id < endPointCount; ++id) {
    const NetPoint p = points[id];
    const size_t first = *ends.begin(id);
    for (const size_t* w = ends.begin(id) + 1; w != ends.end(id); ++w) sets.join(first, *w);
    const size_t meeting = ends.count(id) + pinsAt.count(id);
    bool tee = false;
    through.forEachThrough(p, [&](size_t w) {
      sets.join(first, w);
      splitSets[w].insert(p);
      tee = true;
    });
    if (tee || meeting >= 3) junctions.insert(p);
  }

  // Rule 3: dots.
  std::vector<size_t> members;  // element indices
  for (const NetDot& dot : input.dots) {
    members.clear();
    const uint32_t id = findId(dot.at);
    if (ends.count(id)) members.insert(members.end(), ends.begin(id), ends.end(id));
    through.forEachThrough(dot.at, [&](size_t w) {
      members.push_back(w);
      splitSets[w].insert(dot.at);
    });
    if (pinsAt.count(id))
      for (const size_t* p = pinsAt.begin(id); p != pinsAt.end(id); ++p)
        members.push_back(wireCount + *p);
    for (size_t i = 1; i < members.size(); ++i) sets.join(members[0], members[i]);
    junctions.insert(dot.at);
    if (members.empty())
      result.warnings.push_back({"dot-on-nothing", dot.offset,
                                 "dot at (" + std::to_string(dot.at.x) + ", " +
                                     std::to_string(dot.at.y) + ") touches no wire or pin"});
  }

  // Rule 4: pins.
  for (size_t i = 0; i < pinCount; ++i) {
    const NetPin& pin = input.pins[i];
    const uint32_t id = pinIds[i];
    bool met = false;
    if (ends.count(id)) {
      for (const size_t* w = ends.begin(id); w != ends.end(id); ++w) sets.join(*w, wireCount + i);
      met = true;
    }
    for (const size_t* other = pinsAt.begin(id); other != pinsAt.end(id); ++other)
      sets.join(wireCount + *other, wireCount + i);
    if (pinsAt.count(id) > 1) met = true;
    if (met) continue;
    bool onWire = false;
    through.forEachThrough(pin.at, [&](size_t) { onWire = true; });
    if (onWire)
      result.warnings.push_back({"pin-on-wire", pin.instanceOffset,
                                 pinLabel(pin) + " lies on a wire between its ends, not joined"});
    else
      result.warnings.push_back(
          {"unconnected-pin", pin.instanceOffset, pinLabel(pin) + " meets no wire"});
  }

  // Rule 5: names, then nets that share a name become one.
  auto nameOf = [&](size_t element) -> const std::string& {
    return element < wireCount ? input.wires[element].signal
                               : input.pins[element - wireCount].supplyNet;
  };
  std::unordered_map<std::string_view, size_t, LBKeyedTextHash> firstWithName;
  for (size_t e = 0; e < wireCount + pinCount; ++e) {
    const std::string& name = nameOf(e);
    if (name.empty()) continue;
    auto [it, inserted] = firstWithName.emplace(name, e);
    if (!inserted) sets.join(it->second, e);
  }

  // Nets in order of their first element; names in the order met.
  std::vector<int> idOfRoot(wireCount + pinCount, 0);  // 0: no net yet
  result.wireNet.resize(wireCount);
  result.pinNet.resize(pinCount);
  for (size_t e = 0; e < wireCount + pinCount; ++e) {
    int& id = idOfRoot[sets.find(e)];
    if (id == 0) {
      id = static_cast<int>(result.nets.size()) + 1;
      Net net;
      net.id = id;
      result.nets.push_back(std::move(net));
    }
    Net& net = result.nets[static_cast<size_t>(id - 1)];
    if (e < wireCount) {
      net.wires.push_back(e);
      result.wireNet[e] = net.id;
    } else {
      net.pins.push_back(e - wireCount);
      result.pinNet[e - wireCount] = net.id;
    }
    const std::string& name = nameOf(e);
    if (!name.empty() && std::find(net.names.begin(), net.names.end(), name) == net.names.end())
      net.names.push_back(name);
  }

  // Rule 6.
  for (Net& net : result.nets) {
    if (net.names.empty()) continue;
    net.name = net.names.front();
    if (net.names.size() < 2) continue;
    std::string text = "net " + net.name + " also carries the name";
    if (net.names.size() > 2) text += 's';
    for (size_t i = 1; i < net.names.size(); ++i) text += (i > 1 ? ", " : " ") + net.names[i];
    int64_t offset = !net.wires.empty() ? input.wires[net.wires.front()].offset
                                        : input.pins[net.pins.front()].instanceOffset;
    result.warnings.push_back({"two-names", offset, text});
  }

  for (size_t w = 0; w < wireCount; ++w) {
    std::vector<NetPoint> points(splitSets[w].begin(), splitSets[w].end());
    NetPoint a = input.wires[w].a;
    auto distance = [a](NetPoint p) {
      return std::llabs(static_cast<long long>(p.x) - a.x) +
             std::llabs(static_cast<long long>(p.y) - a.y);
    };
    std::sort(points.begin(), points.end(),
              [&](NetPoint l, NetPoint r) { return distance(l) < distance(r); });
    result.splits[w] = std::move(points);
  }
  result.junctions.assign(junctions.begin(), junctions.end());
  return result;
}

}  // namespace zpb
