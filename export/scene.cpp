// scene.cpp - layout of a page for drawing: sizes, bodies, stubs, labels, nets, the border.
#include "export/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <strings.h>
#include <unordered_map>

namespace zpb {

namespace {

// Grids tried, largest first; the page's grid is the first that most coordinates sit on.
constexpr int kGrids[] = {100, 50, 25, 20, 10, 5, 2};
constexpr double kGridShare = 0.9;
// Label size bounds, in grids: the page's text size is taken within them.
constexpr double kLabelMin = 0.3, kLabelMax = 1.0, kLabelDefault = 0.4;
// Line spacing of stacked labels, in label sizes.
constexpr double kLineSpacing = 1.2;
// A sans-serif character's width at most, in font sizes.
constexpr double kCharWidth = 0.6;

// Data model visibility values (the translator's mapping of the record's code).
constexpr int kHidden = 0, kValue = 1, kBoth = 2, kName = 3;

bool nameIs(const LBString& name, const char* want) {
  return strcasecmp(name.c_str(), want) == 0;
}

std::uint64_t pointKey(int x, int y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
         static_cast<std::uint32_t>(y);
}

double pageGrid(const LDPage& page, const SceneExtras& extras) {
  std::vector<int> coordinates;
  for (const LDWire* w : page.wires())
    coordinates.insert(coordinates.end(), {w->getX1(), w->getY1(), w->getX2(), w->getY2()});
  for (const LDInstance* i : page.instances())
    coordinates.insert(coordinates.end(), {i->getX(), i->getY()});
  for (const ComponentPins& c : extras.components)
    for (const ScenePin& p : c.pins) coordinates.insert(coordinates.end(), {p.x, p.y});
  if (coordinates.empty()) return kGrids[0];
  for (int grid : kGrids) {
    std::size_t on = 0;
    for (int c : coordinates) on += c % grid == 0;
    if (on >= kGridShare * coordinates.size()) return grid;
  }
  return 1;
}

double medianTextSize(const LDPage& page) {
  std::vector<int> sizes;
  for (const LDCommentText* t : page.texts())
    if (t->getSize() > 0) sizes.push_back(t->getSize());
  if (sizes.empty()) return 0;
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  return sizes[sizes.size() / 2];
}

// The text a property shows by its visibility; empty when it shows nothing.
std::string shown(const LDProperty& p) {
  switch (p.visibility) {
    case kHidden:
      return "";
    case kValue:
      return p.value.str();
    case kName:
      return p.name.str();
    case kBoth:
    default:
      return p.name.str() + "=" + p.value.str();
  }
}

// Union-find over wire indices.
struct Joins {
  std::vector<int> parent;
  explicit Joins(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int find(int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(int a, int b) {
    a = find(a);
    b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

// The wire's net name: its signal name, else the value of its first SIG_NAME property.
const LBString* signalOf(const LDWire& w) {
  if (w.hasSigName() && !w.getSigName().isEmpty()) return &w.getSigName();
  for (const LDProperty& p : w.properties())
    if (nameIs(p.name, "SIG_NAME") && !p.value.isEmpty()) return &p.value;
  return nullptr;
}

void buildNets(Scene& scene) {
  const std::size_t n = scene.wires.size();
  Joins joins(n);
  std::unordered_map<std::uint64_t, int> endAt;
  endAt.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const LDWire& w = *scene.wires[i].wire;
    for (std::uint64_t key : {pointKey(w.getX1(), w.getY1()), pointKey(w.getX2(), w.getY2())}) {
      auto [it, fresh] = endAt.emplace(key, static_cast<int>(i));
      if (!fresh) joins.join(it->second, static_cast<int>(i));
    }
  }
  // A dot also joins the wires that pass through it (a T-joint onto a wire's middle).
  if (!scene.dots.empty()) {
    std::unordered_map<int, std::vector<int>> byRow, byColumn;
    for (std::size_t i = 0; i < n; ++i) {
      const LDWire& w = *scene.wires[i].wire;
      if (w.getY1() == w.getY2()) byRow[w.getY1()].push_back(static_cast<int>(i));
      if (w.getX1() == w.getX2()) byColumn[w.getX1()].push_back(static_cast<int>(i));
    }
    for (const SceneDot& d : scene.dots) {
      int first = -1;
      auto take = [&](int i) {
        if (first < 0)
          first = i;
        else
          joins.join(first, i);
      };
      auto end = endAt.find(pointKey(d.x, d.y));
      if (end != endAt.end()) take(end->second);
      if (auto row = byRow.find(d.y); row != byRow.end())
        for (int i : row->second) {
          const LDWire& w = *scene.wires[i].wire;
          if (d.x >= std::min(w.getX1(), w.getX2()) && d.x <= std::max(w.getX1(), w.getX2()))
            take(i);
        }
      if (auto column = byColumn.find(d.x); column != byColumn.end())
        for (int i : column->second) {
          const LDWire& w = *scene.wires[i].wire;
          if (d.y >= std::min(w.getY1(), w.getY2()) && d.y <= std::max(w.getY1(), w.getY2()))
            take(i);
        }
    }
  }
  // A net per group that has a signal name somewhere; the first wire's name wins.
  std::unordered_map<int, int> netOfRoot;
  for (std::size_t i = 0; i < n; ++i) {
    const LBString* signal = signalOf(*scene.wires[i].wire);
    if (!signal) continue;
    int root = joins.find(static_cast<int>(i));
    if (netOfRoot.count(root)) continue;
    netOfRoot[root] = static_cast<int>(scene.nets.size());
    scene.nets.push_back(SceneNet{signal->str(), {}});
  }
  for (std::size_t i = 0; i < n; ++i) {
    auto it = netOfRoot.find(joins.find(static_cast<int>(i)));
    if (it == netOfRoot.end()) continue;
    scene.wires[i].net = it->second;
    scene.nets[it->second].wires.push_back(static_cast<int>(i));
  }
}

// Body box and stubs. The box spans the instance's position and its pins; each pin's stub
// runs from the pin inward, perpendicular to the side of the box the pin is nearest to, and
// the body is the box drawn back by a stub on every side that has pins.
void layOutBody(SceneInstance& si, double stub) {
  const LDInstance& i = *si.instance;
  double left = i.getX(), right = left, bottom = i.getY(), top = bottom;
  for (const ScenePin& p : si.pins) {
    left = std::min<double>(left, p.x);
    right = std::max<double>(right, p.x);
    bottom = std::min<double>(bottom, p.y);
    top = std::max<double>(top, p.y);
  }
  const double cx = (left + right) / 2, cy = (bottom + top) / 2;
  const double halfW = std::max((right - left) / 2, 1e-9), halfH = std::max((top - bottom) / 2, 1e-9);
  bool side[4] = {false, false, false, false};  // left, right, bottom, top
  for (ScenePin& p : si.pins) {
    const double dx = (p.x - cx) / halfW, dy = (p.y - cy) / halfH;
    const bool horizontal = std::fabs(dx) >= std::fabs(dy) && (right - left) > 0;
    const bool vertical = !horizontal && (top - bottom) > 0;
    p.bodyX = p.x;
    p.bodyY = p.y;
    if (horizontal) {
      const int s = dx < 0 ? 0 : 1;
      side[s] = true;
      p.bodyX = p.x + (s == 0 ? stub : -stub);
    } else if (vertical) {
      const int s = dy < 0 ? 2 : 3;
      side[s] = true;
      p.bodyY = p.y + (s == 2 ? stub : -stub);
    } else {  // a pin on the position itself: a stub to the right
      side[1] = true;
      p.bodyX = p.x - stub;
    }
  }
  if (side[0]) left += stub;
  if (side[1]) right -= stub;
  if (side[2]) bottom += stub;
  if (side[3]) top -= stub;
  // At least a stub wide and high around the middle.
  if (right - left < stub) {
    const double m = (left + right) / 2;
    left = m - stub / 2;
    right = m + stub / 2;
  }
  if (top - bottom < stub) {
    const double m = (bottom + top) / 2;
    bottom = m - stub / 2;
    top = m + stub / 2;
  }
  si.left = left;
  si.right = right;
  si.bottom = bottom;
  si.top = top;
}

void addLabels(SceneInstance& si, double label) {
  const LDInstance& i = *si.instance;
  double y = si.top - label * 0.8;
  for (const LDProperty& p : i.properties()) {
    if (nameIs(p.name, "REFDES")) si.refdes = p.value.str();
    if (nameIs(p.name, "VALUE")) si.value = p.value.str();
    std::string text = nameIs(p.name, "SIG_NAME") && p.visibility != kHidden ? p.value.str() : shown(p);
    if (text.empty()) continue;
    SceneLabel l;
    l.text = std::move(text);
    l.x = si.right + label * 0.3;
    l.y = y;
    l.cls = "property";
    l.name = p.name.str();
    l.ref.kind = "property";
    si.labels.push_back(std::move(l));
    y -= label * kLineSpacing;
  }
  for (const LDPinProperty& p : i.pinProperties()) {
    std::string text = shown(p);
    if (text.empty()) continue;
    SceneLabel l;
    l.text = std::move(text);
    l.cls = "property pin-property";
    l.name = p.name.str();
    l.ref.kind = "property";
    l.x = i.getX();
    l.y = i.getY();
    for (const ScenePin& pin : si.pins)
      if (pin.key == p.pinKey.str()) {
        l.x = pin.x;
        l.y = pin.y + label * 0.3;
      }
    si.labels.push_back(std::move(l));
  }
}

void wireLabels(SceneWire& sw, const Scene& scene) {
  const LDWire& w = *sw.wire;
  const bool vertical = w.getX1() == w.getX2();
  const double mx = (w.getX1() + w.getX2()) / 2.0, my = (w.getY1() + w.getY2()) / 2.0;
  double offset = scene.label * 0.3;
  for (const LDProperty& p : w.properties()) {
    const bool signal = nameIs(p.name, "SIG_NAME");
    std::string text = signal ? (p.visibility != kHidden ? p.value.str() : "") : shown(p);
    if (text.empty()) continue;
    SceneLabel l;
    l.text = std::move(text);
    l.cls = signal ? "net-name" : "property";
    l.name = p.name.str();
    l.ref.kind = "property";
    l.anchor = vertical ? "start" : "middle";
    l.x = vertical ? mx + offset : mx;
    l.y = vertical ? my : my + offset;
    offset += scene.label * kLineSpacing;
    sw.labels.push_back(std::move(l));
  }
}

struct Extent {
  bool empty = true;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  void add(double x, double y) {
    if (empty) {
      minX = maxX = x;
      minY = maxY = y;
      empty = false;
      return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
};

}  // namespace

Scene buildScene(const LDPage& page, SceneExtras extras) {
  Scene scene;
  scene.page = &page;
  scene.grid = pageGrid(page, extras);
  scene.textSize = medianTextSize(page);
  scene.label = scene.textSize > 0
                    ? std::clamp(scene.textSize, kLabelMin * scene.grid, kLabelMax * scene.grid)
                    : kLabelDefault * scene.grid;
  scene.stub = scene.grid / 2;
  scene.dots = std::move(extras.dots);
  scene.warnings = std::move(extras.warnings);

  std::unordered_map<std::uint64_t, const ComponentPins*> componentAt;
  for (const ComponentPins& c : extras.components) componentAt.emplace(pointKey(c.x, c.y), &c);

  Extent extent;
  int index = 0;
  for (const LDInstance* i : page.instances()) {
    SceneInstance si;
    si.instance = i;
    si.ref.kind = "component";
    if (auto it = componentAt.find(pointKey(i->getX(), i->getY())); it != componentAt.end()) {
      si.pins = it->second->pins;
      si.color = it->second->color;
      si.ref.offset = it->second->offset;
    }
    if (i->isPageBorder() && !scene.border.present) {
      scene.border.present = true;
      scene.border.instance = index;
    } else {
      layOutBody(si, scene.stub);
      addLabels(si, scene.label);
      extent.add(si.left, si.bottom);
      extent.add(si.right, si.top);
      for (const ScenePin& p : si.pins) extent.add(p.x, p.y);
      for (const SceneLabel& l : si.labels) {
        extent.add(l.x, l.y + scene.label / 2);
        extent.add(l.x + kCharWidth * scene.label * l.text.size(), l.y);
      }
    }
    scene.instances.push_back(std::move(si));
    ++index;
  }
  index = 0;
  for (const LDWire* w : page.wires()) {
    SceneWire sw;
    sw.wire = w;
    sw.ref = {"wire", index < static_cast<int>(extras.wireOffsets.size())
                          ? extras.wireOffsets[index] : -1};
    extent.add(w->getX1(), w->getY1());
    extent.add(w->getX2(), w->getY2());
    scene.wires.push_back(std::move(sw));
    ++index;
  }
  for (SceneWire& sw : scene.wires) wireLabels(sw, scene);
  buildNets(scene);
  index = 0;
  for (const LDArc* a : page.arcs()) {
    scene.arcs.push_back({a, {"arc", index < static_cast<int>(extras.arcOffsets.size())
                                         ? extras.arcOffsets[index] : -1}});
    extent.add(a->getX() - a->getRadiusX(), a->getY() - a->getRadiusX());
    extent.add(a->getX() + a->getRadiusX(), a->getY() + a->getRadiusX());
    ++index;
  }
  index = 0;
  for (const LDCommentText* t : page.texts()) {
    scene.notes.push_back({t, {"note", index < static_cast<int>(extras.noteOffsets.size())
                                           ? extras.noteOffsets[index] : -1}});
    extent.add(t->getLeft(), t->getTop());
    extent.add(t->getRight(), t->getBottom());
    extent.add(t->getX(), t->getY());
    ++index;
  }
  for (const SceneDot& d : scene.dots) extent.add(d.x, d.y);

  // The page border frames everything, from its own position and pins outward, a grid clear.
  if (scene.border.present) {
    SceneInstance& bi = scene.instances[scene.border.instance];
    const LDInstance& b = *bi.instance;
    extent.add(b.getX(), b.getY());
    for (const ScenePin& p : bi.pins) extent.add(p.x, p.y);
    const double clear = scene.grid;
    bi.left = extent.minX - clear;
    bi.bottom = extent.minY - clear;
    bi.right = extent.maxX + clear;
    bi.top = extent.maxY + clear;
    // The title block: visible properties in the lower right corner, bottom line last.
    std::vector<SceneLabel> lines;
    for (const LDProperty& p : b.properties()) {
      std::string text = shown(p);
      if (text.empty()) continue;
      SceneLabel l;
      l.text = std::move(text);
      l.cls = "property title";
      l.name = p.name.str();
      l.ref.kind = "property";
      l.anchor = "end";
      lines.push_back(std::move(l));
    }
    double y = bi.bottom + scene.label * 0.6;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      it->x = bi.right - scene.label * 0.6;
      it->y = y;
      y += scene.label * kLineSpacing;
    }
    bi.labels = std::move(lines);
    extent.add(bi.left, bi.bottom);
    extent.add(bi.right, bi.top);
  }
  if (extent.empty) extent.add(0, 0);
  scene.minX = extent.minX;
  scene.minY = extent.minY;
  scene.maxX = extent.maxX;
  scene.maxY = extent.maxY;
  return scene;
}

}  // namespace zpb
