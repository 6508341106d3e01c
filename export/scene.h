// scene.h - what a picture of a page draws, laid out once for the SVG and the HTML viewer.
#ifndef ZPB_EXPORT_SCENE_H
#define ZPB_EXPORT_SCENE_H

#include <string>
#include <vector>

#include "datamodel/ldobjects.h"

namespace zpb {

// The record a drawn element comes from: its kind ("wire", "component", "property", "arc",
// "note", "dot") and its byte offset in the page file, -1 when the source does not know it.
struct SceneRef {
  const char* kind = "";
  long long offset = -1;
};

// A text drawn beside its owner: an instance's property, a wire's net name or property.
struct SceneLabel {
  std::string text;  // page bytes, as drawn ("NAME=VALUE", "VALUE" or "NAME")
  double x = 0, y = 0;  // page coordinates of the anchor, y up
  const char* anchor = "start";  // SVG text-anchor
  std::string cls;  // "property", "net-name"
  std::string name;  // the property's name (page bytes)
  SceneRef ref;
};

// A pin: its placed position on the page, the end of its stub on the body, its key.
struct ScenePin {
  int x = 0, y = 0;
  double bodyX = 0, bodyY = 0;
  std::string key;  // "X.Y" of the raw pair, as pin properties name it
  int rawX = 0, rawY = 0;
};

struct SceneInstance {
  const LDInstance* instance = nullptr;
  double left = 0, bottom = 0, right = 0, top = 0;  // the body box, page coordinates
  std::vector<ScenePin> pins;
  std::vector<SceneLabel> labels;  // visible properties
  std::string refdes, value;       // for the viewer's search (page bytes)
  int color = 0;
  SceneRef ref;
};

struct SceneWire {
  const LDWire* wire = nullptr;
  int net = -1;  // index into Scene::nets, -1 when the wire belongs to no named net
  std::vector<SceneLabel> labels;  // the net name and visible wire properties
  SceneRef ref;
};

// Wires joined at their ends and at dots, named by the first signal name among them.
struct SceneNet {
  std::string name;
  std::vector<int> wires;
};

struct SceneDot {
  int x = 0, y = 0;
  std::string name;
  SceneRef ref;
};

struct SceneNote {
  const LDCommentText* text = nullptr;
  SceneRef ref;
};

struct SceneArc {
  const LDArc* arc = nullptr;
  SceneRef ref;
};

// The page border: the frame drawn around the page. Its instance's body box is the frame and
// its labels are the title block (visible properties, lower right corner).
struct SceneBorder {
  bool present = false;
  int instance = -1;  // index into Scene::instances
};

// A component record's pins as the page view places them, for the scene builder.
struct ComponentPins {
  int x = 0, y = 0;  // the component's position (the key properties use)
  std::vector<ScenePin> pins;
  int color = 0;
  long long offset = -1;
};

// What the scene is built from besides the translated page. Everything is optional: without
// it instances are drawn without pins, dots are missing and references carry no offset.
struct SceneExtras {
  std::vector<ComponentPins> components;
  std::vector<SceneDot> dots;
  std::vector<long long> wireOffsets;  // one per wire of the page, in the page's order
  std::vector<long long> arcOffsets;
  std::vector<long long> noteOffsets;
  std::vector<std::string> warnings;  // the report's lines, shown by the viewer
};

// A page laid out for drawing. Sizes come from the page's own grid and text sizes, never from
// its extent, so that a page of any size reads the same when zoomed to the same scale:
//   grid       the largest of 100, 50, 25, 20, 10, 5, 2 that divides at least 90 % of the
//              coordinates of wire ends, instance positions and pins; 1 otherwise
//   text       the median size of the page's notes (0 when it has none)
//   label      the size of property and net-name labels: the text size bounded to 0.3 to 1
//              grid, or 0.4 grid when there is no text size
//   stub       the length of a pin's stub: half a grid
struct Scene {
  const LDPage* page = nullptr;
  double grid = 1, textSize = 0, label = 1, stub = 0.5;
  std::vector<SceneInstance> instances;
  std::vector<SceneWire> wires;
  std::vector<SceneNet> nets;
  std::vector<SceneDot> dots;
  std::vector<SceneNote> notes;
  std::vector<SceneArc> arcs;
  SceneBorder border;
  std::vector<std::string> warnings;
  // The box of everything drawn, page coordinates (y up).
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Lays page out. page must outlive the scene. Visible properties follow their visibility as
// the data model holds it: 0 hidden, 1 the value, 2 "NAME=VALUE", 3 the name; a SIG_NAME is a
// net name and shows its value whenever it is not hidden.
Scene buildScene(const LDPage& page, SceneExtras extras = {});

}  // namespace zpb

#endif  // ZPB_EXPORT_SCENE_H
