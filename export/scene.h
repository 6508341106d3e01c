// scene.h - what a picture of a page draws, laid out once for the SVG and the HTML viewer.
#ifndef ZPB_EXPORT_SCENE_H
#define ZPB_EXPORT_SCENE_H

#include <string>
#include <vector>

#include "analysis/pageitems.h"

namespace zpb {

// The record a drawn element comes from: its kind ("wire", "component", "property", "arc",
// "note", "dot") and its byte offset in the page file.
struct SceneRef {
  const char* kind = "";
  long offset = -1;
};

// A text drawn beside its owner: an instance's property, a wire's net name or property.
struct SceneLabel {
  std::string text;              // page bytes, as drawn ("NAME=VALUE", "VALUE" or "NAME")
  double x = 0, y = 0;           // page coordinates of the anchor, y up
  const char* anchor = "start";  // SVG text-anchor
  const char* cls = "property";  // "property", "net-name", "property pin-property", ...
  std::string name;              // the property's name (page bytes)
  SceneRef ref;
};

// A pin's stub: from the pin's placed position to the body.
struct SceneStub {
  double bodyX = 0, bodyY = 0;
};

struct SceneInstance {
  const ItemInstance* item = nullptr;
  double left = 0, bottom = 0, right = 0, top = 0;  // the body box, page coordinates
  std::vector<SceneStub> stubs;                     // one per item->pins
  std::vector<SceneLabel> labels;                   // visible properties
  std::string refdes, value;                        // for the viewer's search (page bytes)
  int color = 0;                                    // the component record's colour code
};

struct SceneWire {
  const ItemWire* item = nullptr;
  int net = -1;  // index into Scene::nets, -1 when the wire belongs to no net
  std::vector<SceneLabel> labels;  // the net name and visible wire properties
};

// A net that has wires (analysis/nets.h: wires joined at ends, T-joints, dots and pins, named by
// their signal names and supply parts) with the wires that carry it, ascending.
struct SceneNet {
  std::string name;  // empty for an unnamed net
  std::vector<int> wires;
};

// A page laid out for drawing. Sizes come from the page's own grid and text sizes, never from
// its extent, so that a page of any size reads the same when zoomed to the same scale:
//   grid    the largest of 100, 50, 25, 20, 10, 5, 2 that divides at least 90 % of the
//           coordinates of wire ends, instance positions and placed pins; 1 otherwise
//   text    the median size of the page's notes and properties (0 when none has a size)
//   label   the size of property and net-name labels: the text size bounded to 0.3 to 1
//           grid, or 0.4 grid when there is no text size
//   stub    the length of a pin's stub: half a grid
struct Scene {
  const PageItems* items = nullptr;
  double grid = 1, textSize = 0, label = 1, stub = 0.5;
  std::vector<SceneInstance> instances;  // one per items->instances
  std::vector<SceneWire> wires;          // one per items->wires
  std::vector<SceneNet> nets;
  std::vector<const ItemArc*> arcs;  // the arcs the translator keeps (radius above 0)
  // Where wires join (T-joints, three or more ends) without a dot record: drawn as junctions.
  struct Point {
    int x = 0, y = 0;
  };
  std::vector<Point> junctions;
  int border = -1;  // the page border's instance: its body box is the frame
  std::vector<std::string> warnings;
  // The box of everything drawn, page coordinates (y up).
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Lays the page's items out. items must outlive the scene. Properties show by their visibility
// as the translator maps the record's code: 0 (MAYBEDEFPROP, ISDEFPROP, INVISIBLE) nothing,
// 1 (VALUVIS) and 2 (VISIBLE, unnamed codes) the value, 3 (NAMEVIS) "NAME=VALUE"; a SIG_NAME is
// a net name and shows its value whenever it is not hidden.
// view, when given, is the page view items were built from: it adds the component records'
// colour codes and the property records' sizes (to the text sizes).
Scene buildScene(const PageItems& items, std::vector<std::string> warnings = {},
                 const PageView* view = nullptr);

}  // namespace zpb

#endif  // ZPB_EXPORT_SCENE_H
