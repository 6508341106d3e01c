// LAZolvaneSchToDM against the recording data model: every call, its arguments and order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/lbexception.h"
#include "datamodel/ldrecorder.h"
#include "datamodel/ldschmodel.h"
#include "support/capture.h"
#include "support/pagewriter.h"
#include "tests/datamodel/dmscript.h"
#include "translate/lazolvaneschtodm.h"

namespace {

using zpbtest::Order;
using zpbtest::PageWriter;
using Calls = std::vector<std::string>;

// One call as a line: name(args)[@target][=result].
std::string show(const LDCall& call) {
  std::string out = call.name + "(";
  for (size_t i = 0; i < call.args.size(); i++) {
    const LDArg& a = call.args[i];
    if (i) out += ",";
    switch (a.kind) {
      case LDArg::NULL_VALUE:
        out += "null";
        break;
      case LDArg::INT:
        out += std::to_string(a.intValue);
        break;
      case LDArg::DOUBLE: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", a.doubleValue);
        out += buf;
        break;
      }
      case LDArg::BOOL:
        out += a.boolValue ? "true" : "false";
        break;
      case LDArg::TEXT:
        out += "\"" + a.text + "\"";
        break;
      case LDArg::OBJECT:
        out += a.text;
        break;
    }
  }
  out += ")";
  if (!call.target.empty()) out += "@" + call.target;
  if (call.hasResult()) out += "=" + call.result;
  return out;
}

// A data model that throws the base library's exception when an arc is added.
class ThrowingModel : public LDSchModel {
 public:
  LDArc* addArc(int, int, int, int, double, double, int, Domain, LBObject*, bool,
                LDShape*) override {
    throw new LBException("arc refused");
  }
};

class ToDMTest : public ::testing::TestWithParam<Order> {
 protected:
  // Translates the page, written as DIR/amp/page1.zpb, and returns every data model call.
  Calls translate(const PageWriter& w, LDSchDMPI& model) {
    std::string folder = dir_.path("amp");
    mkdir(folder.c_str(), 0700);
    path_ = LBString((folder + "/page1.zpb").c_str());
    w.writeFile(path_.c_str());
    LDRecorder recorder(model);
    LAZolvaneSchToDM translator(&path_, &recorder);
    translator.init(&status_);
    translator.read(&status_);
    translator.close(&status_);
    Calls calls;
    for (const LDCall& c : recorder.calls()) calls.push_back(show(c));
    return calls;
  }
  Calls translate(const PageWriter& w) { return translate(w, model_); }

  // The calls of the read pass only: without init's three and close's one.
  Calls readCalls(const PageWriter& w) {
    Calls all = translate(w);
    EXPECT_GE(all.size(), 4u);
    return Calls(all.begin() + 3, all.end() - 1);
  }

  PageWriter writer() const { return PageWriter(GetParam()); }

  zpbtest::TempDir dir_;
  LBString path_;
  LDSchModel model_;
  LBStatus status_;
};

TEST_P(ToDMTest, InitReadAndCloseOfAWholePage) {
  PageWriter w = writer();
  w.wire(0, 0, 100, 0);
  zpbtest::Comp res;
  res.x = 120, res.y = -40, res.name = "RES", res.version = 3;
  w.add(res);
  w.prop("PATH", "I7", 0, 120, -40);
  w.prop("VALUE", "10k", 0, 120, -40).prop("LOST", "x", 0, 121, -40);
  w.prop("SIG", "N1", 1, 0, 0, 100, 0).prop("REVERSED", "x", 1, 100, 0, 0, 0);
  w.prop("PINTYPE", "IN", 256, 120, -40, 30, -10);
  zpbtest::Prop shown;
  shown.name = "\"Q\"", shown.value = "\"quoted\"", shown.owner = 0, shown.x1 = 120;
  shown.y1 = -40, shown.nvvv = 256;
  w.add(shown);
  EXPECT_EQ(
      translate(w),
      (Calls{
          "setObjContext(17,\"amp\")", "addPage(\"page1\")=page#1", "setObjContext(18,\"page1\")",
          "addWire(0,0,100,0,0,1,0,1,page#1)=wire#1", "addInstance(\"I7\",120,-40,page#1)",
          "setObjContext(17,\"Sch_1\")", "setObjContext(18,\"page1\")", "setObjContext(19,\"I7\")",
          "getObjContext(19,\"I7\")=instance#1", "setCompName(\"RES\")@instance#1",
          "setVersion(3)@instance#1",
          // Properties in reverse file order; lookups before each add.
          "getObjContext(19,\"I7\")=instance#1",
          "addInstanceProperty(\"Q\",\"quoted\",3,instance#1,false)",
          "getObjContext(19,\"I7\")=instance#1",
          "addPinProperty(\"PINTYPE\",\"IN\",0,instance#1,false,\"30.-10\")",
          "addWireProperty(\"SIG\",\"N1\",0,wire#1,false)", "getObjContext(19,\"I7\")=instance#1",
          "addInstanceProperty(\"VALUE\",\"10k\",0,instance#1,false)",
          "setObjContext(17,\"amp\")"}));
  EXPECT_TRUE(status_.isSuccess(true));
  EXPECT_EQ(status_.getMessageCount(), 0);
}

TEST_P(ToDMTest, VisibilityMap) {
  const std::vector<std::pair<int, int>> table{{0, 0},    {1, 1},    {256, 3}, {512, 0},
                                               {1024, 0}, {1025, 2}, {7, 2},   {-1, 2}};
  PageWriter w = writer();
  w.comp(0, 0, "C").prop("PATH", "I", 0, 0, 0);
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    zpbtest::Prop p;
    p.name = "N" + std::to_string(it->first), p.value = "v", p.nvvv = it->first;
    w.add(p);
  }
  Calls calls = readCalls(w);
  std::vector<std::string> adds;
  for (const std::string& c : calls)
    if (c.rfind("addInstanceProperty", 0) == 0) adds.push_back(c);
  ASSERT_EQ(adds.size(), table.size());
  for (size_t i = 0; i < table.size(); i++)
    EXPECT_EQ(adds[i], "addInstanceProperty(\"N" + std::to_string(table[i].first) + "\",\"v\"," +
                           std::to_string(table[i].second) + ",instance#1,false)");
}

// Owners are found by the texts of their positions at every coordinate down to the extremes,
// and a pin's position is handed on as that text. Positions whose digits run together
// ("1.23" and "12.3") stay apart.
TEST_P(ToDMTest, OwnersAreFoundAtEveryCoordinate) {
  struct Spot {
    int x1, y1, x2, y2;
  };
  const std::vector<Spot> spots{
      {-32768, 32767, 0, -1}, {32767, -32768, -32768, 32767}, {0, 0, 9, 10}, {-1, -10, 100, -1000}};
  PageWriter w = writer();
  for (size_t i = 0; i < spots.size(); i++) {
    const Spot& s = spots[i];
    const std::string n = std::to_string(i);
    w.comp(s.x1, s.y1, "C").prop("PATH", ("I" + n).c_str(), 0, s.x1, s.y1);
    w.wire(s.x1, s.y1, s.x2, s.y2);
    w.prop(("B" + n).c_str(), "b", 0, s.x1, s.y1);
    w.prop(("P" + n).c_str(), "p", 256, s.x1, s.y1, s.x2, s.y2);
    w.prop(("S" + n).c_str(), "s", 1, s.x1, s.y1, s.x2, s.y2);
  }
  w.comp(12, 3, "D").prop("PATH", "J", 0, 12, 3).prop("MISS", "m", 0, 1, 23);
  w.wire(1, 23, 4, 5).prop("MISS", "m", 1, 12, 3, 4, 5);
  Calls adds;
  for (const std::string& c : readCalls(w))
    if (c.rfind("add", 0) == 0 && c.find("Property(") != std::string::npos) adds.push_back(c);
  // Reverse file order: the last spot's wire and instance come first (wire#2 and instance#2;
  // the extra wire and instance are number 1).
  Calls expected;
  for (size_t k = spots.size(); k-- > 0;) {
    const Spot& s = spots[k];
    const std::string n = std::to_string(k);
    const std::string number = std::to_string(spots.size() - k + 1);
    expected.push_back("addWireProperty(\"S" + n + "\",\"s\",0,wire#" + number + ",false)");
    expected.push_back("addPinProperty(\"P" + n + "\",\"p\",0,instance#" + number + ",false,\"" +
                       std::to_string(s.x2) + "." + std::to_string(s.y2) + "\")");
    expected.push_back("addInstanceProperty(\"B" + n + "\",\"b\",0,instance#" + number + ",false)");
  }
  EXPECT_EQ(adds, expected);
}

// Owners that share a position (instances) or both ends (wires), with properties that come in
// no particular order of their owners: the first instance made at a position and the first wire
// made with the ends own them, and every owner is asked for by its name.
TEST_P(ToDMTest, SharedPositionsGoToTheFirstOwnerWhateverTheOrderOfProperties) {
  PageWriter w = writer();
  // In the reverse of file order: instances C, B, A (C is made first at 1.1, and A's PATH finds
  // the component met first there, C's), wires w3, w2, w1; the last two properties find no
  // owner.
  w.comp(1, 1, "X").prop("PATH", "A", 0, 1, 1);
  w.comp(2, 2, "Y").prop("PATH", "B", 0, 2, 2);
  w.comp(1, 1, "Z").prop("PATH", "C", 0, 1, 1);
  w.wire(0, 0, 5, 5).wire(0, 0, 5, 5).wire(6, 6, 7, 7);
  w.prop("s3", "v", 1, 0, 0, 5, 5);
  w.prop("p4", "v", 256, 1, 1, 3, 4);
  w.prop("p3", "v", 0, 2, 2);
  w.prop("s2", "v", 1, 0, 0, 5, 5);
  w.prop("s1", "v", 1, 6, 6, 7, 7);
  w.prop("p2", "v", 0, 1, 1);
  w.prop("p1", "v", 0, 2, 2);
  w.prop("m", "v", 0, 9, 9).prop("m", "v", 1, 0, 0, 5, 6);
  // What comes after the last instance's calls (it ends with setVersion).
  const Calls calls = readCalls(w);
  size_t from = calls.size();
  while (from > 0 && calls[from - 1].rfind("setVersion", 0) != 0) from--;
  const Calls props(calls.begin() + from, calls.end());
  const Calls expected{
      "getObjContext(19,\"B\")=instance#2",
      "addInstanceProperty(\"p1\",\"v\",0,instance#2,false)",
      "getObjContext(19,\"C\")=instance#1",
      "addInstanceProperty(\"p2\",\"v\",0,instance#1,false)",
      "addWireProperty(\"s1\",\"v\",0,wire#1,false)",
      "addWireProperty(\"s2\",\"v\",0,wire#2,false)",
      "getObjContext(19,\"B\")=instance#2",
      "addInstanceProperty(\"p3\",\"v\",0,instance#2,false)",
      "getObjContext(19,\"C\")=instance#1",
      "addPinProperty(\"p4\",\"v\",0,instance#1,false,\"3.4\")",
      "addWireProperty(\"s3\",\"v\",0,wire#2,false)",
  };
  EXPECT_EQ(props, expected);
}

// Quotes go only when they stand at both ends of a text at least two long; name and value
// are stripped each on its own.// Quotes go only when they stand at both ends of a text at least
// two long; name and value are stripped each on its own.
TEST_P(ToDMTest, QuotesAreStrippedOnlyFromBothEnds) {
  const std::vector<std::pair<std::string, std::string>> table{
      {"\"", "\""},         {"\"x", "\"x"},   {"x\"", "x\""},    {"\"\"", ""},
      {"\"a\"b\"", "a\"b"}, {"\"\"\"", "\""}, {"plain", "plain"}};
  PageWriter w = writer();
  w.comp(0, 0, "C").prop("PATH", "I", 0, 0, 0);
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    w.prop(it->first.c_str(), "\"v\"", 0, 0, 0);
    w.prop("N", it->first.c_str(), 0, 0, 0);
  }
  Calls adds;
  for (const std::string& c : readCalls(w))
    if (c.rfind("addInstanceProperty", 0) == 0) adds.push_back(c);
  Calls expected;
  for (const auto& row : table) {
    expected.push_back("addInstanceProperty(\"N\",\"" + row.second + "\",0,instance#1,false)");
    expected.push_back("addInstanceProperty(\"" + row.second + "\",\"v\",0,instance#1,false)");
  }
  EXPECT_EQ(adds, expected);
}

TEST_P(ToDMTest, OwnersFourAndTwoAddNothing) {
  PageWriter w = writer();
  w.comp(0, 0, "C").prop("PATH", "I", 0, 0, 0);
  w.prop("A", "1", 4, 0, 0).prop("B", "2", 2, 0, 0).prop("C", "3", -1, 0, 0);
  Calls calls = readCalls(w);
  EXPECT_EQ(calls.size(), 7u);  // the instance's own calls only
  EXPECT_EQ(calls.back(), "setVersion(0)@instance#1");
}

TEST_P(ToDMTest, PageBorderInstances) {
  PageWriter w = writer();
  // A component with a PATH and the page border gets two instances; a PATH value of
  // page_border in lower case also marks its instance.
  w.comp(1, 1, "FRAME").prop("PATH", "F1", 0, 1, 1).prop("COMMENT_BODY", "TRUE", 0, 1, 1);
  w.comp(2, 2, "OTHER").prop("PATH", "page_border", 0, 2, 2);
  Calls calls = readCalls(w);
  Calls borders;
  Calls instances;
  for (const std::string& c : calls) {
    if (c.rfind("setPageBorder", 0) == 0) borders.push_back(c);
    if (c.rfind("addInstance(", 0) == 0) instances.push_back(c);
  }
  EXPECT_EQ(instances,
            (Calls{"addInstance(\"page_border\",2,2,page#1)", "addInstance(\"F1\",1,1,page#1)",
                   "addInstance(\"PAGE_BORDER\",1,1,page#1)"}));
  EXPECT_EQ(borders, (Calls{"setPageBorder(true)@instance#1", "setPageBorder(true)@instance#3"}));
}

TEST_P(ToDMTest, PageWithoutPathHasNoInstanceAndSkipsItsProperties) {
  PageWriter w = writer();
  w.comp(0, 0, "C").prop("VALUE", "1", 0, 0, 0).prop("PIN", "1", 256, 0, 0, 1, 1);
  EXPECT_EQ(readCalls(w), Calls{});
}

TEST_P(ToDMTest, ArcColoursAndRadii) {
  PageWriter w = writer();
  for (auto [color, radius] :
       std::vector<std::pair<int, int>>{{99, 5}, {100, 5}, {-1, 5}, {0, 0}, {3, -5}, {7, 1}}) {
    zpbtest::Arc a{10, 20, radius, 45, -90, color};
    w.add(a);
  }
  EXPECT_EQ(readCalls(w), (Calls{"addArc(10,20,1,1,45,-90,7,1,page#1,false,null)",
                                 "addArc(10,20,5,5,45,-90,0,1,page#1,false,null)",
                                 "addArc(10,20,5,5,45,-90,0,1,page#1,false,null)",
                                 "addArc(10,20,5,5,45,-90,99,1,page#1,false,null)"}));
}

struct NoteCase {
  int angle, size, length;
  const char* box;  // the four box values
};

TEST_P(ToDMTest, NoteBoxes) {
  const std::vector<NoteCase> cases{{0, 10, 2, "98,207,122,193"},   {180, 10, 2, "98,207,122,193"},
                                    {90, 10, 2, "93,202,107,178"},  {-180, 10, 2, "93,202,107,178"},
                                    {360, 10, 2, "93,202,107,178"}, {0, 7, 2, "98,205,116,194"},
                                    {0, -3, 2, "98,201,96,200"},    {0, 10, 0, "98,207,102,193"}};
  PageWriter w = writer();
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
    zpbtest::Note n;
    n.x = 100, n.y = 200, n.angle = it->angle, n.size = it->size, n.color = 100;
    n.justification = 1, n.text = std::string(static_cast<size_t>(it->length), 'a');
    w.add(n);
  }
  Calls calls = readCalls(w);
  ASSERT_EQ(calls.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    const NoteCase& c = cases[i];
    std::string text(static_cast<size_t>(c.length), 'a');
    EXPECT_EQ(calls[i], "addText(\"" + text + "\"," + c.box + ",100,200," +
                            std::to_string(c.angle) + "," + std::to_string(c.size) + "," +
                            std::to_string(c.length) + ",0,1,1,page#1,false,null)");
  }
}

TEST_P(ToDMTest, NoteColourIsClampedLikeArcs) {
  PageWriter w = writer();
  zpbtest::Note n;
  n.color = 99, n.text = "t";
  w.add(n);
  EXPECT_EQ(readCalls(w), (Calls{"addText(\"t\",-2,2,2,-2,0,0,0,0,1,99,0,1,page#1,false,null)"}));
}

TEST_P(ToDMTest, FailedLoadStillRunsInitAndClose) {
  PageWriter w = writer();
  w.trailerMode(zpbtest::TrailerMode::None);
  Calls calls;
  std::string err = zpbtest::captureStderr([&] { calls = translate(w); });
  EXPECT_EQ(err, std::string(path_) + ": premature end of file\n");
  EXPECT_EQ(calls, (Calls{"setObjContext(17,\"amp\")", "addPage(\"page1\")=page#1",
                          "setObjContext(18,\"page1\")", "setObjContext(17,\"amp\")"}));
  // read records the failure twice (the parser's and the translator's test); close's
  // test then sees a failed status and records it once more.
  EXPECT_EQ(status_.getFailureCount(), 3);
  EXPECT_EQ(status_.getMessageCount(), 0);
}

// The message, and a failure: the page in the data model is partial, and a status that said
// success would let a host take it for the whole page.
TEST_P(ToDMTest, ExceptionFromTheDataModelBecomesOneMessageAndAFailure) {
  PageWriter w = writer();
  w.arc(1, 1, 1, 0, 0).wire(0, 0, 1, 1).note(0, 0, "never");
  ThrowingModel model;
  Calls calls = translate(w, model);
  // The recorder logs a call once it returns, so the throwing addArc is not in the log;
  // the note after it is never reached.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3], "addWire(0,0,1,1,0,1,0,1,page#1)=wire#1");
  EXPECT_EQ(calls[4], "setObjContext(17,\"amp\")");
  EXPECT_FALSE(status_.isSuccess(true));
  EXPECT_EQ(status_.getFailureCount(), 2);  // read's, and close's for the failed status
  ASSERT_EQ(status_.getMessageCount(), 1);
  EXPECT_STREQ(status_.getMessage(0)->getFacility(), "kmt");
  EXPECT_STREQ(status_.getMessage(0)->getCode(), "000");
  EXPECT_STREQ(status_.getMessage(0)->getText(), "Syntax error in reading symbol.ZolvaneSch file");
  ASSERT_EQ(model.pages().size(), 1);
  EXPECT_EQ(model.pages().at(0)->wires().size(), 1);  // what came before stays
  EXPECT_EQ(model.pages().at(0)->texts().size(), 0);
}

// A class made from the model, which sees every text call (a host's own model would): the
// translator must call it through the interface, never the model's own calls beside it.
class CountingModel : public LDSchModel {
 public:
  bool addInstance(const char* name, int x, int y, void* page) override {
    ++calls;
    return LDSchModel::addInstance(name, x, y, page);
  }
  bool addInstanceProperty(const char* name, const char* value, int visibility, void* instance,
                           bool flag) override {
    ++calls;
    return LDSchModel::addInstanceProperty(name, value, visibility, instance, flag);
  }
  bool addWireProperty(const char* name, const char* value, int visibility, void* wire,
                       bool flag) override {
    ++calls;
    return LDSchModel::addWireProperty(name, value, visibility, wire, flag);
  }
  bool addPinProperty(const char* name, const char* value, int visibility, void* instance,
                      bool flag, LBString pinKey) override {
    ++calls;
    return LDSchModel::addPinProperty(name, value, visibility, instance, flag, std::move(pinKey));
  }
  LDCommentText* addText(const char* text, int left, int top, int right, int bottom, int x, int y,
                         double angle, int size, int length, int color, int justification,
                         Domain domain, LBObject* owner, bool flag, LDShape* shape) override {
    ++calls;
    return LDSchModel::addText(text, left, top, right, bottom, x, y, angle, size, length, color,
                               justification, domain, owner, flag, shape);
  }
  int calls = 0;
};

// The model itself gets the texts with their lengths; what it holds then is what the interface's
// calls make, for short texts (kept inside the strings), long ones (in the model's blocks),
// quoted, empty, repeated names and the page border.
TEST_P(ToDMTest, TheModelGetsTheTextsWithTheirLengthsAndHoldsWhatTheInterfaceMakes) {
  const std::string longText(40, 'L');
  PageWriter w = writer();
  w.wire(0, 0, 100, 0).wire(5, 5, 6, 6);
  for (const auto& [x, name] :
       std::vector<std::pair<int, std::string>>{{10, "I1"},
                                                {20, "AN_INSTANCE_NAME_LONGER_THAN_FIFTEEN"},
                                                {30, "I1"},
                                                {40, "PAGE_BORDER"}}) {
    zpbtest::Comp c;
    c.x = x, c.y = 0, c.name = "PART_NAME_OF_SOME_LENGTH";
    w.add(c);
    w.prop("PATH", name, 0, x, 0);
  }
  w.prop("VALUE", "10k", 0, 10, 0).prop("A_LONG_PROPERTY_NAME", longText, 0, 20, 0);
  w.prop("\"QUOTED_AND_LONGER_THAN_15\"", "\"" + longText + "\"", 0, 30, 0);
  w.prop("\"", "\"\"", 0, 40, 0).prop("EMPTY", "", 0, 10, 0).prop("LOST", "x", 0, 99, 99);
  w.prop("SIG_NAME", "NET_" + longText, 1, 0, 0, 100, 0).prop("W", "1", 1, 5, 5, 6, 6);
  w.prop("PINTYPE", "IN", 256, 10, 0, -32768, 32767).prop("P", longText, 256, 20, 0, 3, 4);
  w.note(1, 2, "short").note(3, 4, longText).note(5, 6, "");

  LDSchModel own;
  translate(w, own);
  // Translated straight into it, as the tool does (translate() goes through a recorder).
  LDSchModel direct;
  LAZolvaneSchToDM translator(&path_, &direct);
  LBStatus status;
  translator.init(&status);
  translator.read(&status);
  translator.close(&status);
  EXPECT_TRUE(status.isSuccess(true));
  CountingModel counted;
  LAZolvaneSchToDM throughInterface(&path_, &counted);
  throughInterface.init(&status);
  throughInterface.read(&status);
  throughInterface.close(&status);
  EXPECT_EQ(counted.calls, 4 + 9 + 3);  // instances, properties found, notes

  const std::string expected = zpbtest::describeModel(own);
  EXPECT_NE(expected.find(longText), std::string::npos);
  EXPECT_EQ(zpbtest::describeModel(direct), expected);
  EXPECT_EQ(zpbtest::describeModel(counted), expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, ToDMTest, ::testing::Values(Order::Little, Order::Big),
                         [](const auto& info) {
                           return info.param == Order::Little ? "Little" : "Big";
                         });

struct PathCase {
  const char* path;
  const char* filePath;
  const char* pageName;
  const char* dirName;
};

class ToDMPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ToDMPathTest, InitDerivesPageAndDirectoryNames) {
  LDSchModel model;
  LDRecorder recorder(model);
  LBString path(GetParam().path);
  std::unique_ptr<LAZolvaneSchToDM> translator;
  zpbtest::captureStderr(
      [&] { translator = std::make_unique<LAZolvaneSchToDM>(&path, &recorder); });
  LBStatus status;
  EXPECT_EQ(translator->init(&status), &status);
  EXPECT_STREQ(translator->getFilePath(), GetParam().filePath);
  EXPECT_STREQ(translator->getPageName(), GetParam().pageName);
  EXPECT_STREQ(translator->getDirName(), GetParam().dirName);
  ASSERT_EQ(recorder.calls().size(), 3u);
  EXPECT_EQ(show(recorder.calls()[0]),
            "setObjContext(17,\"" + std::string(GetParam().dirName) + "\")");
  EXPECT_EQ(show(recorder.calls()[1]),
            "addPage(\"" + std::string(GetParam().pageName) + "\")=page#1");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ToDMPathTest,
    ::testing::Values(PathCase{"D:\\proj\\amp\\page1.zpb", "D:/proj/amp/page1.zpb", "page1", "amp"},
                      PathCase{"/x/amp/page1.zpb.zpb", "/x/amp/page1.zpb.zpb", "page1.zpb", "amp"},
                      PathCase{"/x/amp/sheet.page", "/x/amp/sheet.page", "sheet.page", "amp"},
                      PathCase{"page1.zpb", "page1.zpb", "page1", ""}));

TEST(ToDMStatus, FailedStatusStopsInitAndClose) {
  LDSchModel model;
  LDRecorder recorder(model);
  LBString path("/nowhere/amp/p.zpb");
  std::unique_ptr<LAZolvaneSchToDM> translator;
  zpbtest::captureStderr(
      [&] { translator = std::make_unique<LAZolvaneSchToDM>(&path, &recorder); });
  LBStatus status;
  status.setFailure();
  translator->init(&status);
  translator->close(&status);
  ASSERT_EQ(recorder.calls().size(), 1u);  // only close's context call
  EXPECT_EQ(show(recorder.calls()[0]), "setObjContext(17,\"\")");
  EXPECT_EQ(status.getFailureCount(), 3);
}

TEST(ToDMSignal, SignalNamesGoToRegisteredWires) {
  zpbtest::TempDir dir;
  PageWriter w;
  w.wire(0, 0, 100, 0);
  LBString path(dir.write("p.zpb", w.bytes()).c_str());
  LDSchModel model;
  LDRecorder recorder(model);
  LAZolvaneSchToDM translator(&path, &recorder);
  LBStatus status;
  translator.init(&status);
  translator.read(&status);
  translator.processWireSignalProp(LBString("0.0.100.0"), LBString("CLK"));
  translator.processWireSignalProp(LBString("100.0.0.0"), LBString("NONE"));
  EXPECT_EQ(show(recorder.calls().back()), "setSigName(\"CLK\")@wire#1");
  EXPECT_STREQ(model.pages().at(0)->wires().at(0)->getSigName(), "CLK");
}

TEST(ToDMSignal, OnlyTheKeyTextOfTheWiresEndsNamesIt) {
  // The key is the text "%d.%d.%d.%d" of the ends: texts that read as the same numbers in
  // another form, or as the same 16 bits, name no wire.
  zpbtest::TempDir dir;
  PageWriter w;
  w.wire(-5, 32767, 0, -32768);
  LBString path(dir.write("p.zpb", w.bytes()).c_str());
  LDSchModel model;
  LAZolvaneSchToDM translator(&path, &model);
  LBStatus status;
  translator.init(&status);
  translator.read(&status);
  const LDWire* wire = model.pages().at(0)->wires().at(0);
  for (const char* other :
       {"-05.32767.0.-32768", "+5.32767.0.-32768", "-5.32767.-0.-32768", "-5.32767.00.-32768",
        "65531.32767.0.-32768", "-5.-32769.0.-32768", "-5.32767.0.32768", "-5.32767.0",
        "-5.32767.0.-32768.", "-5.32767.0.-32768 ", " -5.32767.0.-32768", "-5..32767.0.-32768",
        "-5.32767.0.-327680", "", "."}) {
    translator.processWireSignalProp(LBString(other), LBString("WRONG"));
    EXPECT_FALSE(wire->hasSigName()) << other;
  }
  translator.processWireSignalProp(LBString("-5.32767.0.-32768"), LBString("RIGHT"));
  EXPECT_STREQ(wire->getSigName(), "RIGHT");
}

TEST(ToDMKind, ExactNameOrTheParsersAnswer) {
  LDSchModel model;
  LBString empty("");
  LAZolvaneSchToDM translator(&empty, &model);
  EXPECT_TRUE(translator.isKindOf("LAZolvaneSchToDM"));
  EXPECT_TRUE(translator.isKindOf("LAZolvaneSchParser"));
  EXPECT_TRUE(translator.isKindOf("LBParser"));
  EXPECT_FALSE(translator.isKindOf("LAZolvaneSchToD"));
  EXPECT_STREQ(*translator.getClassName(), "LAZolvaneSchToDM");
}

}  // namespace
