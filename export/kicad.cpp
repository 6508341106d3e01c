// kicad.cpp - the page as a KiCad 6 schematic: coordinates, symbols, wires, texts, UUIDs.
#include "export/kicad.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>

#include "analysis/translation.h"
#include "base/lbkeyedhash.h"
#include "export/sexpr.h"
#include "export/textcodec.h"

namespace zpb {

namespace {

using sexpr::makeList;
using sexpr::Node;

// Coordinates are kept as integers of 0.1 micrometre: the four decimals KiCad writes, so two
// points the page joins are equal in the file, digit for digit.
constexpr int64_t kPerMm = 10000;
constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kGrid = 12700;          // KiCad's 1.27 mm (50 mil) connection grid
constexpr int64_t kTextSize = 12700;      // 1.27 mm: KiCad's usual text size
constexpr int64_t kPinLength = 12700;     // drawn pin length where the layout allows it
constexpr int64_t kBodyPad = 12700;       // body margin on sides without pins
constexpr int64_t kMinBodyHalf = 10160;   // 1.016 mm: half the narrowest body (a resistor's)
constexpr int64_t kMaxTextSize = 250000;  // 25 mm: a larger page text is read as a fault

// Formats a length in 0.1 micrometre units as millimetres with no trailing zeros. 12700 gives
// whole part 1 and remainder 2700, printed as "2700" and trimmed to "1.27"; 20000 gives "2" with
// no point; -5 gives "-0.0005". The work is done in integers, so equal coordinates always give
// equal text, which a comparison of points in the file relies on.
std::string mm(int64_t u) {
  std::string out = u < 0 ? "-" : "";
  uint64_t a = u < 0 ? static_cast<uint64_t>(-u) : static_cast<uint64_t>(u);
  out += std::to_string(a / kPerMm);
  uint64_t frac = a % kPerMm;
  if (frac != 0) {
    char digits[8];
    // The remainder is padded to four digits before the zeros at its end go: 50 has to read "0050"
    // and then "005", or 0.005 mm would come out as 0.5 mm.
    std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(frac));
    std::string f(digits);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out;
}

// A page length in 0.1 micrometre: exact for multiples of the grid.
int64_t scaled(int grid, double scale, int64_t v) {
  // With a grid, v counts page units of which grid make one 1.27 mm step. For grid 10 and v 25, n
  // is 317500 and the result 31750, that is 3.175 mm, with no floating point involved. A v that
  // does not divide evenly is rounded to the nearest 0.1 micrometre. Grid 0 selects the other
  // branch, where scale is millimetres per page unit.
  if (grid > 0) {
    int64_t n = v * kGrid;
    if (n % grid == 0) return n / grid;
    return std::llround(static_cast<double>(n) / grid);
  }
  return std::llround(static_cast<double>(v) * scale * kPerMm);
}

// Page coordinates to the file's.
class Mapper {
 public:
  // A grid above 0 wins over scale; scale counts only when grid is 0.
  Mapper(int grid, double scale) : grid_(grid), scale_(scale) {}
  int64_t length(int64_t v) const { return scaled(grid_, scale_, v); }
  int64_t x(int64_t v) const { return offsetX + length(v); }
  // The page's y grows upwards and the sheet's grows downwards, hence the minus sign.
  int64_t y(int64_t v) const { return offsetY - length(v); }
  double mmPerUnit() const { return grid_ > 0 ? 1.27 / grid_ : scale_; }

  // Both stay 0 until Writer::placeOnPaper() sets them. Before that x() and y() give positions
  // that are not on the sheet yet, so code that runs earlier has to use length().
  int64_t offsetX = 0, offsetY = 0;

 private:
  int grid_;
  double scale_;
};

// A stable UUID: two 64-bit FNV-1a hashes of the page's names, a role and the record's offset,
// each finished with a mixer, formatted as an RFC 9562 version 8 (custom) UUID.
class UuidMaker {
 public:
  // The zero bytes keep neighbouring parts of the key apart, so that directory "ab" with page "c"
  // does not give the same key as directory "a" with page "bc".
  explicit UuidMaker(const PageNames& names) : names_(names.dir + '\0' + names.page + '\0') {}
  std::string operator()(const std::string& role, int64_t offset, int64_t sub = 0) const {
    // Role, offset and sub together must differ for any two items of a page, as nothing else tells
    // their UUIDs apart. Changing a role's word or the way sub is counted changes the UUIDs of
    // items that have not changed on the page.
    std::string key = names_ + role + '\0' + std::to_string(offset) + '\0' + std::to_string(sub);
    // The second hash starts from the first one's start value with its two 32-bit halves swapped,
    // so the same key yields two different 64-bit values to fill the 128 bits.
    uint64_t h1 = hash(key, 0xcbf29ce484222325ULL), h2 = hash(key, 0x84222325cbf29ce4ULL);
    h1 = (h1 & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000008000ULL;  // version 8
    h2 = (h2 & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant 10
    std::string text;
    auto hex = [&text](uint64_t v, int digits) {
      // Prints the lowest `digits` hex digits, highest first. Bits above them are dropped here,
      // which is why the calls below can pass a shifted value without masking it.
      for (int i = digits - 1; i >= 0; --i) text += "0123456789abcdef"[(v >> (4 * i)) & 0xF];
    };
    hex(h1 >> 32, 8), text += '-', hex(h1 >> 16, 4), text += '-', hex(h1, 4), text += '-';
    hex(h2 >> 48, 4), text += '-', hex(h2, 12);
    return text;
  }

 private:
  static uint64_t hash(const std::string& key, uint64_t h) {
    for (unsigned char c : key) h = (h ^ c) * 0x100000001b3ULL;
    h ^= h >> 30, h *= 0xbf58476d1ce4e5b9ULL;  // splitmix64's finish
    h ^= h >> 27, h *= 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
  }
  std::string names_;
};

// Compares whole strings, ignoring case: the final test makes sure both ended together, so "PIN"
// does not match "PINNUM".
bool sameNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && b[i] == 0;
}

bool isAny(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (sameNoCase(name, n)) return true;
  return false;
}

// A library item name: letters, digits and _ - . + kept, every other byte becomes '_'.
std::string symbolName(const std::string& bytes) {
  // Works byte by byte, so a character of several bytes can become several underscores. Different
  // names may also come out alike, "R/1" and "R 1" both as "R_1"; Writer::library() then tells
  // them apart with a suffix. An empty name becomes "_", so an item name is never empty.
  std::string out;
  for (unsigned char c : bytes)
    out += std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.' || c == '+'
               ? static_cast<char>(c)
               : '_';
  return out.empty() ? "_" : out;
}

Node xy(int64_t x, int64_t y) {
  Node n = makeList("xy");
  n.atom(mm(x));
  n.atom(mm(y));
  return n;
}

Node at(int64_t x, int64_t y, int angle) {
  Node n = makeList("at");
  n.atom(mm(x));
  n.atom(mm(y));
  n.atom(std::to_string(angle));
  return n;
}

Node effects(int64_t size, const char* justify, bool hide) {
  Node e = makeList("effects");
  Node& font = e.list("font");
  Node& s = font.list("size");
  s.atom(mm(size));
  s.atom(mm(size));
  // The words of justify become separate atoms, as KiCad reads them: "left bottom" is cut at the
  // space into left and bottom. Null or an empty string writes no justify list at all, which in
  // KiCad means centred.
  if (justify != nullptr && *justify != 0) {
    Node& j = e.list("justify");
    std::string words(justify);
    size_t start = 0;
    while (start < words.size()) {
      size_t end = words.find(' ', start);
      if (end == std::string::npos) end = words.size();
      j.atom(words.substr(start, end - start));
      start = end + 1;
    }
  }
  if (hide) e.atom("hide");
  return e;
}

Node stroke(const char* width, const char* type) {
  Node s = makeList("stroke");
  // The width is text in millimetres, written as given. KiCad takes a width of 0 as its default
  // line width.
  s.list("width").atom(width);
  s.list("type").atom(type);
  Node& c = s.list("color");
  for (int i = 0; i < 4; ++i) c.atom("0");
  return s;
}

Node fillNone() {
  Node f = makeList("fill");
  f.list("type").atom("none");
  return f;
}

Node field(const std::string& name, const std::string& value, int id, int64_t x, int64_t y,
           int64_t size, const char* justify, bool hide) {
  Node p = makeList("property", true);
  p.str(name);
  p.str(value);
  // KiCad 6 numbers a symbol's fields: 0 to 3 are Reference, Value, Footprint and Datasheet in
  // that order, and further fields follow. Callers have to hand out the ids to match.
  p.list("id").atom(std::to_string(id));
  p.add(at(x, y, 0));
  Node e = effects(size, justify, hide);
  // effects() returns a list that stays on its parent's line, as pin names and numbers want it;
  // here it is moved to a line of its own.
  e.block = true;
  p.add(std::move(e));
  return p;
}

Node uuidNode(const std::string& id) {
  Node n = makeList("uuid", true);
  n.atom(id);
  return n;
}

// KiCad's electrical type for a PINTYPE value.
const char* pinType(const std::string& value) {
  // The lists share no word, so their order does not matter. A value found in none of them becomes
  // "passive", which KiCad's electrical check accepts beside nearly any other pin.
  if (isAny(value, {"IN", "INPUT"})) return "input";
  if (isAny(value, {"OUT", "OUTPUT"})) return "output";
  if (isAny(value, {"BI", "BIDIR", "INOUT", "IO", "BIDIRECTIONAL"})) return "bidirectional";
  if (isAny(value, {"TRI", "TRISTATE", "TRI_STATE", "3STATE"})) return "tri_state";
  if (isAny(value, {"PWR", "POWER", "POWER_IN", "SUPPLY"})) return "power_in";
  if (isAny(value, {"OC", "OPENCOLL", "OPEN_COLLECTOR", "OPENCOLLECTOR"})) return "open_collector";
  if (isAny(value, {"OE", "OPENEMIT", "OPEN_EMITTER", "OPENEMITTER"})) return "open_emitter";
  if (isAny(value, {"NC", "NOCONNECT", "NO_CONNECT"})) return "no_connect";
  return "passive";
}

struct LibPin {
  // The sheet's y grows downwards, so a pin of a symbol placed at (x, y) lies on the sheet at (x +
  // dx, y - dy).
  int64_t dx = 0, dy = 0;  // from the symbol's origin, KiCad library axes (y up)
  std::string number, name, type;
};

// One entry of the file's lib_symbols. Exactly one of three shapes is drawn: an arc or circle, a
// supply symbol, or a rectangle with pins. The rectangle's edges are filled in by layoutBody() and
// stay 0 for the other two.
struct LibSymbol {
  std::string name;  // item name, without the library's
  std::string library;
  std::string component;  // UTF-8
  std::vector<LibPin> pins;
  bool power = false;
  // When this stays false the numbers are just the pins' positions in the list, counted from 1,
  // and libSymbolNode() hides them.
  bool numbered = false;  // some pin number came from a pin property
  std::string net;        // power symbols: UTF-8 net name
  // Graphic-only arc symbols.
  bool arc = false;
  int64_t radius = 0;
  int start = 0, stop = 0;
  // Body rectangle (regular symbols), library axes.
  int64_t left = 0, right = 0, bottom = 0, top = 0;
  std::string id() const { return library + ":" + name; }
};

// Body and pin directions of a generated symbol.
void layoutBody(LibSymbol& s) {
  // The ranges start at 0, so the symbol's origin always counts as part of the layout, even when
  // all pins lie to one side of it.
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  for (const LibPin& p : s.pins) {
    minX = std::min(minX, p.dx), maxX = std::max(maxX, p.dx);
    minY = std::min(minY, p.dy), maxY = std::max(maxY, p.dy);
  }
  // A side has pins only when the pins and the origin spread along that axis. For pins in one
  // horizontal row minY equals maxY, so neither bottom nor top counts as a pin side and both get
  // the plain margin.
  bool pinsLeft = false, pinsRight = false, pinsBottom = false, pinsTop = false;
  for (const LibPin& p : s.pins) {
    if (p.dx == minX && minX < maxX) pinsLeft = true;
    if (p.dx == maxX && minX < maxX) pinsRight = true;
    if (p.dy == minY && minY < maxY) pinsBottom = true;
    if (p.dy == maxY && minY < maxY) pinsTop = true;
  }
  // Horizontal pins decide the left and right edges; a layout that is a vertical line of pins
  // has none, and the top and bottom edges come from its pins instead.
  bool horizontal = maxX - minX >= maxY - minY;
  // Example: pins at dx 0 and 76200 in one row. Both ends have pins, so left is 12700 and right is
  // 63500, leaving 1.27 mm of pin on either side; bottom and top are -12700 and 12700 from the
  // margin. A symbol without pins becomes a square of 2.54 mm around its origin.
  s.left = minX + (horizontal && pinsLeft ? kPinLength : -kBodyPad);
  s.right = maxX - (horizontal && pinsRight ? kPinLength : -kBodyPad);
  s.bottom = minY + (!horizontal && pinsBottom ? kPinLength : -kBodyPad);
  s.top = maxY - (!horizontal && pinsTop ? kPinLength : -kBodyPad);
  // Grows a body that is too narrow, or inside out because the pins are close together, around its
  // middle. Pins at 0 and 25400 give left and right both 12700; widened they are 2540 and 22860,
  // and the pins keep 0.254 mm. With pins closer still the body can reach over them, and
  // libSymbolNode() then draws them with length 0.
  auto widen = [](int64_t& lo, int64_t& hi) {
    if (hi - lo >= 2 * kMinBodyHalf) return;
    int64_t mid = (lo + hi) / 2;
    lo = mid - kMinBodyHalf, hi = mid + kMinBodyHalf;
  };
  widen(s.left, s.right);
  widen(s.bottom, s.top);
}

// Builds the lib_symbols entry for a finished LibSymbol: its name must be the unique one from
// Writer::library() and its body must be laid out, since both are written as they stand.
Node libSymbolNode(const LibSymbol& s) {
  Node sym = makeList("symbol", true);
  sym.str(s.id());
  if (s.power || s.arc) sym.list("power");
  if (!s.numbered) sym.list("pin_numbers").atom("hide");
  Node& names = sym.list("pin_names");
  names.list("offset").atom(s.power || s.arc ? "0" : "0.508");
  if (s.power) names.atom("hide");
  sym.list("in_bom").atom(s.arc ? "no" : "yes");
  sym.list("on_board").atom(s.arc ? "no" : "yes");
  // KiCad leaves symbols whose reference starts with '#' out of netlists and bills of materials,
  // which suits supply symbols and the arcs, as neither is a part.
  std::string ref = s.power ? "#PWR" : s.arc ? "#ARC" : "U";
  std::string value = s.power ? s.net : s.arc ? s.name : s.component;
  sym.add(field("Reference", ref, 0, 0, 0, kTextSize, nullptr, s.power || s.arc));
  sym.add(field("Value", value, 1, 0, 0, kTextSize, nullptr, s.arc));
  sym.add(field("Footprint", "", 2, 0, 0, kTextSize, nullptr, true));
  sym.add(field("Datasheet", "", 3, 0, 0, kTextSize, nullptr, true));

  Node& body = sym.list("symbol", true);
  // KiCad names the inner symbols by item name, unit and body style. Unit 0 holds graphics common
  // to all units; the pins go into unit 1 below. The name here is without the library, unlike the
  // outer symbol's.
  body.str(s.name + "_0_1");
  if (s.arc) {
    // A full turn would have its start and end at the same point, and three points could not then
    // describe it, so it is drawn as a circle. Equal start and stop angles count as a full turn
    // too.
    if (s.stop - s.start >= 360 || s.stop == s.start) {
      Node& c = body.list("circle", true);
      Node& centre = c.list("center");
      centre.atom("0");
      centre.atom("0");
      c.list("radius").atom(mm(s.radius));
      c.add(stroke("0", "default"));
      c.add(fillNone());
    } else {
      // A point on the arc in library axes, angles counter-clockwise from the right. With a radius
      // of 12700, 0 degrees gives (1.27, 0) and 45 degrees gives (0.898, 0.898).
      auto point = [&](const char* name, double degrees) {
        double r = static_cast<double>(s.radius), a = degrees * kPi / 180.0;
        Node n = makeList(name);
        n.atom(mm(std::llround(r * std::cos(a))));
        n.atom(mm(std::llround(r * std::sin(a))));
        return n;
      };
      Node& a = body.list("arc", true);
      a.add(point("start", s.start));
      // The middle point decides which way round KiCad draws the arc, so stop has to be above
      // start here; Writer::buildSymbols() sees to that. Dividing by 2.0 keeps the half degree
      // when the sum is odd.
      a.add(point("mid", (s.start + s.stop) / 2.0));
      a.add(point("end", s.stop));
      a.add(stroke("0", "default"));
      a.add(fillNone());
    }
  } else if (s.power) {
    // The supply pins have no drawn length, so these lines show the connection from the bar at the
    // origin to each pin's position. For a pin at the origin itself the line has no length and
    // just the bar is seen.
    for (const LibPin& p : s.pins) {
      Node& line = body.list("polyline", true);
      Node& pts = line.list("pts");
      pts.add(xy(0, 0));
      pts.add(xy(p.dx, p.dy));
      line.add(stroke("0", "default"));
      line.add(fillNone());
    }
    Node& bar = body.list("polyline", true);
    Node& pts = bar.list("pts");
    pts.add(xy(-kTextSize, 0));
    pts.add(xy(kTextSize, 0));
    bar.add(stroke("0.254", "default"));
    bar.add(fillNone());
  } else {
    Node& r = body.list("rectangle", true);
    Node& start = r.list("start");
    // The corners are top left and bottom right in library axes, where top is the larger y.
    start.atom(mm(s.left));
    start.atom(mm(s.top));
    Node& end = r.list("end");
    end.atom(mm(s.right));
    end.atom(mm(s.bottom));
    r.add(stroke("0.254", "default"));
    Node& fill = r.list("fill");
    fill.list("type").atom("background");
  }

  if (!s.pins.empty()) {
    Node& unit = sym.list("symbol", true);
    // A symbol without pins, such as an arc, gets no unit 1 entry.
    unit.str(s.name + "_1_1");
    for (const LibPin& p : s.pins) {
      // Each pin points from its position to the body's nearest edge.
      int angle = 0;
      int64_t length = 0;
      if (!s.power) {
        // Each distance is how far the pin lies outside that edge, negative when it is on the
        // inner side of it. The largest one picks the side.
        int64_t toLeft = s.left - p.dx, toRight = p.dx - s.right;
        int64_t toBottom = s.bottom - p.dy, toTop = p.dy - s.top;
        // With left at 12700 and a pin at dx 0, toLeft is 12700 and wins: angle 0, so the pin is
        // drawn rightwards from its connection point for 1.27 mm and ends at the body. When
        // distances are equal, the order left, right, bottom, top decides.
        int64_t best = std::max({toLeft, toRight, toBottom, toTop});
        if (best == toLeft)
          angle = 0, length = toLeft;
        else if (best == toRight)
          angle = 180, length = toRight;
        else if (best == toBottom)
          angle = 90, length = toBottom;
        else
          angle = 270, length = toTop;
        // A pin inside the body has negative distances all round and is drawn with length 0. Its
        // connection point stays where the page has it, which matters more than how it looks.
        length = std::max<int64_t>(length, 0);
      }
      Node& pin = unit.list("pin", true);
      pin.atom(p.type);
      pin.atom("line");
      pin.add(at(p.dx, p.dy, angle));
      pin.list("length").atom(mm(length));
      // In KiCad 6 a hidden power input pin joins the net that bears the pin's name, on whatever
      // sheet it is. That is how supply symbols connect, so their pins must keep both the type
      // power_in and the net's name.
      if (s.power) pin.atom("hide");
      Node& name = pin.list("name");
      name.str(p.name);
      name.add(effects(kTextSize, nullptr, false));
      Node& number = pin.list("number");
      number.str(p.number);
      number.add(effects(kTextSize, nullptr, false));
    }
  }
  return sym;
}

// Paper sizes KiCad knows, in millimetres, landscape.
struct Paper {
  const char* name;
  int64_t width, height;  // 0.1 micrometre
};
// Ordered from small to large: Writer::placeOnPaper() takes the first one that fits.
constexpr Paper kIsoPapers[] = {{"A4", 2970000, 2100000},
                                {"A3", 4200000, 2970000},
                                {"A2", 5940000, 4200000},
                                {"A1", 8410000, 5940000},
                                {"A0", 11890000, 8410000}};
constexpr Paper kUsPapers[] = {{"A", 2794000, 2159000},
                               {"B", 4318000, 2794000},
                               {"C", 5588000, 4318000},
                               {"D", 8636000, 5588000},
                               {"E", 11176000, 8636000}};

// The paper a border's component name names: "FRAME_A4", "A3_PAGE", "A_SIZE_PAGE", "B_SIZE".
const Paper* paperNamed(const std::string& component) {
  std::string up;
  for (unsigned char c : component) up += static_cast<char>(std::toupper(c));
  // Finds w as a whole word, where anything but a letter or digit ends a word. "FRAME_A4" holds
  // A4, as '_' comes before it and the name ends after it; "FRAME_A40" does not, because a digit
  // follows. The search goes on after a failed match, so a later whole word is still found.
  auto word = [&](const std::string& w) {
    for (size_t pos = up.find(w); pos != std::string::npos; pos = up.find(w, pos + 1)) {
      bool startOk = pos == 0 || std::isalnum(static_cast<unsigned char>(up[pos - 1])) == 0;
      size_t end = pos + w.size();
      bool endOk = end == up.size() || std::isalnum(static_cast<unsigned char>(up[end])) == 0;
      if (startOk && endOk) return true;
    }
    return false;
  };
  for (const Paper& p : kIsoPapers)
    if (word(p.name)) return &p;
  // The US sizes are single letters, which turn up in names by chance, so they count only together
  // with "SIZE".
  for (const Paper& p : kUsPapers)
    if (word(std::string(p.name) + "_SIZE") || word(std::string(p.name) + "SIZE")) return &p;
  return nullptr;
}

int nearestRightAngle(int angle) {
  // Brings any angle, negative ones too, into 0 to 359 before rounding. -30 becomes 330, and (330
  // + 45) / 90 is 4, which the remainder turns into 0. An angle halfway goes up: 45 becomes 90.
  int a = ((angle % 360) + 360) % 360;
  return ((a + 45) / 90 % 4) * 90;
}

// The smallest rectangle around the points added. The first point sets all four sides, so 0 is not
// drawn in by accident; with no points at all the rectangle stays at 0 with no size.
struct Extent {
  bool any = false;
  int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  void add(int64_t x, int64_t y) {
    if (!any) {
      minX = maxX = x, minY = maxY = y, any = true;
      return;
    }
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

// Rounds to the nearest whole grid step, halves upwards, also below zero. Division cuts towards
// zero, so a negative value with a remainder is first taken one step down: -5000 gives q = -1 and
// 7700 left over, which is at least 6350, so q goes back to 0.
int64_t roundToGrid(int64_t u) {
  int64_t q = u / kGrid;
  if (u % kGrid != 0 && (u < 0) != (kGrid < 0)) --q;  // floor
  if (u - q * kGrid >= kGrid / 2) ++q;
  return q * kGrid;
}

// The file's top-level list, written into out item by item as sexpr::write lays it out: items
// on the head's line until the first block item, then each on a line of its own.
class Top {
 public:
  // Replaces whatever out held. The string is not owned and has to outlive this object.
  Top(std::string& out, const char* head) : out_(out) { out_ = std::string("(") + head; }
  // The item is written only when the next one comes or the list is closed, so the caller can
  // still add to it through the returned reference, as Writer::run() does for the version. The
  // reference means another item after the next add(), so it must not be kept.
  Node& add(Node node) {
    flush();
    last_ = std::move(node);
    pending_ = true;
    return last_;
  }
  // Text of whole block items, already laid out at depth 1.
  void raw(const std::string& text) {
    // The item still waiting belongs before this text, so it is written first. The text has to
    // start with its own line end, as what emit() makes does.
    flush();
    broken_ = true;
    out_ += text;
  }
  void close() {
    flush();
    out_ += broken_ ? "\n)\n" : ")\n";
  }

 private:
  void flush() {
    if (!pending_) return;
    if (last_.block) broken_ = true;
    // Once one block item has been written, broken_ stays set, so later items go on their own
    // lines even if they are not blocks.
    out_ += broken_ ? "\n  " : " ";
    sexpr::append(out_, last_, 1);
    pending_ = false;
  }
  std::string& out_;
  Node last_;
  bool pending_ = false;
  bool broken_ = false;
};

// The line end goes before the node, not after it, so pieces made by emit() can be joined freely
// and the closing code adds the last line end.
void emit(std::string& out, const Node& node, int depth) {
  out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
  sexpr::append(out, node, depth);
}

class Writer {
 public:
  Writer(const PageNames& names, const PageView& view, const PageItems& items,
         const NetInput& input, const NetResult& nets, const KicadOptions& options)
      : view_(view),
        items_(items),
        input_(input),
        nets_(nets),
        uuid_(names),
        map_(options.scale > 0 ? 0 : detectGrid(input), options.scale) {
    // The same choice as for map_: a scale given in the options switches grid detection off. It is
    // kept in the result so that KicadResult::length() scales just as the file was scaled.
    result_.grid = options.scale > 0 ? 0 : detectGrid(input);
    result_.scale = map_.mmPerUnit();
  }

  // Writes the whole file in one pass. The order matters both for the file and for the data: each
  // step below may use offsets, library entries or counters left by earlier ones. It can be called
  // once per Writer, as the result is moved out at the end.
  KicadResult run() {
    // Comes first: it fixes the paper and the offsets, and every sheet coordinate after it depends
    // on them.
    placeOnPaper();
    Top root(result_.text, "kicad_sch");
    root.add(makeList("version")).atom("20211123");
    root.add(makeList("generator")).atom("zpb");
    root.add(uuidNode(uuid_("page", -1)));
    Node paper = makeList("paper", true);
    paper.str(paper_.name);
    if (std::string(paper_.name) == "User") {
      paper.atom(mm(paper_.width));
      paper.atom(mm(paper_.height));
    }
    root.add(std::move(paper));
    titleBlock(root);
    buildSymbols();
    // Built before lib_symbols is written, because a label that turns into a supply symbol adds a
    // library entry, yet written after it. The supply symbols themselves go into placed_ and
    // instanceEntries_ like any others.
    std::vector<Node> labelNodes = labels();  // may add power symbols
    Node libs = makeList("lib_symbols", true);
    for (const LibSymbol& s : libraries_) libs.add(libSymbolNode(s));
    root.add(std::move(libs));
    junctions(root);
    wires(root);
    for (Node& n : labelNodes) root.add(std::move(n));
    texts(root);
    root.raw(placed_);
    Node sheets = makeList("sheet_instances", true);
    Node& path = sheets.list("path", true);
    // "/" is the root sheet, here the only one, shown as page 1.
    path.str("/");
    path.list("page").str("1");
    root.add(std::move(sheets));
    // The entries were gathered while the symbols were placed, one for each, and name them by
    // UUID. KiCad 6 takes references from this table, so a symbol placed without instanceEntry()
    // would lack its entry.
    root.raw("\n  (symbol_instances" + instanceEntries_ + "\n  )");
    root.close();
    reportLosses();
    result_.paper = paper_.name;
    result_.offsetX = map_.offsetX;
    result_.offsetY = map_.offsetY;
    return std::move(result_);
  }

 private:
  std::string text(const std::string& bytes) const { return decodePageText(bytes); }
  // A report entry: what the schematic does not carry (messages hold page bytes).
  void loss(long offset, std::string what) {
    Warning w;
    w.code = "kicad-not-carried";
    // -1 stands for entries about the page as a whole, which belong to no single record.
    w.offset = offset;
    w.message = std::move(what);
    result_.losses.push_back(std::move(w));
  }

  // Picks the paper and centres the drawing on it. Measured with Mapper::length() rather than x()
  // and y(), as the offsets are what it is working out.
  void placeOnPaper() {
    Extent e;
    for (const NetWire& w : input_.wires) {
      e.add(map_.length(w.a.x), map_.length(w.a.y));
      e.add(map_.length(w.b.x), map_.length(w.b.y));
    }
    for (const NetPin& p : input_.pins) e.add(map_.length(p.at.x), map_.length(p.at.y));
    for (const ItemInstance& i : items_.instances)
      if (!i.pageBorder) e.add(map_.length(i.x), map_.length(i.y));
    for (const ItemNote& n : items_.notes) e.add(map_.length(n.fields.x), map_.length(n.fields.y));
    for (const ItemArc& a : items_.arcs) {
      // A negative radius counts as 0, so such an arc adds its centre alone.
      int64_t r = map_.length(std::max<int>(a.fields.radius, 0));
      e.add(map_.length(a.fields.x) - r, map_.length(a.fields.y) - r);
      e.add(map_.length(a.fields.x) + r, map_.length(a.fields.y) + r);
    }
    // Room for bodies and texts around the points, and KiCad's frame.
    const int64_t margin = 20 * kGrid;
    // The margin is 20 grid steps, 25.4 mm, on every side. An empty page therefore asks for 50.8
    // mm square and gets A4.
    int64_t width = (e.maxX - e.minX) + 2 * margin, height = (e.maxY - e.minY) + 2 * margin;
    const Paper* named = nullptr;
    if (items_.pageBorder >= 0) {
      named = paperNamed(items_.instances[static_cast<size_t>(items_.pageBorder)].component);
      // The paper the page border names is kept when the drawing and its margins fit on it.
      // Otherwise a report entry is added and the paper is chosen by size, as on a page without a
      // border.
      if (named != nullptr && (named->width < width || named->height < height)) {
        loss(items_.instances[static_cast<size_t>(items_.pageBorder)].ref.offset,
             std::string("the drawing does not fit the page border's paper ") + named->name +
                 ": a larger paper is used");
        named = nullptr;
      }
    }
    if (named != nullptr) {
      paper_ = *named;
    } else {
      paper_ = {"User", 0, 0};
      for (const Paper& p : kIsoPapers)
        if (p.width >= width && p.height >= height) {
          paper_ = p;
          break;
        }
      if (std::string(paper_.name) == "User") {
        // Larger than A0: a paper of its own. The extra grid step makes up for rounding down,
        // which takes off less than one step, so the result is never smaller than what is needed.
        paper_.width = roundToGrid(width + kGrid);
        paper_.height = roundToGrid(height + kGrid);
      }
    }
    // Centred, by whole grid steps: a connection point on the page's grid stays on KiCad's.
    map_.offsetX = roundToGrid((paper_.width - (e.minX + e.maxX)) / 2);
    // The y offset adds the extent's sum where x subtracts it, because Mapper::y() subtracts
    // lengths. For x on A4 with a drawing from 0 to 1000000, (2970000 - 1000000) / 2 is 985000,
    // rounded to 78 steps, 990600. The rounding may leave the drawing up to half a step off
    // centre.
    map_.offsetY = roundToGrid((paper_.height + (e.minY + e.maxY)) / 2);
  }

  void titleBlock(Top& root) {
    if (items_.pageBorder < 0) return;
    const ItemInstance& border = items_.instances[static_cast<size_t>(items_.pageBorder)];
    Node block = makeList("title_block", true);
    std::string title, date, rev, company;
    std::vector<std::string> comments;
    // If a name comes up twice the later value replaces the earlier one. Properties with no place
    // of their own become comment lines reading "name: value", in page order.
    for (const ItemProperty& p : border.properties) {
      if (isAny(p.name, {"TITLE"}))
        title = text(p.value);
      else if (isAny(p.name, {"DATE"}))
        date = text(p.value);
      else if (isAny(p.name, {"REV", "REVISION"}))
        rev = text(p.value);
      else if (isAny(p.name, {"COMPANY", "ORGANIZATION", "ORGANISATION"}))
        company = text(p.value);
      else if (!isAny(p.name, {"COMMENT_BODY", "PATH"}))
        comments.push_back(text(p.name) + ": " + text(p.value));
    }
    if (!title.empty()) block.list("title", true).str(title);
    if (!date.empty()) block.list("date", true).str(date);
    if (!rev.empty()) block.list("rev", true).str(rev);
    if (!company.empty()) block.list("company", true).str(company);
    constexpr size_t kComments = 9;  // the title block's comment lines
    for (size_t i = 0; i < comments.size() && i < kComments; ++i) {
      Node& c = block.list("comment", true);
      c.atom(std::to_string(i + 1));
      c.str(comments[i]);
    }
    if (comments.size() > kComments)
      loss(border.ref.offset, std::to_string(comments.size() - kComments) +
                                  " page border properties beyond the title block's nine comments");
    // The first item is the list's own head, so a size of 1 means nothing was filled in and the
    // block is left out.
    if (block.items.size() > 1) root.add(std::move(block));
  }

  // The library symbol with this exact content, added when new.
  const LibSymbol& library(LibSymbol s) {
    // Two symbols share an entry when library, component, net and all pins agree, with pins
    // compared by position, number, name and type. Pins differ in place when a part is drawn
    // turned or mirrored, so such a part gets an entry of its own, already in that orientation,
    // and place() can put every symbol at angle 0.
    std::string key = s.library + '\n' + s.component + '\n' + s.net + '\n';
    for (const LibPin& p : s.pins)
      key += std::to_string(p.dx) + ',' + std::to_string(p.dy) + ',' + p.number + ',' + p.name +
             ',' + p.type + '\n';
    if (s.arc)
      key +=
          std::to_string(s.radius) + ',' + std::to_string(s.start) + ',' + std::to_string(s.stop);
    auto found = libraryByKey_.find(key);
    if (found != libraryByKey_.end()) return libraries_[found->second];
    std::string base = s.name, name = base;
    // insert() reports whether the name was free. A second symbol that wants "NAND" with other
    // pins becomes "NAND_2", the next "NAND_3". The names are kept per library, so zpb and
    // zpb_power may both hold the same one.
    for (int n = 2; !usedNames_.insert(s.library + ":" + name).second; ++n)
      name = base + "_" + std::to_string(n);
    s.name = name;
    if (!s.power && !s.arc) layoutBody(s);
    libraryByKey_.emplace(key, libraries_.size());
    libraries_.push_back(std::move(s));
    // Points into a vector that grows, so the reference holds only until the next call that adds a
    // symbol. Code that needs the symbol for longer keeps its index, as buildSymbols() does.
    return libraries_.back();
  }

  static const ItemProperty* findProperty(const std::vector<ItemProperty>& props,
                                          std::initializer_list<const char*> names) {
    // Goes by the order of the properties, not of the names: the first property that has any of
    // the names wins. The result points into props, and callers compare that address to see which
    // properties they have already used.
    for (const ItemProperty& p : props)
      if (isAny(p.name, names)) return &p;
    return nullptr;
  }

  int64_t textSize(int size) const {
    if (size <= 0) return kTextSize;
    // Very small texts are raised to a quarter of the usual size, about 0.32 mm, so that they
    // remain readable, and very large ones are cut to 25 mm.
    return std::clamp<int64_t>(map_.length(size), kTextSize / 4, kMaxTextSize);
  }

  // Turns the page's instances into placed symbols in three passes: make library entries, register
  // everything that takes up room, then place each symbol with its fields. The arcs come last,
  // since they have no shown fields that need room.
  void buildSymbols() {
    struct Pending {
      const ItemInstance* inst;
      size_t lib;  // index into libraries_, which grows as symbols are made
      std::string powerRef;
      int index;
    };
    std::vector<Pending> pending;
    int partCount = 0;
    for (const ItemInstance& inst : items_.instances) {
      if (inst.pageBorder) continue;
      // An instance with a SIG_NAME property is a supply symbol: it names a net rather than being
      // a part.
      const ItemProperty* signal = findProperty(inst.properties, {"SIG_NAME"});
      LibSymbol s;
      s.component = text(inst.component);
      int64_t ox = map_.x(inst.x), oy = map_.y(inst.y);
      for (size_t i = 0; i < inst.pins.size(); ++i) {
        const ItemPin& pin = inst.pins[i];
        LibPin lp;
        // Both ends are mapped first and then subtracted. When lengths are rounded, mapping the
        // difference could be off by one unit, and the pin would no longer meet the wire's end
        // exactly; this way origin plus dx is the mapped point itself.
        lp.dx = map_.x(pin.place.x) - ox;
        lp.dy = oy - map_.y(pin.place.y);
        const ItemProperty* number = findProperty(
            pin.properties, {"PINNUMBER", "PIN_NUMBER", "PINNUM", "PIN_NUM", "NUMBER"});
        const ItemProperty* name = findProperty(pin.properties, {"PINNAME", "PIN_NAME", "NAME"});
        const ItemProperty* type = findProperty(pin.properties, {"PINTYPE", "PIN_TYPE", "TYPE"});
        // Without a number property the pin's place in the list is used, from 1, so that the pins
        // of a symbol can still be told apart.
        lp.number = number != nullptr ? text(number->value) : std::to_string(i + 1);
        if (number != nullptr) s.numbered = true;
        lp.name = name != nullptr ? text(name->value) : "~";
        lp.type = type != nullptr ? pinType(type->value) : "passive";
        for (const ItemProperty& p : pin.properties)
          if (&p != number && &p != name && &p != type)
            loss(p.offset, "pin property " + p.name + " of " + inst.name +
                               " (KiCad pins hold a number, a name and a type only)");
        if (signal != nullptr) {
          // Replaces whatever the pin's own properties said: KiCad makes the net from the name and
          // type of a supply symbol's pin.
          lp.type = "power_in";
          lp.name = text(signal->value);
        }
        s.pins.push_back(std::move(lp));
      }
      // Pin properties whose key matches none of the instance's pins have nowhere to go and are
      // reported.
      for (const ItemProperty& p : inst.pinProperties)
        if (std::none_of(inst.pins.begin(), inst.pins.end(),
                         [&](const ItemPin& pin) { return pin.place.key == p.pin; }))
          loss(p.offset,
               "pin property " + p.name + " of " + inst.name + " names no pin (" + p.pin + ")");
      if (signal != nullptr) {
        s.power = true;
        s.library = "zpb_power";
        s.net = text(signal->value);
        s.name = symbolName(signal->value);
      } else {
        s.library = "zpb";
        s.name = symbolName(inst.component);
      }
      const LibSymbol& lib = library(std::move(s));
      // The index is taken at once from the reference's position, as the next library() call may
      // move the vector.
      pending.push_back({&inst, static_cast<size_t>(&lib - libraries_.data()),
                         signal != nullptr ? "#PWR" + std::to_string(++powerCount_) : "",
                         ++partCount});
    }
    // Every body, wire, label and note is known before the first field goes down, so that
    // fields keep clear of all of them, not only of what was placed before.
    for (const Pending& p : pending) addBody(*p.inst, libraries_[p.lib]);
    addWiresLabelsAndNotes();
    // Placing in page order matters: each symbol's shown fields become obstacles for those placed
    // after it, so another order gives another layout.
    for (const Pending& p : pending) place(*p.inst, libraries_[p.lib], p.powerRef, p.index);
    int arcCount = 0;
    for (const ItemArc& a : items_.arcs) {
      if (a.fields.radius <= 0) {
        continue;  // the report's arc-not-drawn
      }
      LibSymbol s;
      s.arc = true;
      s.library = "zpb";
      s.name = "ARC";
      s.radius = map_.length(a.fields.radius);
      // KiCad needs the stop angle after the start. An arc from 270 to 90 becomes 270 to 450,
      // whose middle, 360, lies to the right, where the arc passes; with 90 left alone the middle
      // would be 180, on the opposite side. Equal angles are left as they are and are drawn as a
      // circle.
      s.start = a.fields.start;
      s.stop = a.fields.stop;
      while (s.stop <= s.start && s.stop - s.start < 360 && s.stop != s.start) s.stop += 360;
      const LibSymbol& lib = library(std::move(s));
      placeArc(a, lib, ++arcCount);
    }
  }

  // Writes one symbol with its fields and pins into placed_ and its entry into instanceEntries_.
  // powerRef is empty for ordinary parts. lib is used throughout, so library() must not be called
  // in here.
  void place(const ItemInstance& inst, const LibSymbol& lib, const std::string& powerRef,
             int index) {
    int64_t x = map_.x(inst.x), y = map_.y(inst.y);
    std::string id = uuid_("symbol", inst.ref.offset, index);
    Node sym = makeList("symbol", true);
    Node& libId = sym.list("lib_id");
    libId.str(lib.id());
    sym.add(at(x, y, 0));
    sym.list("unit").atom("1");
    Node& inBom = sym.list("in_bom", true);
    inBom.atom("yes");
    sym.list("on_board").atom("yes");
    sym.add(uuidNode(id));

    const ItemProperty* refdes = findProperty(inst.properties, {"REFDES"});
    const ItemProperty* value = findProperty(inst.properties, {"VALUE"});
    const ItemProperty* footprint = findProperty(inst.properties, {"FOOTPRINT"});
    const ItemProperty* datasheet = findProperty(inst.properties, {"DATASHEET"});
    // A supply symbol takes its "#PWR" number, a part its REFDES and, failing that, the instance's
    // name, so a part always has something to be found by.
    std::string reference = !powerRef.empty()   ? powerRef
                            : refdes != nullptr ? text(refdes->value)
                                                : text(inst.name);
    std::string valueText = lib.power          ? lib.net
                            : value != nullptr ? text(value->value)
                                               : lib.component;
    // The fields in order, each with its text, size and whether it is hidden.
    struct Field {
      std::string name, value;
      int64_t size;
      bool hide;
    };
    std::vector<Field> fields;
    // A property that is absent counts as not shown. So a part without VALUE still gets its
    // component name as the value, but hidden.
    auto shown = [&](const ItemProperty* p) { return p != nullptr && p->visibility != 0; };
    int64_t refSize = refdes != nullptr ? textSize(sizeOf(*refdes)) : kTextSize;
    // A reference made from the instance's name is shown, as there is no REFDES whose visibility
    // could say otherwise. Supply symbols hide theirs.
    fields.push_back({"Reference", reference, refSize,
                      lib.power || (refdes != nullptr ? !shown(refdes) : false)});
    int64_t valueSize = value != nullptr ? textSize(sizeOf(*value)) : kTextSize;
    fields.push_back({"Value", valueText, valueSize, lib.power ? false : !shown(value)});
    fields.push_back({"Footprint", footprint != nullptr ? text(footprint->value) : "", kTextSize,
                      !shown(footprint)});
    fields.push_back({"Datasheet", datasheet != nullptr ? text(datasheet->value) : "", kTextSize,
                      !shown(datasheet)});
    // Names already taken, in lower case because fields are compared without regard to case. The
    // REFDES property goes out as Reference, so the name held here is "reference".
    std::set<std::string> used = {"reference", "value", "footprint", "datasheet", "path"};
    // The instance name, which the page holds in its PATH property.
    if (!lib.power || !inst.properties.empty())
      fields.push_back({"PATH", text(inst.name), kTextSize, true});
    for (const ItemProperty& p : inst.properties) {
      if (&p == refdes || &p == value || &p == footprint || &p == datasheet) continue;
      // A second VALUE property is not the one used above, so it arrives here, finds "value" taken
      // and is written as "VALUE_2". A third becomes "VALUE_3".
      std::string name = text(p.name), unique = name;
      auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
      };
      for (int n = 2; !used.insert(lower(unique)).second; ++n)
        unique = name + "_" + std::to_string(n);
      if (unique != name)
        loss(p.offset, "property " + p.name + " of " + inst.name +
                           " repeats a field name: written with a suffix");
      // A supply part's net name is its Value already.
      bool hide = p.visibility == 0 || (lib.power && sameNoCase(p.name, "SIG_NAME"));
      fields.push_back({unique, text(p.value), textSize(sizeOf(p)), hide});
    }
    // The shown fields stack one text line apart where they cover the least of the bodies,
    // wires, labels, notes and fields around (the page gives properties no position); hidden
    // ones sit at the stack's first line.
    std::vector<int64_t> lineY;  // the shown fields' centres, from the stack's top
    int64_t height = 0, width = 0, lastShownSize = 0;
    for (const Field& f : fields) {
      if (f.hide) continue;
      lastShownSize = f.size;
      // Each line takes its text size plus half of it as a gap. Two fields of size 12700 have
      // their centres at 6350 and 25400, and the height reaches 38100; taking off the last gap
      // leaves 31750.
      lineY.push_back(height + f.size / 2);
      height += f.size + f.size / 2;
      width = std::max(width, textWidth(f.value, f.size));
    }
    if (!lineY.empty()) height -= lastShownSize / 2;  // no gap after the last line
    int64_t fx = 0, top = 0;
    // Supply symbols show just their net name, in a fixed place below the bar and starting at its
    // left end, without a search for free room.
    if (lib.power) {
      fx = x - kTextSize;
      top = y + kTextSize / 2;
    } else {
      chooseStack(x, y, lib, width, height, fx, top);
    }
    size_t shownIndex = 0;
    int fieldId = 0;
    for (const Field& f : fields) {
      // lineY holds entries for shown fields alone, so the index moves on only when one is used;
      // the loop has to see the fields in the same order as the one that filled it.
      int64_t fy = f.hide || lineY.empty() ? top + f.size / 2 : top + lineY[shownIndex++];
      sym.add(field(f.name, f.value, fieldId++, fx, fy, f.size, "left", f.hide));
      if (!f.hide && !lib.power) {
        int64_t w = textWidth(f.value, f.size);
        addObstacle({fx, fy - f.size / 2, fx + w, fy + f.size / 2});
      }
    }
    // The pins follow the library entry's order and carry its numbers, which is how KiCad pairs
    // the two. The position in the list keeps the UUIDs of a symbol's pins apart.
    for (size_t i = 0; i < lib.pins.size(); ++i) {
      Node& pin = sym.list("pin", true);
      pin.str(lib.pins[i].number);
      pin.add(uuidNode(uuid_("pin", inst.ref.offset, static_cast<int64_t>(i))));
    }
    emit(placed_, sym, 1);
    instanceEntry(id, reference, valueText, footprint != nullptr ? text(footprint->value) : "");
  }

  // A rectangle of the sheet, y pointing down.
  struct Box {
    int64_t x0, y0, x1, y1;
  };
  static int64_t overlap(const Box& a, const Box& b) {
    // Boxes that only touch, or have no area, give 0.
    int64_t w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    int64_t h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return w > 0 && h > 0 ? w * h / 10000 : 0;  // in units of 0.01 mm squared: no overflow
  }
  // About as wide as KiCad's font draws the text: 0.85 of its size a character.
  static int64_t textWidth(const std::string& utf8, int64_t size) {
    int64_t chars = 0;
    for (unsigned char c : utf8)
      if ((c & 0xC0) != 0x80) ++chars;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and were not counted, so accented
    // letters count once. "10K" at size 12700 is 3 * 12700 * 17 / 20, that is 32385, about 3.24
    // mm.
    return chars * size * 17 / 20;
  }

  // A symbol's body with its pins, on the sheet.
  Box bodyBox(int64_t x, int64_t y, const LibSymbol& lib) const {
    // Library y grows upwards, so the body's top edge becomes the smaller y on the sheet.
    Box b{x + lib.left, y - lib.top, x + lib.right, y - lib.bottom};
    for (const LibPin& p : lib.pins) {
      b.x0 = std::min(b.x0, x + p.dx), b.x1 = std::max(b.x1, x + p.dx);
      b.y0 = std::min(b.y0, y - p.dy), b.y1 = std::max(b.y1, y - p.dy);
    }
    return b;
  }

  void addBody(const ItemInstance& inst, const LibSymbol& lib) {
    int64_t x = map_.x(inst.x), y = map_.y(inst.y);
    if (lib.power) {
      // A supply symbol has no laid out body, its edges are all 0, so a square around the bar
      // stands for it.
      addObstacle({x - kTextSize, y - kTextSize, x + kTextSize, y + kTextSize});
      return;
    }
    addObstacle(bodyBox(x, y, lib));
  }

  void addWiresLabelsAndNotes() {
    // A level or upright wire has no area, and overlap() would count it as nothing; the added
    // reach makes it an obstacle at all.
    const int64_t t = kTextSize / 4;  // a wire's reach either side
    for (const NetWire& w : input_.wires) {
      int64_t x0 = map_.x(w.a.x), y0 = map_.y(w.a.y), x1 = map_.x(w.b.x), y1 = map_.y(w.b.y);
      addObstacle(
          {std::min(x0, x1) - t, std::min(y0, y1) - t, std::max(x0, x1) + t, std::max(y0, y1) + t});
      // The room for the label above the wire's first end, growing right and up as the label is
      // anchored at its lower left.
      if (!w.signal.empty())
        addObstacle({x0, y0 - kTextSize, x0 + textWidth(text(w.signal), kTextSize), y0});
    }
    for (const ItemNote& note : items_.notes) {
      const NoteFields& f = note.fields;
      int64_t x = map_.x(f.x), y = map_.y(f.y), h = textSize(f.size);
      int64_t w = textWidth(text(f.text), h);
      // Level notes lie above their point, to the left of it when anchored at their end. For
      // upright ones the box reaches both up and down from the point, so it holds the text
      // whichever end is anchored.
      bool level = nearestRightAngle(f.angle) % 180 == 0;
      if (level)
        addObstacle(f.justification == 2 ? Box{x - w, y - h, x, y} : Box{x, y - h, x + w, y});
      else
        addObstacle({x - h, y - w, x, y + w});
    }
    for (const ItemArc& a : items_.arcs) {
      int64_t x = map_.x(a.fields.x), y = map_.y(a.fields.y);
      int64_t r = map_.length(std::max<int>(a.fields.radius, 0));
      // The whole circle's square, even for a short arc: fields may stay further away than they
      // need to, but do not land on the arc.
      addObstacle({x - r, y - r, x + r, y + r});
    }
  }

  // Rounds down for negative values too. Plain division would put -1 and 1 both into cell 0; here
  // -1 falls into cell -1.
  static int64_t cellOf(int64_t v) { return v >= 0 ? v / kCell : -((-v + kCell - 1) / kCell); }
  static uint64_t cellKey(int64_t cx, int64_t cy) {
    // The casts to 32 bits come before the halves are joined, so a negative cy cannot spill its
    // sign bits into cx's half.
    return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
  }

  void addObstacle(const Box& b) {
    const uint32_t index = static_cast<uint32_t>(obstacles_.size());
    obstacles_.push_back(b);
    // Grows together with obstacles_, one mark for each. 0 means not counted yet, which works
    // because coveredBy() raises lookup_ before its first use.
    seen_.push_back(0);
    const int64_t cx0 = cellOf(b.x0), cx1 = cellOf(b.x1), cy0 = cellOf(b.y0), cy1 = cellOf(b.y1);
    // Keeps a huge box, such as that of a very large arc, from filling an enormous number of
    // cells. Once wide_ is full, further boxes of this kind are not looked at in the search, which
    // bounds the cost of each look-up.
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCells) {
      if (wide_.size() < kMaxWide) wide_.push_back(index);
      return;
    }
    for (int64_t cx = cx0; cx <= cx1; ++cx)
      for (int64_t cy = cy0; cy <= cy1; ++cy) cells_[cellKey(cx, cy)].push_back(index);
  }

  // How much of box the obstacles cover, each counted once.
  int64_t coveredBy(const Box& box) const {
    ++lookup_;
    int64_t covered = 0;
    auto count = [&](uint32_t i) {
      // A box is listed in every cell it touches, so the same index can turn up many times in one
      // look-up. The mark makes it count once without a set having to be cleared each time.
      if (seen_[i] == lookup_) return;
      seen_[i] = lookup_;
      covered += overlap(box, obstacles_[i]);
    };
    for (uint32_t i : wide_) count(i);
    const int64_t cx0 = cellOf(box.x0), cx1 = cellOf(box.x1), cy0 = cellOf(box.y0),
                  cy1 = cellOf(box.y1);
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > kMaxCells) return covered;  // a stack beyond reason
    for (int64_t cx = cx0; cx <= cx1; ++cx)
      for (int64_t cy = cy0; cy <= cy1; ++cy) {
        auto found = cells_.find(cellKey(cx, cy));
        if (found != cells_.end())
          for (uint32_t i : found->second) count(i);
      }
    return covered;
  }

  // Where a stack of fields width by height goes beside the symbol at (x, y): the first of the
  // places around its body, nearest first, that covers nothing, else the one that covers least.
  void chooseStack(int64_t x, int64_t y, const LibSymbol& lib, int64_t width, int64_t height,
                   int64_t& fx, int64_t& top) const {
    const Box b = bodyBox(x, y, lib);
    const int64_t gap = kTextSize / 2;
    // Negative until a place has been tried, so the first one always sets fx and top and the
    // caller never gets them unset.
    int64_t best = -1;
    for (int64_t ring = 0; ring < 4; ++ring) {
      // The four rings lie 0, 2.54, 5.08 and 7.62 mm further out than the nearest places.
      const int64_t d = ring * 2 * kTextSize;
      const std::pair<int64_t, int64_t> places[] = {
          {b.x1 + kTextSize + d, b.y0 + gap},                // right, from the top
          {b.x0, b.y1 + gap + d},                            // below
          {b.x0 - kTextSize - width - d, b.y0 + gap},        // left, from the top
          {b.x0, b.y0 - gap - height - d},                   // above
          {b.x1 + kTextSize + d, b.y1 + gap + d},            // below right
          {b.x1 + kTextSize + d, b.y0 - gap - height - d}};  // above right
      for (const auto& [px, py] : places) {
        const Box stack{px, py, px + width, py + height};
        const int64_t covered = coveredBy(stack);
        // Strictly less, so of equally good places the earlier one, nearer and higher in the list,
        // is kept.
        if (best < 0 || covered < best) {
          best = covered, fx = px, top = py;
          if (covered == 0) return;
        }
      }
    }
  }

  int sizeOf(const ItemProperty& p) const { return view_.property(view_.records[p.record]).size; }

  // An arc becomes a symbol without pins, its origin at the arc's centre and all its fields
  // hidden, so just the drawn line is seen.
  void placeArc(const ItemArc& a, const LibSymbol& lib, int index) {
    int64_t x = map_.x(a.fields.x), y = map_.y(a.fields.y);
    std::string id = uuid_("arc", a.ref.offset);
    std::string reference = "#ARC" + std::to_string(index);
    Node sym = makeList("symbol", true);
    sym.list("lib_id").str(lib.id());
    sym.add(at(x, y, 0));
    sym.list("unit").atom("1");
    sym.list("in_bom", true).atom("no");
    sym.list("on_board").atom("no");
    sym.add(uuidNode(id));
    sym.add(field("Reference", reference, 0, x, y, kTextSize, nullptr, true));
    sym.add(field("Value", lib.name, 1, x, y, kTextSize, nullptr, true));
    sym.add(field("Footprint", "", 2, x, y, kTextSize, nullptr, true));
    sym.add(field("Datasheet", "", 3, x, y, kTextSize, nullptr, true));
    emit(placed_, sym, 1);
    instanceEntry(id, reference, lib.name, "");
  }

  void instanceEntry(const std::string& id, const std::string& reference, const std::string& value,
                     const std::string& footprint) {
    Node path = makeList("path", true);
    path.str("/" + id);
    path.list("reference").str(reference);
    path.list("unit").atom("1");
    path.list("value").str(value);
    path.list("footprint").str(footprint);
    path.items[2].block = true;  // the reference and what follows on a line of their own
    emit(instanceEntries_, path, 2);
  }

  void junctions(Top& root) {
    std::map<NetPoint, int64_t> dotAt;
    // emplace() keeps the first dot when several share a point, so the junction's UUID does not
    // depend on the later ones.
    for (const NetDot& d : input_.dots) dotAt.emplace(d.at, d.offset);
    for (const NetPoint& p : nets_.junctions) {
      auto dot = dotAt.find(p);
      Node j = makeList("junction", true);
      j.add(at(map_.x(p.x), map_.y(p.y), 0));
      // at() always writes an angle last, and here it is taken off the list just added.
      j.items.back().items.pop_back();  // a junction's position has no angle
      j.list("diameter").atom("0");
      Node& c = j.list("color");
      for (int i = 0; i < 4; ++i) c.atom("0");
      // A junction where the page has a dot takes its UUID from the dot's record. Without a dot
      // there is no record, so the page coordinates are used as the key's two numbers.
      j.add(uuidNode(dot != dotAt.end() ? uuid_("dot", dot->second) : uuid_("junction", p.x, p.y)));
      root.add(std::move(j));
    }
  }

  void wires(Top& root) {
    for (const ItemWire& w : items_.wires) patternOf_[w.ref.offset] = w.fields.pattern;
    for (size_t i = 0; i < input_.wires.size(); ++i) {
      const NetWire& w = input_.wires[i];
      if (w.a == w.b) {
        loss(w.offset,
             "wire of no length at (" + std::to_string(w.a.x) + ", " + std::to_string(w.a.y) + ")");
        continue;
      }
      // Throws std::out_of_range when the wire has no record of that offset in items_.wires, so
      // both lists must come from the same page.
      int pattern = patternOf_.at(w.offset);
      const char* width = pattern == 1 ? "0.4" : "0";
      if (pattern != 1 && pattern != -1 && pattern != -2)
        loss(w.offset, "wire pattern " + std::to_string(pattern) + " (drawn solid)");
      // KiCad joins wires at their ends, so a wire is cut wherever something connects along it: n
      // split points give n + 1 wires in a row. splits[i] belongs to input_.wires[i] and has to
      // run from a to b, or the pieces would double back.
      std::vector<NetPoint> points = {w.a};
      points.insert(points.end(), nets_.splits[i].begin(), nets_.splits[i].end());
      points.push_back(w.b);
      for (size_t k = 0; k + 1 < points.size(); ++k) {
        Node n = makeList("wire", true);
        Node& pts = n.list("pts");
        pts.add(xy(map_.x(points[k].x), map_.y(points[k].y)));
        pts.add(xy(map_.x(points[k + 1].x), map_.y(points[k + 1].y)));
        Node s = stroke(width, "default");
        s.block = true;
        n.add(std::move(s));
        // The piece's number keeps the parts of one wire apart, as they share the record's offset.
        n.add(uuidNode(uuid_("wire", w.offset, static_cast<int64_t>(k))));
        root.add(std::move(n));
      }
    }
  }

  // A label with the signal name at each named wire's first end; a name that a supply part
  // carries gets that net's power symbol there instead, since KiCad keeps a local label's net
  // apart from a power net of the same name.
  std::vector<Node> labels() {
    // Labels are returned rather than written, since run() may not write them before lib_symbols.
    // Supply symbols are placed at once.
    std::vector<Node> out;
    std::set<std::string> supplies;
    for (const NetPin& p : input_.pins)
      if (!p.supplyNet.empty()) supplies.insert(p.supplyNet);
    int index = 0;
    for (const NetWire& w : input_.wires) {
      if (w.signal.empty()) continue;  // a wire of no length is not drawn, but its name counts
      // Names are compared as page bytes, before decoding and with case counting.
      if (supplies.count(w.signal) != 0) {
        LibSymbol s;
        s.power = true;
        s.library = "zpb_power";
        s.net = text(w.signal);
        s.name = symbolName(w.signal);
        LibPin pin;
        pin.number = "1";
        pin.name = s.net;
        pin.type = "power_in";
        s.pins.push_back(pin);
        const LibSymbol& lib = library(std::move(s));
        ItemInstance at;
        at.x = w.a.x, at.y = w.a.y;
        at.name = w.signal;
        at.ref.offset = w.offset;
        // The large base keeps these numbers away from those buildSymbols() counts from 1, so the
        // UUID keys cannot meet. powerCount_ runs on from the page's own supply symbols, so "#PWR"
        // numbers do not repeat.
        place(at, lib, "#PWR" + std::to_string(++powerCount_), 1000000 + ++index);
        continue;
      }
      Node l = makeList("label", true);
      l.str(text(w.signal));
      l.add(at(map_.x(w.a.x), map_.y(w.a.y), 0));
      Node e = effects(kTextSize, "left bottom", false);
      e.block = true;
      l.add(std::move(e));
      l.add(uuidNode(uuid_("label", w.offset)));
      out.push_back(std::move(l));
    }
    return out;
  }

  void texts(Top& root) {
    int colours = 0, turned = 0;
    for (const ItemNote& note : items_.notes) {
      const NoteFields& f = note.fields;
      int angle = nearestRightAngle(f.angle);
      // The rounded angle is compared with the page's angle brought into 0 to 359, so 450 counts
      // as 90 and not as turned.
      if (angle != ((f.angle % 360) + 360) % 360) ++turned;
      if (f.color != 0) ++colours;
      // KiCad 6 draws a text either level or turned a quarter, anchored at its start (angles 0
      // and 90) or at its end (180 and 270): a text upside down, or centred, has no equal.
      bool flipped = angle == 180 || angle == 270;
      if (flipped)
        loss(note.ref.offset, "note turned " + std::to_string(angle) + " degrees: drawn turned " +
                                  std::to_string(angle - 180));
      if (f.justification == 1)
        loss(note.ref.offset,
             "centred note: KiCad 6 texts are anchored at one end (drawn from "
             "its start)");
      // Turning a text by half a turn about its anchor swaps the side it extends to, so drawing it
      // upright instead means anchoring it at the other end. A note at 180 degrees anchored at its
      // start is written with angle 180 and "right bottom", and covers the same stretch of the
      // sheet, now readable.
      bool anchoredAtEnd = (f.justification == 2) != flipped;
      int kicadAngle = (angle % 180) + (anchoredAtEnd ? 180 : 0);
      Node t = makeList("text", true);
      t.str(text(f.text));
      t.add(at(map_.x(f.x), map_.y(f.y), kicadAngle));
      Node e = effects(textSize(f.size), anchoredAtEnd ? "right bottom" : "left bottom", false);
      e.block = true;
      t.add(std::move(e));
      t.add(uuidNode(uuid_("note", note.ref.offset)));
      root.add(std::move(t));
    }
    if (turned > 0)
      loss(-1, std::to_string(turned) +
                   " notes at angles other than right angles (turned to the nearest)");
    if (colours > 0) loss(-1, std::to_string(colours) + " note colours (KiCad 6 texts have none)");
  }

  // Adds the entries that no writing step makes as it goes. Those that could repeat for many
  // records are summed up as one count each.
  void reportLosses() {
    int named = 0;
    for (const ItemInstance& inst : items_.instances)
      for (const ItemProperty& p : inst.properties)
        if (p.visibility == 2 || p.visibility == 3) ++named;
    if (named > 0)
      loss(-1, std::to_string(named) +
                   " properties shown with their name: KiCad 6 fields show the value only");
    for (const ItemWire& w : items_.wires)
      for (const ItemProperty& p : w.properties)
        if (!sameNoCase(p.name, "SIG_NAME"))
          loss(p.offset, "wire property " + p.name + " (KiCad wires hold no properties)");
    int arcColours = 0;
    for (const ItemArc& a : items_.arcs)
      if (a.fields.color != 0) ++arcColours;
    if (arcColours > 0) loss(-1, std::to_string(arcColours) + " arc colours");
    if (!items_.dots.empty())
      loss(-1, std::to_string(items_.dots.size()) + " dot names (junctions have none)");
    // Added for every page, so the list of losses is never empty.
    loss(-1, "instance rotation codes, note slant, font and the records' unused words");
  }

  // These four are references to the caller's data, which has to outlive the Writer.
  const PageView& view_;
  const PageItems& items_;
  const NetInput& input_;
  const NetResult& nets_;
  UuidMaker uuid_;
  Mapper map_;
  Paper paper_{"A4", 2970000, 2100000};
  KicadResult result_;
  // In the order of lib_symbols in the file. Entries are never removed or moved to another index,
  // as libraryByKey_ and buildSymbols() hold indices.
  std::vector<LibSymbol> libraries_;
  std::map<std::string, size_t> libraryByKey_;
  std::set<std::string> usedNames_;
  // Placed symbols and their instance entries, as text: a big page's file is written item by
  // item, never held as one tree.
  std::string placed_;
  std::string instanceEntries_;
  int powerCount_ = 0;
  // What fields keep clear of: bodies, wires, labels, notes, arcs and the fields placed so far,
  // found through a grid of square cells (cell -> indices into obstacles_). A box that spans
  // more cells than kMaxCells is kept in wide_ and met by every look-up, up to kMaxWide of them.
  static constexpr int64_t kCell = 8 * kTextSize;
  static constexpr int64_t kMaxCells = 4096;
  static constexpr size_t kMaxWide = 256;
  std::vector<Box> obstacles_;
  std::unordered_map<uint64_t, std::vector<uint32_t>, LBKeyedValueHash> cells_;
  std::vector<uint32_t> wide_;
  mutable std::vector<uint32_t> seen_;  // per obstacle: the look-up that last counted it
  mutable uint32_t lookup_ = 0;
  std::map<int64_t, int> patternOf_;  // wire record offset -> its pattern
};

}  // namespace

// Gives lengths as the file has them, without the offset: a page point lies at offsetX + length(x)
// and offsetY - length(y). The scale is passed as 0 when there is a grid, since scaled() does not
// read it then.
int64_t KicadResult::length(int64_t v) const { return scaled(grid, grid > 0 ? 0 : scale, v); }

// Takes the page's name and that of the directory right above it. A full path ending in
// "/boards/cpu/page1.zpb" gives dir "cpu" and page "page1". Nothing further up is kept, so the
// UUIDs made from these names stay the same when the project is moved elsewhere.
PageNames pageNamesOf(const std::string& path) {
  std::string full = absolutePagePath(path);
  for (char& c : full)
    if (c == '\\') c = '/';
  size_t slash = full.rfind('/');
  std::string file = slash == std::string::npos ? full : full.substr(slash + 1);
  std::string dir = slash == std::string::npos ? "" : full.substr(0, slash);
  // Cuts at the last ".zpb" along with all that follows, so "page1.zpb.1" is also page "page1".
  // The match is case-sensitive, and a name without it is kept whole.
  size_t dot = file.rfind(".zpb");
  PageNames names;
  names.page = dot == std::string::npos ? file : file.substr(0, dot);
  size_t up = dir.rfind('/');
  names.dir = up == std::string::npos ? dir : dir.substr(up + 1);
  return names;
}

// The greatest common divisor of all wire, pin and dot coordinates, taken as the page units in one
// 1.27 mm step. Coordinates 50, 75 and 100 give 25, so they land on steps 2, 3 and 4. A single
// point off the common grid makes the divisor smaller and the whole drawing larger. Notes and arcs
// have no say in it.
int detectGrid(const NetInput& input) {
  int grid = 0;
  auto add = [&](int v) { grid = std::gcd(grid, std::abs(v)); };
  for (const NetWire& w : input.wires) add(w.a.x), add(w.a.y), add(w.b.x), add(w.b.y);
  for (const NetPin& p : input.pins) add(p.at.x), add(p.at.y);
  for (const NetDot& d : input.dots) add(d.at.x), add(d.at.y);
  // Stays 0 when there are no points or all are at the origin; 1 is returned then, as scaled()
  // reads 0 as "no grid" and Mapper would fall back on the scale.
  return grid == 0 ? 1 : grid;
}

KicadResult writeKicadSchematic(const PageNames& names, const PageView& view,
                                const PageItems& items, const NetInput& input,
                                const NetResult& nets, const KicadOptions& options) {
  return Writer(names, view, items, input, nets, options).run();
}

}  // namespace zpb
