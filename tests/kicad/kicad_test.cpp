// kicad_test.cpp - nets of the samples and of pages made for each rule, and the KiCad export
// read back with the project's own S-expression reader: content, stability, connectivity,
// hostile texts.
#include "export/kicad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

#include "analysis/nets.h"
#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "export/sexpr.h"
#include "export/textcodec.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using namespace zpb;
using sexpr::Node;

struct Exported {
  PageItems items;
  NetInput input;
  NetResult nets;
  KicadResult kicad;
  Node tree;
};

Exported exportPath(const std::string& path, const KicadOptions& options = {}) {
  PageView view;
  zpbtest::captureStderr([&] { view = loadPageView(path); });
  EXPECT_TRUE(view.complete) << path;
  Exported e;
  e.items = buildItems(view);
  e.input = netInputOf(e.items);
  e.nets = computeNets(e.input);
  e.kicad = writeKicadSchematic(pageNamesOf(path), view, e.items, e.input, e.nets, options);
  e.tree = sexpr::parse(e.kicad.text);
  return e;
}

Exported exportText(const std::string& text, const KicadOptions& options = {}) {
  zpbtest::TempDir dir;
  return exportPath(dir.write("page.zpb", zpbtest::fromText(text).bytes()), options);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sample(const char* name) { return std::string(ZPB_EXAMPLES_DIR) + "/" + name; }

// A coordinate of the file, in 0.1 micrometre, read exactly from its decimal text.
int64_t units(const std::string& text) {
  bool negative = !text.empty() && text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot),
              frac = dot == std::string::npos ? "" : digits.substr(dot + 1);
  EXPECT_LE(frac.size(), 4u) << text;
  frac.resize(4, '0');
  int64_t v = std::stoll(whole.empty() ? "0" : whole) * 10000 + std::stoll(frac);
  return negative ? -v : v;
}

using Point = std::pair<int64_t, int64_t>;

// KiCad's view of the file's connectivity: items join where their connection points are equal
// (wire ends, pins), labels of one name join, power pins of one name join.
class ExportGraph {
 public:
  explicit ExportGraph(const Node& root) {
    std::map<std::string, std::vector<std::pair<Point, std::string>>> libPins;  // id -> pins
    std::set<std::string> powerLibs;
    for (const Node* lib : root.find("lib_symbols")->findAll("symbol")) {
      const std::string& id = lib->textAt(1);
      if (lib->find("power") != nullptr) powerLibs.insert(id);
      for (const Node* unit : lib->findAll("symbol"))
        for (const Node* pin : unit->findAll("pin")) {
          const Node* at = pin->find("at");
          libPins[id].push_back(
              {{units(at->textAt(1)), units(at->textAt(2))}, pin->find("name")->textAt(1)});
        }
    }
    for (const Node* wire : root.findAll("wire")) {
      std::vector<const Node*> pts = wire->find("pts")->findAll("xy");
      EXPECT_EQ(pts.size(), 2u);
      Point a{units(pts[0]->textAt(1)), units(pts[0]->textAt(2))};
      Point b{units(pts[1]->textAt(1)), units(pts[1]->textAt(2))};
      wireEnds.insert(a), wireEnds.insert(b);
      join(node(a), node(b));
    }
    for (const Node* label : root.findAll("label")) {
      const Node* at = label->find("at");
      join(node({units(at->textAt(1)), units(at->textAt(2))}), name("label:" + label->textAt(1)));
    }
    for (const Node* sym : root.findAll("symbol")) {
      const std::string& id = sym->find("lib_id")->textAt(1);
      const Node* at = sym->find("at");
      EXPECT_EQ(at->textAt(3), "0");
      Point origin{units(at->textAt(1)), units(at->textAt(2))};
      for (const auto& [offset, pinName] : libPins[id]) {
        Point p{origin.first + offset.first, origin.second - offset.second};
        pins.insert(p);
        if (powerLibs.count(id) != 0)
          join(node(p), name("power:" + pinName));
        else
          node(p);
      }
    }
  }

  // The group of a point, or -1 when no wire end or pin is there.
  long groupOf(Point p) {
    auto it = ids_.find("p" + std::to_string(p.first) + "," + std::to_string(p.second));
    return it == ids_.end() ? -1 : static_cast<long>(find(it->second));
  }

  std::set<Point> wireEnds, pins;

 private:
  size_t node(Point p) {
    return id("p" + std::to_string(p.first) + "," + std::to_string(p.second));
  }
  size_t name(const std::string& n) { return id("n" + n); }
  size_t id(const std::string& key) {
    auto [it, inserted] = ids_.emplace(key, parent_.size());
    if (inserted) parent_.push_back(parent_.size());
    return it->second;
  }
  size_t find(size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  void join(size_t a, size_t b) { parent_[find(a)] = find(b); }
  std::map<std::string, size_t> ids_;
  std::vector<size_t> parent_;
};

// Every wire end and pin of each net of `zpb nets` is a connection point of the export, all in
// one group there, and no two nets share a group.
void expectSameConnectivity(Exported& e) {
  ExportGraph graph(e.tree);
  std::map<long, int> netOfGroup;
  for (const Net& net : e.nets.nets) {
    std::vector<Point> points;
    for (size_t w : net.wires) {
      const NetWire& wire = e.input.wires[w];
      if (wire.a == wire.b) {  // not drawn; its name is a label (or power symbol) at its point
        if (!wire.signal.empty()) points.push_back({e.kicad.x(wire.a.x), e.kicad.y(wire.a.y)});
        continue;
      }
      for (NetPoint p : {wire.a, wire.b}) {
        points.push_back({e.kicad.x(p.x), e.kicad.y(p.y)});
        EXPECT_EQ(graph.wireEnds.count(points.back()), 1u) << "wire end of net " << net.id;
      }
    }
    for (size_t p : net.pins) {
      const NetPin& pin = e.input.pins[p];
      points.push_back({e.kicad.x(pin.at.x), e.kicad.y(pin.at.y)});
      EXPECT_EQ(graph.pins.count(points.back()), 1u) << pin.instance << " " << pin.key;
    }
    if (points.empty()) continue;  // only wires of no length, unnamed: nothing in the file
    std::set<long> groups;
    for (const Point& p : points) groups.insert(graph.groupOf(p));
    EXPECT_EQ(groups.size(), 1u) << "net " << net.id << " " << net.name << " splits in KiCad";
    for (long g : groups) {
      auto [it, inserted] = netOfGroup.emplace(g, net.id);
      EXPECT_TRUE(inserted) << "nets " << it->second << " and " << net.id << " meet in KiCad";
    }
  }
}

// Every connection point on KiCad's 1.27 mm grid.
void expectOnGrid(const Exported& e) {
  ExportGraph graph(e.tree);
  for (const Point& p : graph.wireEnds) {
    EXPECT_EQ(p.first % 12700, 0);
    EXPECT_EQ(p.second % 12700, 0);
  }
  for (const Point& p : graph.pins) {
    EXPECT_EQ(p.first % 12700, 0);
    EXPECT_EQ(p.second % 12700, 0);
  }
}

std::set<std::string> texts(const Node& root, const char* kind) {
  std::set<std::string> out;
  for (const Node* n : root.findAll(kind)) out.insert(n->textAt(1));
  return out;
}

std::map<std::string, std::string> fieldsOf(const Node& sym) {
  std::map<std::string, std::string> out;
  for (const Node* p : sym.findAll("property")) out[p->textAt(1)] = p->textAt(2);
  return out;
}

const Node* symbolWithReference(const Node& root, const std::string& reference) {
  for (const Node* s : root.findAll("symbol"))
    if (fieldsOf(*s)["Reference"] == reference) return s;
  return nullptr;
}

std::set<std::string> netNames(const NetResult& r) {
  std::set<std::string> out;
  for (const Net& n : r.nets)
    if (!n.name.empty()) out.insert(n.name);
  return out;
}

TEST(KicadSamples, NetsOfTheAmplifier) {
  Exported e = exportPath(sample("amplifier.zpb"));
  EXPECT_EQ(netNames(e.nets), (std::set<std::string>{"VIN", "IN_P", "IN_N", "OUT", "GND"}));
  std::map<std::string, std::set<std::string>> pinsOf;
  for (const Net& n : e.nets.nets)
    for (size_t p : n.pins)
      pinsOf[n.name].insert(e.input.pins[p].instance + ":" + e.input.pins[p].key);
  EXPECT_EQ(pinsOf["VIN"], (std::set<std::string>{"I1:50.0", "I2:-50.0"}));
  EXPECT_EQ(pinsOf["OUT"], (std::set<std::string>{"I4:100.0", "I6:50.0", "I7:-50.0"}));
  EXPECT_EQ(pinsOf["IN_N"], (std::set<std::string>{"I4:-100.-50", "I5:0.50", "I6:-50.0"}));
  // The ground part's pin sits on the ground wire between its ends: joined by its name only.
  EXPECT_EQ(pinsOf["GND"], (std::set<std::string>{"I3:0.-50", "I5:0.-50", "I8:0.50"}));
  ASSERT_EQ(e.nets.warnings.size(), 1u);
  EXPECT_EQ(e.nets.warnings[0].kind, "pin-on-wire");
  EXPECT_EQ(e.nets.junctions.size(), 3u);  // the three dots
}

TEST(KicadSamples, NetsOfTheDivider) {
  Exported e = exportPath(sample("divider.zpb"));
  EXPECT_EQ(netNames(e.nets), (std::set<std::string>{"VIN", "VOUT"}));
  ASSERT_EQ(e.nets.warnings.size(), 1u);
  EXPECT_EQ(e.nets.warnings[0].kind, "unconnected-pin");  // R2's lower pin
  EXPECT_EQ(e.nets.warnings[0].text, "pin 0.-50 of I2 meets no wire");
}

TEST(KicadSamples, ExportHoldsTheSymbolsWiresLabelsAndTexts) {
  Exported e = exportPath(sample("amplifier.zpb"));
  const Node& root = e.tree;
  EXPECT_EQ(root.head(), "kicad_sch");
  EXPECT_EQ(root.find("version")->textAt(1), "20211123");
  EXPECT_EQ(root.find("paper")->textAt(1), "A");  // the border is A_SIZE_PAGE
  EXPECT_EQ(root.find("title_block")->find("title")->textAt(1), "Non-inverting amplifier");
  EXPECT_EQ(e.kicad.grid, 25);

  // Symbols: seven parts, the ground part and the ground wire's power symbol, two arcs.
  std::multiset<std::string> libIds;
  for (const Node* s : root.findAll("symbol")) libIds.insert(s->find("lib_id")->textAt(1));
  EXPECT_EQ(libIds,
            (std::multiset<std::string>{"zpb:CONN_IN", "zpb:CAP", "zpb:RES", "zpb:OPAMP",
                                        "zpb:RES_2", "zpb:RES_2", "zpb:CONN_OUT", "zpb_power:GND",
                                        "zpb_power:GND_2", "zpb:ARC", "zpb:ARC_2"}));
  // The two resistor layouts (upright and level) are two library symbols.
  EXPECT_EQ(root.find("lib_symbols")->findAll("symbol").size(), 10u);
  const Node* u1 = symbolWithReference(root, "U1");
  ASSERT_NE(u1, nullptr);
  auto f = fieldsOf(*u1);
  EXPECT_EQ(f["Value"], "OPAMP");
  EXPECT_EQ(f["Footprint"], "SOIC8");
  EXPECT_EQ(f["PART_NAME"], "NE5532");
  EXPECT_EQ(f["PATH"], "I4");
  EXPECT_EQ(fieldsOf(*symbolWithReference(root, "R3"))["Value"], "100K");  // quotes stripped
  // Pin types from PINTYPE.
  for (const Node* lib : root.find("lib_symbols")->findAll("symbol"))
    if (lib->textAt(1) == "zpb:OPAMP") {
      std::multiset<std::string> types;
      for (const Node* pin : lib->findAll("symbol")[1]->findAll("pin"))
        types.insert(pin->textAt(1));
      EXPECT_EQ(types, (std::multiset<std::string>{"input", "input", "output"}));
    }

  // 14 wires, all joined at their ends (nothing to split); labels on the named wires but the
  // ground wire, which gets the ground power symbol.
  EXPECT_EQ(root.findAll("wire").size(), 14u);
  EXPECT_EQ(texts(root, "label"), (std::set<std::string>{"VIN", "IN_P", "IN_N", "OUT"}));
  EXPECT_EQ(root.findAll("junction").size(), 3u);
  EXPECT_EQ(texts(root, "text"),
            (std::set<std::string>{"NON-INVERTING AMPLIFIER", "GAIN = 1 + R2/R1 = 11", "AUDIO IN",
                                   "C1: 100 nF, 50 V; 4,7 \xC2\xB5"
                                   "F for 20 Hz"}));
  for (const Node* t : root.findAll("text")) {
    if (t->textAt(1) == "AUDIO IN") {
      EXPECT_EQ(t->find("at")->textAt(3), "90");
    }
  }
  expectOnGrid(e);
}

TEST(KicadSamples, ConnectivityMatchesTheNets) {
  for (const char* name : {"amplifier.zpb", "divider.zpb", "amplifier-be.zpb", "divider-be.zpb"}) {
    SCOPED_TRACE(name);
    Exported e = exportPath(sample(name));
    expectSameConnectivity(e);
  }
}

// The shown texts of symbols (fields) and of labels as rectangles of the sheet, about as wide as
// KiCad draws them (0.85 of the size a character); fields are left-justified about their centre
// line, labels sit on their baseline.
struct TextBox {
  std::string what;
  int64_t x0, y0, x1, y1;
};

std::vector<TextBox> shownTexts(const Node& root) {
  std::vector<TextBox> out;
  auto width = [](const std::string& utf8, int64_t size) {
    int64_t chars = 0;
    for (unsigned char c : utf8)
      if ((c & 0xC0) != 0x80) ++chars;
    return chars * size * 17 / 20;
  };
  auto sizeOf = [](const Node& n) {
    return units(n.find("effects")->find("font")->find("size")->textAt(1));
  };
  auto hidden = [](const Node& n) {
    const Node* e = n.find("effects");
    return std::any_of(e->items.begin(), e->items.end(),
                       [](const Node& i) { return i.isAtom() && i.text == "hide"; });
  };
  for (const Node* s : root.findAll("symbol")) {
    if (s->find("lib_id") == nullptr) continue;  // a library symbol
    for (const Node* p : s->findAll("property")) {
      if (hidden(*p) || p->textAt(2).empty()) continue;
      const Node* at = p->find("at");
      int64_t x = units(at->textAt(1)), y = units(at->textAt(2)), h = sizeOf(*p);
      out.push_back({p->textAt(2), x, y - h / 2, x + width(p->textAt(2), h), y + h / 2});
    }
  }
  for (const Node* l : root.findAll("label")) {
    const Node* at = l->find("at");
    int64_t x = units(at->textAt(1)), y = units(at->textAt(2)), h = sizeOf(*l);
    out.push_back({l->textAt(1), x, y - h, x + width(l->textAt(1), h), y});
  }
  return out;
}

void expectNoTextCoversAnother(const Node& root, const std::string& page) {
  std::vector<TextBox> boxes = shownTexts(root);
  EXPECT_FALSE(boxes.empty()) << page;
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      const TextBox &a = boxes[i], &b = boxes[j];
      bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
      EXPECT_TRUE(apart) << page << ": \"" << a.what << "\" covers \"" << b.what << "\"";
    }
}

TEST(KicadFields, ShownFieldsAndLabelsKeepClearOfEachOther) {
  // The amplifier, where fields stacked beside their bodies used to run into neighbours' fields
  // and the input's label.
  expectNoTextCoversAnother(exportPath(sample("amplifier.zpb")).tree, "amplifier");
  // Level resistors in a tight row joined by short named wires: the room beside each body is
  // taken by wires and neighbours, so fields must go elsewhere.
  std::string page;
  for (int k = 0; k < 6; ++k) {
    int x = k * 200;
    page += "comp " + std::to_string(x) + " 0 \"RES\" pins=(-50,0)(50,0)\n";
    page += "prop \"PATH\" \"I" + std::to_string(k) + "\" at=" + std::to_string(x) + ",0\n";
    page +=
        "prop \"REFDES\" \"R" + std::to_string(k) + "\" at=" + std::to_string(x) + ",0 nvvv=1025\n";
    page += "prop \"VALUE\" \"" + std::to_string(k + 1) + "00K\" at=" + std::to_string(x) +
            ",0 nvvv=1\n";
    if (k > 0) {
      page += "wire " + std::to_string(x - 150) + " 0 " + std::to_string(x - 50) + " 0\n";
      page += "prop \"SIG_NAME\" \"N" + std::to_string(k) +
              "\" owner=1 at=" + std::to_string(x - 150) + ",0," + std::to_string(x - 50) +
              ",0 nvvv=256\n";
    }
  }
  expectNoTextCoversAnother(exportText(page).tree, "row of resistors");
}

TEST(KicadSamples, ExportingTwiceGivesTheSameFile) {
  for (const char* name : {"amplifier.zpb", "divider.zpb"}) {
    std::string first = exportPath(sample(name)).kicad.text;
    EXPECT_EQ(exportPath(sample(name)).kicad.text, first) << name;
    // Every UUID once.
    std::set<std::string> ids;
    size_t count = 0;
    for (size_t pos = first.find("(uuid "); pos != std::string::npos;
         pos = first.find("(uuid ", pos + 1), ++count)
      ids.insert(first.substr(pos + 6, 36));
    EXPECT_EQ(ids.size(), count) << name;
  }
}

TEST(KicadSamples, GivenScaleKeepsTheJoins) {
  KicadOptions options;
  options.scale = 0.1;
  Exported e = exportPath(sample("amplifier.zpb"), options);
  EXPECT_EQ(e.kicad.grid, 0);
  EXPECT_EQ(e.kicad.length(100), 100000);  // 100 units = 10 mm
  expectSameConnectivity(e);
}

// One small page per rule, through the whole path: page, nets, export, KiCad's joins.
struct RuleCase {
  const char* name;
  const char* page;
  size_t nets;
  std::vector<std::string> warnings;
};

class KicadRules : public testing::TestWithParam<RuleCase> {};

TEST_P(KicadRules, NetsAndExportAgree) {
  const RuleCase& c = GetParam();
  Exported e = exportText(c.page);
  EXPECT_EQ(e.nets.nets.size(), c.nets);
  std::vector<std::string> kinds;
  for (const NetWarning& w : e.nets.warnings) kinds.push_back(w.kind);
  EXPECT_EQ(kinds, c.warnings);
  expectSameConnectivity(e);
  expectOnGrid(e);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, KicadRules,
    testing::Values(
        RuleCase{"joinedEnds", "wire 0 0 100 0\nwire 100 0 100 100\nwire 300 0 400 0\n", 2, {}},
        RuleCase{"dotOnMiddle", "wire 0 0 200 0\nwire 100 -100 100 100\ndot 100 0 \"N\"\n", 1, {}},
        RuleCase{"crossingWithoutDot", "wire 0 0 200 0\nwire 100 -100 100 100\n", 2, {}},
        RuleCase{"tJoint", "wire 0 0 200 0\nwire 100 0 100 100\nwire 150 0 150 -50\n", 1, {}},
        RuleCase{"pinOnWireEnd",
                 "comp 0 0 \"R\" pins=(50,0)\nprop \"PATH\" \"I1\" at=0,0\nwire 50 0 150 0\n",
                 1,
                 {}},
        RuleCase{
            "unnamedAndNamed",
            "wire 0 0 100 0\nwire 0 50 100 50\nprop \"SIG_NAME\" \"A\" owner=1 at=0,50,100,50\n",
            2,
            {}},
        RuleCase{"twoNames",
                 "wire 0 0 100 0\nprop \"SIG_NAME\" \"A\" owner=1 at=0,0,100,0\n"
                 "wire 100 0 200 0\nprop \"SIG_NAME\" \"B\" owner=1 at=100,0,200,0\n",
                 1,
                 {"two-names"}},
        RuleCase{"sameNameApart",
                 "wire 0 0 100 0\nprop \"SIG_NAME\" \"A\" owner=1 at=0,0,100,0\n"
                 "wire 0 50 100 50\nprop \"SIG_NAME\" \"A\" owner=1 at=0,50,100,50\n",
                 1,
                 {}},
        RuleCase{
            "pinMeetingNothing",
            "comp 0 0 \"R\" pins=(50,0)(-50,0)\nprop \"PATH\" \"I1\" at=0,0\nwire 50 0 150 0\n",
            2,
            {"unconnected-pin"}},
        RuleCase{"supplyByName",
                 "comp 0 0 \"supply_0\" pins=(0,50)\nprop \"PATH\" \"I1\" at=0,0\n"
                 "prop \"SIG_NAME\" \"GND\" at=0,0\n"
                 "wire 500 500 600 500\nprop \"SIG_NAME\" \"GND\" owner=1 at=500,500,600,500\n",
                 1,
                 {"unconnected-pin"}}),
    [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

// Random drawings on a coarse grid, so that ends meet, wires cross and T-joints, dots, shared
// names and supply parts come up often: KiCad's joins in the export always equal the nets.
TEST(KicadRandom, ConnectivityMatchesTheNetsOnRandomPages) {
  std::mt19937 rnd(301);
  auto coord = [&] { return static_cast<int>(rnd() % 7) * 50; };
  const char* names[] = {"A", "B", "GND", "VCC"};
  for (int round = 0; round < 200; ++round) {
    std::ostringstream page;
    for (int i = 0; i < 12; ++i) {
      int x = coord(), y = coord();
      // Mostly level or upright wires, some slanted ones.
      int x2 = rnd() % 4 == 0 ? coord() : (rnd() % 2 == 0 ? x : coord());
      int y2 = x2 == x ? coord() : (rnd() % 3 == 0 ? coord() : y);
      page << "wire " << x << " " << y << " " << x2 << " " << y2 << "\n";
      if (rnd() % 3 == 0)
        page << "prop \"SIG_NAME\" \"" << names[rnd() % 4] << "\" owner=1 at=" << x << "," << y
             << "," << x2 << "," << y2 << "\n";
    }
    for (int i = 0; i < 4; ++i) page << "dot " << coord() << " " << coord() << " \"D\"\n";
    for (int i = 0; i < 5; ++i) {
      int x = coord(), y = coord();
      bool supply = rnd() % 3 == 0;
      page << "comp " << x << " " << y << " \"" << (supply ? "supply_0" : "PART")
           << "\" pins=(0,50)";
      if (!supply) page << "(50,0)(-50,-50)";
      page << "\nprop \"PATH\" \"I" << i << "\" at=" << x << "," << y << "\n";
      if (supply)
        page << "prop \"SIG_NAME\" \"" << names[2 + rnd() % 2] << "\" at=" << x << "," << y << "\n";
    }
    SCOPED_TRACE(page.str());
    Exported e = exportText(page.str());
    expectSameConnectivity(e);
    expectOnGrid(e);
    if (HasFailure()) break;
  }
}

TEST(KicadLosses, WhatTheSchematicCannotHoldIsReported) {
  Exported e = exportText(
      "wire 0 0 0 0\nwire 0 0 100 0 pattern=7\nprop \"COLOR\" \"red\" owner=1 at=0,0,100,0\n"
      "note 0 0 \"x\" angle=30 just=1\n"
      "comp 0 0 \"R\" pins=(50,0)\nprop \"PATH\" \"I1\" at=0,0\n"
      "prop \"GAIN\" \"3\" owner=256 at=0,0,50,0\nprop \"X\" \"1\" owner=256 at=0,0,9,9\n");
  std::vector<std::string> lines;
  for (const Warning& w : e.kicad.losses) {
    EXPECT_EQ(w.code, "kicad-not-carried");
    lines.push_back(std::to_string(w.offset) + " " + w.message);
  }
  auto has = [&](const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("4 wire of no length at (0, 0)"));
  EXPECT_TRUE(has("20 wire pattern 7"));
  EXPECT_TRUE(has("wire property COLOR"));
  EXPECT_TRUE(has("1 notes at angles other than right angles"));
  EXPECT_TRUE(has("centred note"));
  EXPECT_TRUE(has("pin property GAIN of I1 (KiCad pins hold"));
  EXPECT_TRUE(has("pin property X of I1 names no pin (9.9)"));
  // The zero-length wire is left out; the other one is there, on the grid.
  EXPECT_EQ(e.tree.findAll("wire").size(), 1u);
  EXPECT_EQ(e.tree.findAll("text")[0]->find("at")->textAt(3), "0");  // 30 turned to 0
}

TEST(KicadEncoding, PageTextsInTheChosenCodePage) {
  const char* page = "note 0 0 \"5 \\x80\" size=10\nwire 0 0 50 0\n";
  EXPECT_EQ(texts(exportText(page).tree, "text"), (std::set<std::string>{"5 \xC2\x80"}));
  setPageTextEncoding(TextEncoding::Cp1252);
  std::set<std::string> euro = texts(exportText(page).tree, "text");
  setPageTextEncoding(TextEncoding::Latin1);
  EXPECT_EQ(euro, (std::set<std::string>{"5 \xE2\x82\xAC"}));
}

TEST(KicadHostile, EveryTextComesBackExactly) {
  Exported e = exportText(readFile(std::string(ZPB_KICAD_TEST_DIR) + "/hostile.txt"));
  const Node& root = e.tree;  // parsed: the file is valid S-expression text
  const Node* tb = root.find("title_block");
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(tb->find("title")->textAt(1), "T\"i(t)le\\ \x01\n2");
  EXPECT_EQ(tb->find("rev")->textAt(1), latin1ToUtf8("\xe9)("));
  const Node* r = symbolWithReference(root, "R\"1\\");
  ASSERT_NE(r, nullptr);
  auto f = fieldsOf(*r);
  EXPECT_EQ(f["Value"], "10k \"q\" (1)\n");
  EXPECT_EQ(f["Footprint"], "fp:\\\x7f\x1f");
  EXPECT_EQ(f["WEIRD \"NAME\""], latin1ToUtf8("${TITLE} ~{x} \xff"));
  EXPECT_EQ(f["PATH"], "I\"1");
  std::set<std::string> pinNames, pinNumbers;
  for (const Node* lib : root.find("lib_symbols")->findAll("symbol"))
    for (const Node* unit : lib->findAll("symbol"))
      for (const Node* pin : unit->findAll("pin")) {
        pinNames.insert(pin->find("name")->textAt(1));
        pinNumbers.insert(pin->find("number")->textAt(1));
      }
  EXPECT_EQ(pinNames.count("A\\(B)"), 1u);
  EXPECT_EQ(pinNumbers.count("\"1\"2"), 1u);
  EXPECT_EQ(texts(root, "label"),
            (std::set<std::string>{"N\"et (1)\\\n\x02", latin1ToUtf8("\xe9\xe8")}));
  EXPECT_EQ(texts(root, "text").count(latin1ToUtf8("line \"1\"\nline \\2\\ (x) \x01\xb5")), 1u);
  // Library names keep to safe characters; the page's own name stays in the Value.
  for (const Node* lib : root.find("lib_symbols")->findAll("symbol"))
    for (char c : lib->textAt(1))
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                  std::string("_-.+:").find(c) != std::string::npos)
          << lib->textAt(1);
  // Every string the writer wrote is valid UTF-8 with no raw control byte.
  for (unsigned char c : e.kicad.text) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
  EXPECT_EQ(latin1ToUtf8(""), "");
  expectSameConnectivity(e);
}

}  // namespace
