// scene.cpp - layout of a page for drawing: sizes, bodies, stubs, labels, nets, the border.
#include "export/scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "analysis/nets.h"
#include "base/lbkeyedhash.h"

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

// Visibility values as the translator maps the record's code.
constexpr int kHidden = 0, kName = 3;

// Property names compare ignoring case (ASCII), as the translator's tests do.
bool nameIs(const std::string& name, const char* want) {
  std::size_t k = 0;
  for (; k < name.size() && want[k]; ++k)
    if (std::tolower(static_cast<unsigned char>(name[k])) !=
        std::tolower(static_cast<unsigned char>(want[k])))
      return false;
  return k == name.size() && want[k] == '\0';
}

std::uint64_t pointKey(int x, int y) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
         static_cast<std::uint32_t>(y);
}

double pageGrid(const PageItems& items) {
  std::vector<int> coordinates;
  for (const ItemWire& w : items.wires)
    coordinates.insert(coordinates.end(), {w.fields.x1, w.fields.y1, w.fields.x2, w.fields.y2});
  for (const ItemInstance& i : items.instances) {
    if (i.pageBorder) continue;
    coordinates.insert(coordinates.end(), {i.x, i.y});
    for (const ItemPin& p : i.pins) coordinates.insert(coordinates.end(), {p.place.x, p.place.y});
  }
  if (coordinates.empty()) return kGrids[0];
  for (int grid : kGrids) {
    std::size_t on = 0;
    for (int c : coordinates) on += c % grid == 0;
    if (on >= kGridShare * coordinates.size()) return grid;
  }
  return 1;
}

double medianTextSize(const PageItems& items, const PageView* view) {
  std::vector<int> sizes;
  for (const ItemNote& n : items.notes)
    if (n.fields.size > 0) sizes.push_back(n.fields.size);
  if (view)
    for (const PropertyFields& p : view->properties)
      if (p.size > 0) sizes.push_back(p.size);
  if (sizes.empty()) return 0;
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  return sizes[sizes.size() / 2];
}

// The text a property shows: nothing when hidden, "NAME=VALUE" when its name is visible
// (NAMEVIS), else its value (VALUVIS, VISIBLE and the codes without a name); a SIG_NAME always
// its value, the net's name.
std::string shown(const ItemProperty& p) {
  if (p.visibility == kHidden) return "";
  if (p.visibility == kName && !nameIs(p.name, "SIG_NAME")) return p.name + "=" + p.value;
  return p.value;
}

SceneLabel makeLabel(const ItemProperty& p, std::string text, const char* cls) {
  SceneLabel l;
  l.text = std::move(text);
  l.cls = cls;
  l.name = p.name;
  l.ref = {"property", p.offset};
  return l;
}

// Nets by the page's connectivity rules (analysis/nets.h): every net that has wires, named or
// not, each with the wires that carry it; junction marks where wires join without a dot record.
void buildNets(Scene& scene) {
  const NetInput input = netInputOf(*scene.items);
  const NetResult nets = computeNets(input);
  std::unordered_map<long long, int, LBKeyedValueHash> wireAt;  // record offset -> scene wire
  for (std::size_t k = 0; k < scene.wires.size(); ++k)
    wireAt.emplace(scene.wires[k].item->ref.offset, static_cast<int>(k));
  std::unordered_map<int, int> sceneNet;  // net id -> index into scene.nets
  for (const Net& n : nets.nets) {
    if (n.wires.empty()) continue;
    sceneNet.emplace(n.id, static_cast<int>(scene.nets.size()));
    scene.nets.push_back(SceneNet{n.name, {}});
  }
  for (std::size_t w = 0; w < input.wires.size(); ++w) {
    auto net = sceneNet.find(nets.wireNet[w]);
    auto at = wireAt.find(input.wires[w].offset);
    if (net == sceneNet.end() || at == wireAt.end()) continue;
    scene.wires[at->second].net = net->second;
    scene.nets[net->second].wires.push_back(at->second);
  }
  for (SceneNet& n : scene.nets) std::sort(n.wires.begin(), n.wires.end());
  std::unordered_map<std::uint64_t, bool, LBKeyedValueHash> dotAt;
  for (const ItemDot& d : scene.items->dots) dotAt.emplace(pointKey(d.fields.x, d.fields.y), true);
  for (const NetPoint& p : nets.junctions)
    if (!dotAt.count(pointKey(p.x, p.y))) scene.junctions.push_back({p.x, p.y});
}

// Body box and stubs. The box spans the instance's position and its pins; each pin's stub runs
// from the pin inward, perpendicular to the side of the box the pin is nearest to, and the body
// is the box drawn back by a stub on every side that has pins, at least a stub wide and high.
// Returns true when the labels had better go above the body (pins on its right, none on top).
bool layOutBody(SceneInstance& si, double stub) {
  const ItemInstance& i = *si.item;
  double left = i.x, right = left, bottom = i.y, top = bottom;
  for (const ItemPin& p : i.pins) {
    left = std::min<double>(left, p.place.x);
    right = std::max<double>(right, p.place.x);
    bottom = std::min<double>(bottom, p.place.y);
    top = std::max<double>(top, p.place.y);
  }
  const double cx = (left + right) / 2, cy = (bottom + top) / 2;
  const double halfW = (right - left) / 2, halfH = (top - bottom) / 2;
  bool side[4] = {false, false, false, false};  // left, right, bottom, top
  for (const ItemPin& p : i.pins) {
    const double px = p.place.x, py = p.place.y;
    const double dx = halfW > 0 ? (px - cx) / halfW : 0, dy = halfH > 0 ? (py - cy) / halfH : 0;
    SceneStub s{px, py};
    if (dx == 0 && dy == 0) {  // a pin on the middle itself: its stub points right
      side[1] = true;
      s.bodyX = px - stub;
    } else if (std::fabs(dx) >= std::fabs(dy)) {
      side[dx < 0 ? 0 : 1] = true;
      s.bodyX = px + (dx < 0 ? stub : -stub);
    } else {
      side[dy < 0 ? 2 : 3] = true;
      s.bodyY = py + (dy < 0 ? stub : -stub);
    }
    si.stubs.push_back(s);
  }
  if (side[0]) left += stub;
  if (side[1]) right -= stub;
  if (side[2]) bottom += stub;
  if (side[3]) top -= stub;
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
  return side[1] && !side[3];
}

// Visible body properties stacked right of the body from its top, or above it when wires leave
// it on the right; visible pin properties at their pin.
void addLabels(SceneInstance& si, double label, bool above) {
  const ItemInstance& i = *si.item;
  std::size_t first = si.labels.size();
  for (const ItemProperty& p : i.properties) {
    if (nameIs(p.name, "REFDES")) si.refdes = p.value;
    if (nameIs(p.name, "VALUE")) si.value = p.value;
    std::string text = shown(p);
    if (text.empty()) continue;
    si.labels.push_back(makeLabel(p, std::move(text), "property"));
  }
  // The reference designator first, the rest in the page's order.
  std::stable_partition(si.labels.begin() + first, si.labels.end(),
                        [](const SceneLabel& l) { return nameIs(l.name, "REFDES"); });
  const std::size_t lines = si.labels.size() - first;
  double y =
      above ? si.top + label * 0.35 + (lines - 1) * label * kLineSpacing : si.top - label * 0.8;
  for (std::size_t k = first; k < si.labels.size(); ++k) {
    si.labels[k].x = above ? si.left : si.right + label * 0.3;
    si.labels[k].y = y;
    y -= label * kLineSpacing;
  }
  for (const ItemPin& pin : i.pins)
    for (const ItemProperty& p : pin.properties) {
      std::string text = shown(p);
      if (text.empty()) continue;
      SceneLabel l = makeLabel(p, std::move(text), "property pin-property");
      l.x = pin.place.x;
      l.y = pin.place.y + label * 0.3;
      si.labels.push_back(std::move(l));
    }
}

// The net name and visible properties at the wire's middle: above a horizontal wire, right of
// any other.
void wireLabels(SceneWire& sw, double label) {
  const WireFields& w = sw.item->fields;
  const bool horizontal = w.y1 == w.y2;
  const double mx = (w.x1 + w.x2) / 2.0, my = (w.y1 + w.y2) / 2.0;
  double offset = label * 0.3;
  for (const ItemProperty& p : sw.item->properties) {
    std::string text = shown(p);
    if (text.empty()) continue;
    SceneLabel l =
        makeLabel(p, std::move(text), nameIs(p.name, "SIG_NAME") ? "net-name" : "property");
    l.anchor = horizontal ? "middle" : "start";
    l.x = horizontal ? mx : mx + offset;
    l.y = horizontal ? my + offset : my - offset;
    offset += label * kLineSpacing;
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
  void addLabel(const SceneLabel& l, double size) {
    const double width = kCharWidth * size * l.text.size();
    const double left = std::strcmp(l.anchor, "end") == 0      ? l.x - width
                        : std::strcmp(l.anchor, "middle") == 0 ? l.x - width / 2
                                                               : l.x;
    add(left, l.y - size / 4);
    add(left + width, l.y + size);
  }
};

}  // namespace

Scene buildScene(const PageItems& items, std::vector<std::string> warnings, const PageView* view) {
  Scene scene;
  scene.items = &items;
  scene.grid = pageGrid(items);
  scene.textSize = medianTextSize(items, view);
  scene.label = scene.textSize > 0
                    ? std::clamp(scene.textSize, kLabelMin * scene.grid, kLabelMax * scene.grid)
                    : kLabelDefault * scene.grid;
  scene.stub = scene.grid / 2;
  scene.warnings = std::move(warnings);

  Extent extent;
  scene.instances.resize(items.instances.size());
  for (std::size_t k = 0; k < items.instances.size(); ++k) {
    SceneInstance& si = scene.instances[k];
    si.item = &items.instances[k];
    if (view && si.item->record < view->records.size() &&
        view->records[si.item->record].kind == RecordKind::Component)
      si.color = view->component(view->records[si.item->record]).color;
    if (si.item->pageBorder && scene.border < 0) {
      scene.border = static_cast<int>(k);
      continue;
    }
    addLabels(si, scene.label, layOutBody(si, scene.stub));
    extent.add(si.left, si.bottom);
    extent.add(si.right, si.top);
    for (const ItemPin& p : si.item->pins) extent.add(p.place.x, p.place.y);
    for (const SceneLabel& l : si.labels) extent.addLabel(l, scene.label);
  }
  scene.wires.resize(items.wires.size());
  for (std::size_t k = 0; k < items.wires.size(); ++k) {
    SceneWire& sw = scene.wires[k];
    sw.item = &items.wires[k];
    wireLabels(sw, scene.label);
    extent.add(sw.item->fields.x1, sw.item->fields.y1);
    extent.add(sw.item->fields.x2, sw.item->fields.y2);
    for (const SceneLabel& l : sw.labels) extent.addLabel(l, scene.label);
  }
  buildNets(scene);
  for (const ItemArc& a : items.arcs) {
    if (!a.translated) continue;
    scene.arcs.push_back(&a);
    const int r = a.fields.radius;
    extent.add(a.fields.x - r, a.fields.y - r);
    extent.add(a.fields.x + r, a.fields.y + r);
  }
  for (const ItemNote& n : items.notes) {
    // Generously: the note's length either way from its position, in any direction.
    const double reach = 0.6 * std::max<int>(n.fields.size, 1) * std::strlen(n.fields.text) + 4;
    const double angle = std::fmod(n.fields.angle, 360.0);
    if (angle == 0.0 && n.fields.justification == 0) {
      extent.add(n.fields.x - 2, n.fields.y - n.fields.size / 2.0 - 2);
      extent.add(n.fields.x + reach, n.fields.y + n.fields.size / 2.0 + 2);
    } else {
      extent.add(n.fields.x - reach, n.fields.y - reach);
      extent.add(n.fields.x + reach, n.fields.y + reach);
    }
  }
  for (const ItemDot& d : items.dots) extent.add(d.fields.x, d.fields.y);

  // The page border frames everything, its own position and pins included, a grid clear; its
  // visible properties make the title block in the lower right corner, the last line lowest.
  if (scene.border >= 0) {
    SceneInstance& bi = scene.instances[scene.border];
    const ItemInstance& b = *bi.item;
    extent.add(b.x, b.y);
    for (const ItemPin& p : b.pins) extent.add(p.place.x, p.place.y);
    bi.left = extent.minX - scene.grid;
    bi.bottom = extent.minY - scene.grid;
    bi.right = extent.maxX + scene.grid;
    bi.top = extent.maxY + scene.grid;
    for (const ItemProperty& p : b.properties) {
      if (nameIs(p.name, "REFDES")) bi.refdes = p.value;
      if (nameIs(p.name, "VALUE")) bi.value = p.value;
      std::string text = shown(p);
      if (text.empty()) continue;
      SceneLabel l = makeLabel(p, std::move(text), "property title");
      l.anchor = "end";
      bi.labels.push_back(std::move(l));
    }
    double y = bi.bottom + scene.label * 0.6;
    for (auto it = bi.labels.rbegin(); it != bi.labels.rend(); ++it) {
      it->x = bi.right - scene.label * 0.6;
      it->y = y;
      y += scene.label * kLineSpacing;
    }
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
