// The lean trace model: a translation recorded over LDTraceModel, with the recorder's own
// wires, logs exactly the calls of one recorded over the full in-memory model.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "datamodel/ldrecorder.h"
#include "datamodel/ldschmodel.h"
#include "datamodel/ldtracemodel.h"
#include "support/capture.h"
#include "support/pagewriter.h"
#include "translate/lazolvaneschtodm.h"

namespace {

using Lines = std::vector<std::string>;

// Every field of a call, doubles in full.
std::string line(const LDCall& call) {
  std::string out = call.name + "|" + call.target + "|" + call.result;
  for (const LDArg& a : call.args) {
    char number[64];
    // Seventeen significant digits tell any two different finite doubles apart, so a small drift
    // in a coordinate or angle changes the line. The longest such text is about 24 characters,
    // well inside the buffer.
    std::snprintf(number, sizeof number, "%.17g", a.doubleValue);
    out += "|" + std::to_string(static_cast<int>(a.kind)) + ":" + std::to_string(a.intValue) + ":" +
           number + ":" + (a.boolValue ? "t" : "f") + ":" + a.text;
  }
  return out;
}

// Runs the translator through init, read and close against a recorder that wraps the model. The
// translator sees an LDRecorder, not an LDSchModel itself, so both runs take its general branch
// through the LDSchDMPI calls, whichever model lies underneath.
Lines record(const std::string& path, LDSchDMPI& model, bool ownWires) {
  LDRecorder recorder(model);
  recorder.setOwnWires(ownWires);
  LBString page(path.c_str());
  LBStatus status;
  LAZolvaneSchToDM translator(&page, &recorder);
  translator.init(&status);
  translator.read(&status);
  translator.close(&status);
  // The calls are turned into text here because the recorder ends with this function.
  Lines lines;
  for (const LDCall& call : recorder.calls()) lines.push_back(line(call));
  return lines;
}

// The page's calls over both models, which must agree; returns them for further checks.
Lines expectSameTrace(const std::string& path) {
  // Both models start empty for each page, so nothing from an earlier page can shift the
  // numbering.
  LDSchModel full;
  LDTraceModel lean;
  Lines expected = record(path, full, false);
  Lines got = record(path, lean, true);
  EXPECT_EQ(got, expected) << path;
  return expected;
}

// The fixed "design" folder matters: init takes the design's name from the last directory and the
// page's from the file, so the trace holds "design" and "page" rather than the temporary
// directory's name.
std::string writePage(zpbtest::TempDir& dir, const std::string& description, zpbtest::Order order) {
  std::string folder = dir.path("design");
  mkdir(folder.c_str(), 0700);
  zpbtest::PageWriter page = zpbtest::fromText(description);
  page.setOrder(order);
  std::string path = folder + "/page.zpb";
  page.writeFile(path);
  return path;
}

// An argument's text follows a colon in line(), so a part such as "|wire#3|" matches a target or
// result field; the closing bar keeps it from matching wire#30.
bool contains(const Lines& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST(TraceModel, CraftedPagesTraceAsOverTheFullModel) {
  // Names used twice, properties for positions with no instance or wire, wires at the same
  // position, pin properties, a page border, a component without a PATH, arcs and notes.
  const std::string page = R"(comp 0 0 "FRAME" version=1
prop "PATH" "PAGE_BORDER" at=0,0 nvvv=1024
comp 10 10 "RES" version=2
prop "PATH" "I1" at=10,10 nvvv=1024
prop "VALUE" "10K" at=10,10 nvvv=1
prop "PINTYPE" "ANALOG" owner=256 at=10,10,0,5 nvvv=0
comp 20 20 "CAP" version=3
prop "PATH" "I1" at=20,20 nvvv=1024
prop "VALUE" "1u" at=20,20 nvvv=1
comp 30 30 "NOPATH" version=1
prop "VALUE" "x" at=30,30 nvvv=1
prop "VALUE" "nobody" at=99,99 nvvv=1
wire 0 0 10 0 pattern=1
wire 0 0 10 0 pattern=-1
prop "SIG_NAME" "A" owner=1 at=0,0,10,0 nvvv=256
prop "SIG_NAME" "B" owner=1 at=5,5,6,6 nvvv=256
prop "WIDTH" "2" owner=1 at=0,0,10,0 nvvv=0
wire 10 0 10 10
dot 10 0 "A"
arc 5 5 3 0 180 color=2
arc 5 5 0 0 180
note 1 2 "hello" size=12
note 3 4 "turned" size=10 angle=90 just=1 color=200
)";
  // Both byte orders must give the same agreement. Worked example: the note "turned" at 3,4 with
  // size 10 and angle 90 gets the box left -4, top 6, right 10, bottom -58, and its color 200 is
  // recorded as 0.
  for (zpbtest::Order order : {zpbtest::Order::Little, zpbtest::Order::Big}) {
    zpbtest::TempDir dir;
    Lines lines = expectSameTrace(writePage(dir, page, order));
    // What the lean model must answer as the full one: the wires handed out, the instances
    // found by name (the second "I1" as well).
    EXPECT_TRUE(contains(lines, "|wire#3|")) << "the third wire is handed out";
    EXPECT_TRUE(contains(lines, "|instance#3|")) << "the second instance named I1 is found";
  }
}

TEST(TraceModel, RandomPagesTraceAsOverTheFullModel) {
  // The seed is fixed, so a failing round comes back when the same build runs again.
  std::mt19937 random(12);
  for (int round = 0; round < 20; round++) {
    std::string page;
    // Gives 0 to n - 1; n must be above zero.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int records = 50 + pick(400);
    for (int i = 0; i < records; i++) {
      // Only 64 positions exist, so pages of 50 to 449 records often repeat one, which exercises
      // the rule that the first owner at a position is found.
      const int x = pick(8) * 10, y = pick(8) * 10;
      switch (pick(6)) {
        case 0:
          page += "comp " + std::to_string(x) + " " + std::to_string(y) + " \"C" +
                  std::to_string(pick(5)) + "\" version=" + std::to_string(pick(4)) + "\n";
          break;
        case 1:
          page += "prop \"" + std::string(pick(2) ? "PATH" : "VALUE") + "\" \"I" +
                  std::to_string(pick(6)) + "\" at=" + std::to_string(x) + "," + std::to_string(y) +
                  " nvvv=" + std::to_string(pick(2) ? 1024 : 1) + "\n";
          break;
        case 2:
          // Wires run ten units to the right, the same shape the SIG_NAME case below uses, so
          // those properties can meet a wire or miss one.
          page += "wire " + std::to_string(x) + " " + std::to_string(y) + " " +
                  std::to_string(x + 10) + " " + std::to_string(y) + "\n";
          break;
        case 3:
          page += "prop \"SIG_NAME\" \"N" + std::to_string(pick(9)) +
                  "\" owner=1 at=" + std::to_string(x) + "," + std::to_string(y) + "," +
                  std::to_string(x + 10) + "," + std::to_string(y) + " nvvv=256\n";
          break;
        case 4:
          page += "prop \"PIN\" \"P\" owner=256 at=" + std::to_string(x) + "," + std::to_string(y) +
                  ",0,5 nvvv=0\n";
          break;
        default:
          page += pick(2) ? "arc " + std::to_string(x) + " " + std::to_string(y) + " 4 0 90\n"
                          : "note " + std::to_string(x) + " " + std::to_string(y) + " \"n\"\n";
          break;
      }
    }
    zpbtest::TempDir dir;
    expectSameTrace(writePage(dir, page, round % 2 ? zpbtest::Order::Big : zpbtest::Order::Little));
  }
}

TEST(TraceModel, OwnWiresAreCountedAndFoundByTheRecorder) {
  LDTraceModel model;
  LDRecorder recorder(model);
  recorder.setOwnWires(true);
  LDPage* page = recorder.addPage("p");
  // Two wires with equal arguments must still be separate objects with their own ids.
  LDWire* first = recorder.addWire(0, 0, 1, 1, 0, 1, 0, DOMAIN_NONE, page);
  LDWire* second = recorder.addWire(0, 0, 1, 1, 0, 1, 0, DOMAIN_NONE, page);
  ASSERT_NE(first, second);
  EXPECT_EQ(first->getId(), 1);
  EXPECT_EQ(second->getId(), 2);
  // A null name is still a call to log: it becomes calls[3].
  second->setSigName(nullptr);
  // An object the recorder never handed out, to be logged as unknown.
  LBObject stranger;
  EXPECT_TRUE(recorder.addWireProperty("W", "1", 0, first, false));
  recorder.addWireProperty("W", "1", 0, &stranger, false);
  const std::vector<LDCall>& calls = recorder.calls();
  // One page, two wires, one signal name and two properties make six; the assertion stops the test
  // before the indexing below could run past the end.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[2].result, "wire#2");
  EXPECT_EQ(calls[3].target, "wire#2");
  // Argument 3, counted from zero, is the wire, after name, value and visibility.
  EXPECT_EQ(calls[4].args[3].text, "wire#1");
  EXPECT_EQ(calls[5].args[3].text, LD_UNKNOWN_OBJECT);
}

}  // namespace
