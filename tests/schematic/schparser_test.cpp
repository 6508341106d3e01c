// LAZolvaneSchParser: the nine-step hook order, PATH and page-border rules, failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "schematic/lazolvaneschparser.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using zpbtest::Order;
using zpbtest::PageWriter;

// Writes one line per hook call: the kind, what identifies the record, and the name.
class RecordingParser : public LAZolvaneSchParser {
 public:
  using LAZolvaneSchParser::LAZolvaneSchParser;
  std::vector<std::string> calls;

 protected:
  void processWire(zolvane_inwire_s* w) override { log("wire " + pos(w->x1, w->y1)); }
  void processArc(zolvane_inarc_s* a) override { log("arc " + pos(a->x, a->y)); }
  void processComponent(zolvane_incomp_s* c, LBString name) override {
    log("comp " + std::string(c->name) + "@" + pos(c->x, c->y) + " " + std::string(name) +
        " soe=" + std::to_string(c->soe));
  }
  void processNote(zolvane_innote_s* n) override { log("note " + std::string(n->text)); }
  void processProperty(zolvane_inprop_s* p) override {
    log("prop " + std::string(p->name) + "=" + std::string(p->value));
  }
  void processDot(zolvane_inconn_s* d) override { log("dot " + std::string(d->name)); }

 private:
  static std::string pos(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
  void log(const std::string& line) { calls.push_back(line); }
};

class SchParserTest : public ::testing::TestWithParam<Order> {
 protected:
  // Parses the page and returns the hook calls.
  std::vector<std::string> parse(const PageWriter& w) {
    std::string path = dir_.write("page.zpb", w.bytes());
    RecordingParser parser{LBString(path.c_str())};
    EXPECT_EQ(parser.init(&status_), &status_);
    EXPECT_EQ(parser.read(&status_), &status_);
    EXPECT_EQ(parser.close(&status_), &status_);
    return parser.calls;
  }
  PageWriter writer() const { return PageWriter(GetParam()); }

  zpbtest::TempDir dir_;
  LBStatus status_;
};

using Calls = std::vector<std::string>;

TEST_P(SchParserTest, HooksFollowTheFixedOrder) {
  PageWriter w = writer();
  // Written in an order unlike the hooks', so the order seen is the parser's own.
  w.prop("VALUE", "10k", 0, 10, 20).dot(1, 1, "D1").note(0, 0, "N1").arc(5, 5, 1, 0, 90);
  w.comp(10, 20, "RES").prop("PATH", "R1", 0, 10, 20).wire(0, 0, 1, 0).wire(2, 0, 3, 0);
  w.note(0, 0, "N2").prop("COMMENT_BODY", "TRUE", 0, 10, 20);
  EXPECT_EQ(parse(w), (Calls{"wire 2,0", "wire 0,0", "comp RES@10,20 R1 soe=0",
                             "comp RES@10,20 PAGE_BORDER soe=0", "arc 5,5", "note N2", "note N1",
                             "dot D1", "prop COMMENT_BODY=TRUE", "prop VALUE=10k"}));
  EXPECT_TRUE(status_.isSuccess(true));
}

// A page over several of the load's memory blocks, its kinds mixed unevenly (runs of one kind,
// groups of all six): every kind still comes in the reverse of its file order, each PATH
// property names its own component. Parsed twice, so that the second load reuses the blocks
// the first gave back, in another order.
TEST_P(SchParserTest, EveryKindKeepsItsOrderOnALargePage) {
  PageWriter w = writer();
  Calls wires, paths, arcs, notes, dots, props;
  auto wire = [&](int i) {
    w.wire(i, 1, i, 2);
    wires.push_back("wire " + std::to_string(i) + ",1");
  };
  for (int i = 0; i < 6000; ++i) {
    const std::string n = std::to_string(i);
    const int x = i % 100, y = i / 100;
    if (i % 1000 < 100) {  // a run of wires alone
      wire(i);
      continue;
    }
    w.comp(x, y, "C" + n).prop("PATH", "I" + n, 0, x, y);
    paths.push_back("comp C" + n + "@" + std::to_string(x) + "," + std::to_string(y) + " I" + n +
                    " soe=0");
    for (int k = 0; k < 1 + i % 3; ++k) {
      w.prop("VALUE", n + "." + std::to_string(k), 0, x, y);
      props.push_back("prop VALUE=" + n + "." + std::to_string(k));
    }
    if (i % 2 == 0) wire(i);
    if (i % 7 == 0) {
      w.arc(i, 3, 1, 0, 90).note(0, 0, "N" + n).dot(1, 1, "D" + n);
      arcs.push_back("arc " + std::to_string(i) + ",3");
      notes.push_back("note N" + n);
      dots.push_back("dot D" + n);
    }
  }
  Calls expected;
  for (Calls* kind : {&wires, &paths, &arcs, &notes, &dots, &props})
    expected.insert(expected.end(), kind->rbegin(), kind->rend());
  const Calls first = parse(w);
  EXPECT_EQ(first, expected);
  EXPECT_EQ(parse(w), expected);
}

TEST_P(SchParserTest, EmptyPageCallsNoHook) {
  EXPECT_EQ(parse(writer()), Calls{});
  EXPECT_TRUE(status_.isSuccess(true));
  EXPECT_EQ(status_.getFailureCount(), 0);
}

TEST_P(SchParserTest, SharedPositionFindsTheComponentLaterInTheFile) {
  zpbtest::Comp early, late;
  early.x = late.x = 7;
  early.name = "EARLY", late.name = "LATE";
  PageWriter w = writer();
  w.add(early).add(late).prop("PATH", "I1", 0, 7, 0);
  EXPECT_EQ(parse(w), (Calls{"comp LATE@7,0 I1 soe=0"}));
}

TEST_P(SchParserTest, PathRules) {
  PageWriter w = writer();
  w.comp(1, 1, "A").comp(2, 2, "B");
  w.prop("PATH", "owned-by-wire", 1, 1, 1);  // owner not 0: no call at all
  w.prop("path", "lower", 0, 1, 1);          // name compared ignoring case
  w.prop("PATH", "nowhere", 0, 9, 9);        // no component there
  w.prop("Path", "second", 0, 1, 1);         // two PATHs on one component: two calls
  w.prop("PATHX", "not-a-path", 0, 2, 2);
  EXPECT_EQ(parse(w),
            (Calls{"comp A@1,1 second soe=0", "comp A@1,1 lower soe=0", "prop PATHX=not-a-path"}));
}

TEST_P(SchParserTest, PageBorderRules) {
  PageWriter w = writer();
  w.comp(1, 1, "supply_0").comp(2, 2, "SUPPLY_1").comp(3, 3, "FRAME").comp(4, 4, "OTHER");
  w.comp(5, 5, "PLAIN");
  // In property-list order (reverse file order): owner 1, value FALSE, no component,
  // supply_0, Supply_1 (skipped), then the first qualifying one (FRAME), then OTHER.
  w.prop("COMMENT_BODY", "true", 0, 4, 4);
  w.prop("comment_body", "True", 0, 3, 3);
  w.prop("COMMENT_BODY", "TRUE", 0, 2, 2);
  w.prop("COMMENT_BODY", "TRUE", 0, 1, 1);
  w.prop("COMMENT_BODY", "TRUE", 0, 9, 9);
  w.prop("COMMENT_BODY", "FALSE", 0, 5, 5);
  w.prop("COMMENT_BODY", "TRUE", 1, 5, 5);
  Calls calls = parse(w);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "comp FRAME@3,3 PAGE_BORDER soe=0");
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& c) { return c.rfind("comp", 0) == 0; }),
            1);
  EXPECT_EQ(calls.size(), 8u);  // the page border, then every COMMENT_BODY as a property
}

TEST_P(SchParserTest, NoPathAndNoBorderMeansNoComponentCall) {
  PageWriter w = writer();
  w.comp(1, 1, "A").prop("VALUE", "1", 0, 1, 1);
  EXPECT_EQ(parse(w), (Calls{"prop VALUE=1"}));
}

// Writes each text a hook is given with the length it tells, and fails when the length (its own
// or a copy's) is not what strlen gives.
class LengthParser : public LAZolvaneSchParser {
 public:
  using LAZolvaneSchParser::LAZolvaneSchParser;
  std::vector<std::string> texts;

 protected:
  void processComponent(zolvane_incomp_s* c, LBString name) override {
    take("comp", c->name);
    take("path", name);
  }
  void processNote(zolvane_innote_s* n) override { take("note", n->text); }
  void processProperty(zolvane_inprop_s* p) override {
    take("name", p->name);
    take("value", p->value);
  }

 private:
  void take(const char* what, const LBString& text) {
    const LBString copy = text;
    EXPECT_EQ(static_cast<size_t>(text.getLength()), std::strlen(text.c_str())) << what;
    EXPECT_EQ(copy.view(), text.view()) << what;
    texts.push_back(std::string(what) + " " + std::string(text.view()) + "/" +
                    std::to_string(text.getLength()));
  }
};

// A text holding a zero byte reaches every hook cut there, with the length strlen gives.
TEST_P(SchParserTest, TextsWithAZeroByteReachTheHooksCutThere) {
  PageWriter w = writer();
  w.comp(10, 20, std::string("RES\0X", 5)).prop("PATH", std::string("R1\0Z", 4), 0, 10, 20);
  w.note(0, 0, std::string("ab\0cd", 5)).prop(std::string("\0V", 2), "10k", 0, 0, 0);
  const std::string path = dir_.write("page.zpb", w.bytes());
  LengthParser parser{LBString(path.c_str())};
  EXPECT_EQ(parser.read(&status_), &status_);
  EXPECT_EQ(parser.texts,
            (Calls{"comp RES/3", "path R1/2", "note ab/2", "name /0", "value 10k/3"}));
}

INSTANTIATE_TEST_SUITE_P(Orders, SchParserTest, ::testing::Values(Order::Little, Order::Big),
                         [](const auto& info) {
                           return info.param == Order::Little ? "Little" : "Big";
                         });

TEST(SchParserFailure, FailedLoadOrNoPathRecordsOneFailureAndNoHook) {
  zpbtest::TempDir dir;
  std::string broken = dir.write("broken.zpb", PageWriter().prefix(5));
  std::unique_ptr<RecordingParser> parser;
  std::string err = zpbtest::captureStderr(
      [&] { parser = std::make_unique<RecordingParser>(LBString(broken.c_str())); });
  EXPECT_EQ(err, broken + ": premature end of file\n");
  for (RecordingParser* p :
       {parser.get(), new RecordingParser(), new RecordingParser(LBString(""))}) {
    LBStatus status;
    EXPECT_EQ(p->read(&status), &status);
    EXPECT_EQ(status.getFailureCount(), 1);
    EXPECT_FALSE(status.isSuccess(true));
    EXPECT_TRUE(p->calls.empty());
    if (p != parser.get()) delete p;
  }
}

TEST(SchParserFailure, ExceptionFromAHookLeavesReadAndLeaksNothing) {
  struct Throwing : RecordingParser {
    using RecordingParser::RecordingParser;
    void processArc(zolvane_inarc_s*) override { throw std::runtime_error("hook"); }
  };
  zpbtest::TempDir dir;
  PageWriter w;
  w.wire(0, 0, 1, 1).arc(1, 1, 1, 0, 0).note(0, 0, "never");
  std::string path = dir.write("p.zpb", w.bytes());
  Throwing parser{LBString(path.c_str())};
  LBStatus status;
  EXPECT_THROW(parser.read(&status), std::runtime_error);
  EXPECT_EQ(parser.calls, (Calls{"wire 0,0"}));
}

TEST(SchParserFailure, SecondReadRepeatsThePass) {
  zpbtest::TempDir dir;
  PageWriter w;
  w.comp(1, 1, "A").prop("PATH", "I1", 0, 1, 1);
  std::string path = dir.write("p.zpb", w.bytes());
  RecordingParser parser{LBString(path.c_str())};
  LBStatus status;
  parser.read(&status);
  parser.read(&status);
  // The second pass appends its records behind the first's: the property list then holds
  // two PATH properties, each making its own call.
  EXPECT_EQ(parser.calls,
            (Calls{"comp A@1,1 I1 soe=0", "comp A@1,1 I1 soe=0", "comp A@1,1 I1 soe=0"}));
}

// A property a hook renamed to PATH in the first pass names its component in the second, and
// is no longer handed to processProperty; one renamed away from PATH no longer names one.
TEST(SchParserFailure, SecondReadTakesTheKindsAgain) {
  struct Renaming : RecordingParser {
    using RecordingParser::RecordingParser;
    void processProperty(zolvane_inprop_s* p) override {
      RecordingParser::processProperty(p);
      if (std::string(p->name) == "VALUE") {
        p->name = "path";
        p->value = "renamed";
      }
    }
  };
  zpbtest::TempDir dir;
  PageWriter w;
  w.comp(1, 1, "A").prop("VALUE", "10k", 0, 1, 1).prop("PATH", "I1", 0, 1, 1);
  std::string path = dir.write("p.zpb", w.bytes());
  Renaming parser{LBString(path.c_str())};
  LBStatus status;
  parser.read(&status);
  parser.read(&status);
  EXPECT_EQ(parser.calls, (Calls{"comp A@1,1 I1 soe=0", "prop VALUE=10k",
                                 // the second pass: the first pass's two PATH properties, then
                                 // its own; its own VALUE is renamed after its call
                                 "comp A@1,1 I1 soe=0", "comp A@1,1 renamed soe=0",
                                 "comp A@1,1 I1 soe=0", "prop VALUE=10k"}));
}

// Component and property records live until the parser is destroyed: a host may keep the
// pointers its hooks got and read them after read() returns, also after a second read() has
// made more records, and a change it made to one stays.
TEST(SchParserFailure, KeptRecordsStayValidUntilTheParserIsDestroyed) {
  struct Keeping : RecordingParser {
    using RecordingParser::RecordingParser;
    void processComponent(zolvane_incomp_s* c, LBString name) override {
      components.emplace_back(c, std::string(c->name) + " " + std::string(name));
    }
    void processProperty(zolvane_inprop_s* p) override {
      properties.emplace_back(p, std::string(p->name) + "=" + std::string(p->value));
      if (properties.size() == 1) p->value = "changed by the host";
    }
    std::vector<std::pair<zolvane_incomp_s*, std::string>> components;
    std::vector<std::pair<zolvane_inprop_s*, std::string>> properties;
  };
  zpbtest::TempDir dir;
  PageWriter w;
  // Enough records of both kinds to fill more than one block of the record storage.
  for (int i = 0; i < 1500; ++i) {
    const std::string n = std::to_string(i);
    w.comp(i, 2 * i, ("C" + n).c_str()).prop("PATH", ("I" + n).c_str(), 0, i, 2 * i);
    w.prop("VALUE", ("value " + n).c_str(), 0, i, 2 * i);
  }
  std::string path = dir.write("p.zpb", w.bytes());
  Keeping parser{LBString(path.c_str())};
  LBStatus status;
  parser.read(&status);
  const size_t firstComponents = parser.components.size();
  const size_t firstProperties = parser.properties.size();
  ASSERT_EQ(firstComponents, 1500u);
  ASSERT_EQ(firstProperties, 1500u);
  parser.read(&status);
  ASSERT_EQ(parser.properties.size(), 3 * firstProperties);  // the first pass's twice
  for (const auto& [c, seen] : parser.components) {
    EXPECT_EQ(std::string(c->name) + " I" + std::to_string(c->x), seen);
    EXPECT_EQ(c->y, 2 * c->x);
  }
  EXPECT_STREQ(parser.properties[0].first->value, "changed by the host");
  // The second pass handed out the first pass's records again, then its own.
  EXPECT_EQ(parser.properties[firstProperties].first, parser.properties[0].first);
  for (size_t i = 1; i < parser.properties.size(); ++i) {
    const auto& [p, seen] = parser.properties[i];
    EXPECT_EQ(std::string(p->name) + "=" + std::string(p->value), seen) << i;
  }
}

// The parser drops the records that hold nothing without their destructors; a record a host
// changed (a text of its own, an observer on it or on one of its strings) is destroyed: its
// storage is freed (the leak checkers see it otherwise) and its observers let go.
TEST(SchParserFailure, RecordsAHostChangedAreDestroyed) {
  struct Watcher : LBObject {};
  struct Changing : RecordingParser {
    Changing(LBString path, LBObject* watcher) : RecordingParser(path), watcher(watcher) {}
    void processComponent(zolvane_incomp_s* c, LBString) override {
      if (c->x == 1) c->name = "a component name longer than a string keeps inside";
      if (c->x == 2) c->attachObserver(watcher);
      if (c->x == 3) c->name.attachObserver(watcher);
    }
    void processProperty(zolvane_inprop_s* p) override {
      if (p->x1 == 1) p->name = "a property name longer than a string keeps inside";
      if (p->x1 == 2) p->value = "a property value longer than a string keeps inside";
      if (p->x1 == 3) p->attachObserver(watcher);
      if (p->x1 == 4) p->value.attachObserver(watcher);
      if (p->x1 == 5) (void)p->value.str();  // a std::string of its own
      if (p->x1 == 6) p->name.attachObserver(watcher);
    }
    LBObject* watcher;
  };
  zpbtest::TempDir dir;
  PageWriter w;
  for (int i = 0; i < 400; ++i) {
    w.comp(i, i, "C").prop("PATH", "I", 0, i, i).prop("VALUE", "10k", 0, i, i);
  }
  const std::string path = dir.write("p.zpb", w.bytes());
  Watcher watcher;
  auto parser = std::make_unique<Changing>(LBString(path.c_str()), &watcher);
  LBStatus status;
  parser->read(&status);
  EXPECT_TRUE(LBObject::anyObservers());
  parser.reset();
  EXPECT_FALSE(LBObject::anyObservers());
}

// Every field of every record a hook is given, texts with their lengths.
class FieldsParser : public LAZolvaneSchParser {
 public:
  FieldsParser(LBString path, bool freeChains) : LAZolvaneSchParser(path) {
    setFreeChainsAfterFirstPass(freeChains);
  }
  std::vector<std::string> calls;

 protected:
  void processWire(zolvane_inwire_s* w) override {
    log("wire",
        {w->nUsed, w->head, w->x1, w->y1, w->x2, w->y2, w->lt, w->unUsed, w->pattern, w->soe});
  }
  void processArc(zolvane_inarc_s* a) override {
    log("arc",
        {a->nUsed, a->head, a->x, a->y, a->radius, a->start, a->stop, a->color, a->unUsed, a->soe});
  }
  void processComponent(zolvane_incomp_s* c, LBString name) override {
    log("comp " + text(c->name) + " " + text(name),
        {c->nUsed, c->head, c->x, c->y, c->color, c->unUsed, c->angle, c->spare, c->version,
         c->nondPin, c->soe, c->pins != nullptr});
  }
  void processNote(zolvane_innote_s* n) override {
    log("note " + text(n->text), {n->nUsed, n->head, n->x, n->y, n->color, n->unUsed, n->angle,
                                  n->slant, n->size, n->oi, n->justification, n->font, n->soe});
  }
  void processProperty(zolvane_inprop_s* p) override {
    log("prop " + text(p->name) + " " + text(p->value),
        {p->nUsed, p->head, p->x, p->y, p->color, p->unUsed, p->angle, p->slant, p->size, p->oi,
         p->justification, p->font, p->nvvv, p->owner, p->x1, p->y1, p->x2, p->y2, p->soe});
  }
  void processDot(zolvane_inconn_s* d) override {
    log("dot " + std::string(d->name), {d->drawingNo, d->head, d->x, d->y});
  }

 private:
  static std::string text(const LBString& s) {
    return "[" + std::string(s) + "]/" + std::to_string(s.getLength());
  }
  void log(const std::string& what, std::initializer_list<int> fields) {
    std::string line = what;
    for (int f : fields) line += " " + std::to_string(f);
    calls.push_back(line);
  }
};

// A parser asked to free the loaded chains after its first pass hands out the same records in
// both passes, field for field, as one that keeps them (by default, or because a load watch saw
// the load): its second pass from the first pass's copies, the others' from the chains.
TEST(SchParserPasses, LaterPassesAreTheSameWithTheChainsFreedOrKept) {
  for (Order order : {Order::Little, Order::Big}) {
    PageWriter w(order);
    for (int i = 0; i < 300; ++i) {
      const int v = i * 37 - 5000;
      zpbtest::Comp c;
      c.x = i;
      c.y = -i;
      c.color = i % 7 - 3;
      c.unUsed = 100 - i % 200;
      c.angle = v;
      c.spare = -v;
      c.name = "C" + std::to_string(i % 11);
      c.version = i % 5;
      c.pins = {{i, v}, {v, i}};
      c.soe = v + 1;
      c.head = i % 2;
      w.add(c);
      zpbtest::Prop p;
      p.w1 = v;
      p.w2 = -v;
      p.color = i % 9;
      p.unUsed = -(i % 9);
      p.angle = v + 2;
      p.slant = v + 3;
      p.size = v + 4;
      p.oi = v + 5;
      p.justification = i % 4;
      p.font = -(i % 4);
      p.name = i % 4 == 0 ? "PATH" : i % 4 == 1 ? "VALUE" : "N" + std::to_string(i);
      p.value = std::string(static_cast<size_t>(i % 60), 'v') + std::to_string(i);
      p.nvvv = v + 6;
      p.owner = i % 3 == 0 ? 0 : 1;
      p.x1 = i;
      p.y1 = i % 2 == 0 ? -i : i;
      p.x2 = v + 7;
      p.y2 = v + 8;
      p.soe = v + 9;
      p.head = i % 2;
      w.add(p);
      if (i % 10 == 0) {
        zpbtest::Wire wire{v, i, -v, -i};
        wire.lt = i % 5;
        wire.unUsed = -1;
        wire.pattern = v;
        wire.soe = i;
        w.add(wire);
        zpbtest::Arc arc{i, v, i % 50, v, -v};
        arc.color = 3;
        arc.soe = -i;
        w.add(arc);
        zpbtest::Note note;
        note.x = v;
        note.text = "note " + std::to_string(i);
        note.justification = 2;
        note.soe = v;
        w.add(note);
        w.add(zpbtest::Dot{i, -v, "D" + std::to_string(i)});
      }
    }
    zpbtest::TempDir dir;
    const std::string path = dir.write("page.zpb", w.bytes());
    LBStatus status;
    FieldsParser freed{LBString(path.c_str()), true};
    freed.read(&status);
    const size_t firstPass = freed.calls.size();
    freed.read(&status);
    EXPECT_GT(firstPass, 300u);
    FieldsParser kept{LBString(path.c_str()), false};
    kept.read(&status);
    kept.read(&status);
    EXPECT_EQ(freed.calls, kept.calls);
    const binobserver_s observer{};
    std::unique_ptr<FieldsParser> watched;
    {
      LAZolvaneSchLoadWatch watch(&observer, nullptr);
      watched = std::make_unique<FieldsParser>(LBString(path.c_str()), true);
    }
    watched->read(&status);
    watched->read(&status);
    EXPECT_EQ(freed.calls, watched->calls);
  }
}

TEST(SchParserKind, ExactNameOrTheBaseAnswers) {
  LAZolvaneSchParser parser;
  EXPECT_TRUE(parser.isKindOf("LAZolvaneSchParser"));
  EXPECT_FALSE(parser.isKindOf("lazolvaneschparser"));
  EXPECT_TRUE(parser.isKindOf("LBParser"));
  EXPECT_TRUE(parser.isKindOf("LBObject"));
  EXPECT_FALSE(parser.isKindOf("LAZolvaneSchReader"));
  EXPECT_STREQ(*parser.getClassName(), "LAZolvaneSchParser");
  EXPECT_EQ(parser.getClassName(), LAZolvaneSchParser().getClassName());
}

}  // namespace
