// ldrecorder_test.cpp - LDRecorder: the log of a scripted build, references, proxies, streaming.
#include "datamodel/ldrecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datamodel/ldschmodel.h"
#include "dmscript.h"

namespace {

std::vector<std::string> describeCalls(const std::vector<LDCall>& calls) {
  std::vector<std::string> lines;
  for (const LDCall& call : calls) lines.push_back(zpbtest::describeCall(call));
  return lines;
}

// The script's 30 calls in order. Context kinds appear as numbers: 17 for the design, 18 for the
// page, 19 for an instance. Positions matter too, since the first test picks entries 3, 10 and 18
// (counted from 0) for a closer look, so a call inserted into the script shifts those indexes.
const std::vector<std::string> kScriptLog = {
    "setObjContext(17, \"amp\")",
    "addPage(\"page1\") -> page#1",
    "setObjContext(18, \"page1\")",
    "addWire(0, 0, 100, 0, 0, 1, 3, 1, page#1) -> wire#1",
    "addWire(100, 0, 100, 50, 0, 1, 0, 1, page#1) -> wire#2",
    "addInstance(\"I7\", 120, -40, page#1)",
    "setObjContext(17, \"Sch_1\")",
    "setObjContext(18, \"page1\")",
    "setObjContext(19, \"I7\")",
    "getObjContext(19, \"I7\") -> instance#1",
    "instance#1.setCompName(\"RES\")",
    "instance#1.setVersion(2)",
    "addInstance(\"PAGE_BORDER\", 0, 0, page#1)",
    "getObjContext(19, \"PAGE_BORDER\") -> instance#2",
    "instance#2.setPageBorder(true)",
    "addInstance(\"I7\", 300, 10, page#1)",
    "getObjContext(19, \"I7\") -> instance#3",
    "instance#3.setCompName(\"CAP\")",
    "instance#3.setCompName(null)",
    "addArc(10, 20, 5, 5, 0d, 90d, 4, 1, page#1, false, null)",
    "addArc(-1, -2, 3, 3, 45d, 180d, 0, 1, null, true, null)",
    "addText(\"hi\", 98, 207, 122, 193, 100, 200, 0d, 10, 2, 1, 2, 1, page#1, false, null)",
    "wire#1.setSigName(\"NET1\")",
    "addInstanceProperty(\"VALUE\", \"10k\", 1, instance#1, false)",
    "addInstanceProperty(\"TOL\", \"5%\", 2, instance#3, false)",
    "addInstanceProperty(\"VALUE\", \"22n\", 3, instance#3, true)",
    "addWireProperty(\"WIDTH\", \"2\", 0, wire#2, false)",
    "addPinProperty(\"PINNAME\", \"A\", 3, instance#1, false, \"30.-10\")",
    "addInstanceProperty(\"LOST\", \"x\", 0, null, false)",
    "setObjContext(17, \"amp\")",
};

TEST(LDRecorderTest, LogsEveryCallWithTargetsAndResults) {
  LDSchModel model;
  LDRecorder recorder(model);
  zpbtest::runDataModelScript(recorder);
  EXPECT_EQ(describeCalls(recorder.calls()), kScriptLog);

  // The structure behind one line: kinds of the arguments and the fields.
  const LDCall& wire = recorder.calls()[3];
  EXPECT_EQ(wire.args[7].kind, LDArg::INT);  // the domain
  // The ninth argument is the page, kept as a reference and not as a text that happens to read
  // page#1.
  EXPECT_EQ(wire.args[8].kind, LDArg::OBJECT);
  EXPECT_TRUE(wire.target.empty());
  const LDCall& setter = recorder.calls()[10];
  EXPECT_EQ(setter.target, "instance#1");
  EXPECT_FALSE(setter.hasResult());
  const LDCall& nullName = recorder.calls()[18];
  // Entry 18 is setCompName(null): a null name is kept as a kind of its own, apart from an empty
  // text.
  EXPECT_EQ(nullName.args[0].kind, LDArg::NULL_VALUE);
}

TEST(LDRecorderTest, StackedRecordersLogTheInnerModelsReferences) {
  LDSchModel model;
  LDRecorder inner(model);
  LDRecorder outer(inner);
  zpbtest::runDataModelScript(outer);
  EXPECT_EQ(describeCalls(outer.calls()), kScriptLog);
  EXPECT_EQ(describeCalls(inner.calls()), kScriptLog);
}

TEST(LDRecorderTest, NullResultsAndUnknownPointers) {
  LDSchModel model;
  LDRecorder recorder(model);
  LDPage* page = recorder.addPage("page1");
  recorder.setObjContext(LD_CONTEXT_PAGE, "page1");
  recorder.addInstance("U1", 0, 0, page);
  // These three have addresses that the recorder has not handed out. It can write them down just
  // as object#?, yet must still pass them on.
  int stray = 0;
  LBString strayObject("not a page");
  LDShape shape;

  EXPECT_EQ(recorder.getObjContext(LD_CONTEXT_INSTANCE, "none"), nullptr);
  EXPECT_EQ(recorder.getObjContext(LD_CONTEXT_DESIGN, "x"), nullptr);
  EXPECT_EQ(recorder.getObjContext(LD_CONTEXT_PAGE, "page1"), page);  // pages are not proxied
  // The model refuses this owner, and the call appears in the log nevertheless: logging does not
  // depend on success.
  EXPECT_FALSE(recorder.addInstanceProperty("N", "V", 0, &stray, false));
  recorder.addArc(0, 0, 1, 1, 0, 1, 0, DOMAIN_SCHEMATIC, &strayObject, false, &shape);
  recorder.addWire(0, 0, 1, 0, 0, 1, 0, DOMAIN_NONE, nullptr);

  // An inner instance the recorder never handed out is logged as unknown but still reaches
  // the inner model, which accepts it.
  auto* innerInstance = static_cast<LDInstance*>(model.getObjContext(LD_CONTEXT_INSTANCE, "U1"));
  EXPECT_TRUE(recorder.addInstanceProperty("N", "V", 0, innerInstance, false));

  const std::vector<std::string> expected = {
      "addPage(\"page1\") -> page#1",
      "setObjContext(18, \"page1\")",
      "addInstance(\"U1\", 0, 0, page#1)",
      "getObjContext(19, \"none\") -> null",
      "getObjContext(17, \"x\") -> null",
      "getObjContext(18, \"page1\") -> page#1",
      "addInstanceProperty(\"N\", \"V\", 0, object#?, false)",
      "addArc(0, 0, 1, 1, 0d, 1d, 0, 1, object#?, false, object#?)",
      "addWire(0, 0, 1, 0, 0, 1, 0, 0, null) -> wire#1",
      "addInstanceProperty(\"N\", \"V\", 0, object#?, false)",
  };
  EXPECT_EQ(describeCalls(recorder.calls()), expected);
  // Entry 3 is the lookup of "none", which found nothing; entry 5 is the lookup of page1, which
  // found the page.
  EXPECT_TRUE(recorder.calls()[3].isNullResult());
  EXPECT_FALSE(recorder.calls()[5].isNullResult());
  EXPECT_EQ(model.unplaced().arcs().size(), 1);
  // The pointers arrive unchanged in the inner model. It places the arc on the unplaced page, as
  // the owner is none of its pages, but keeps the owner and shape it was given.
  EXPECT_EQ(model.unplaced().arcs().at(0)->getOwner(), &strayObject);
  EXPECT_EQ(model.unplaced().arcs().at(0)->getShape(), &shape);
  EXPECT_EQ(innerInstance->properties().size(), 1u);
}

TEST(LDRecorderTest, ProxiesAnswerForTheInnerObjects) {
  LDSchModel model;
  LDRecorder recorder(model);
  LDPage* page = recorder.addPage("page1");
  recorder.addInstance("U1", 7, -3, page);
  LDWire* wire = recorder.addWire(1, 2, 3, 4, 0, 1, 5, DOMAIN_SCHEMATIC, page);
  auto* proxy = static_cast<LDInstance*>(recorder.getObjContext(LD_CONTEXT_INSTANCE, "U1"));
  LBString res("RES");
  LBString net("NET");
  proxy->setCompName(&res);
  wire->setSigName(&net);
  recorder.addPinProperty("P", "A", 1, proxy, false, LBString("1.1"));
  recorder.addWireProperty("W", "2", 0, wire, false);

  const LDInstance* inner = model.pages().at(0)->instances().at(0);
  const LDWire* innerWire = model.pages().at(0)->wires().at(0);
  // Instances and wires reach the caller as objects of the recorder's own, which is how it gets to
  // see calls to their setters.
  EXPECT_NE(proxy, inner);
  EXPECT_NE(wire, innerWire);
  EXPECT_EQ(recorder.getObjContext(LD_CONTEXT_INSTANCE, "U1"), proxy);  // one proxy each
  EXPECT_EQ(proxy->getId(), 1);
  EXPECT_EQ(proxy->getName(), "U1");
  EXPECT_EQ(proxy->getX(), 7);
  EXPECT_EQ(proxy->getY(), -3);
  EXPECT_EQ(proxy->getPage(), page);
  EXPECT_EQ(inner->getCompName(), "RES");
  EXPECT_EQ(proxy->getCompName(), "RES");
  ASSERT_EQ(proxy->pinProperties().size(), 1u);
  EXPECT_EQ(&proxy->pinProperties(), &inner->pinProperties());
  EXPECT_EQ(wire->getX2(), 3);
  EXPECT_EQ(wire->getPattern(), 5);
  EXPECT_EQ(innerWire->getSigName(), "NET");
  EXPECT_TRUE(wire->hasSigName());
  EXPECT_EQ(wire->properties().size(), 1u);
}

TEST(LDRecorderTest, SinkSeesEachCallAsItIsLogged) {
  LDSchModel model;
  std::vector<LDCall> streamed;
  LDRecorder recorder(model, [&streamed](const LDCall& call) { streamed.push_back(call); });
  zpbtest::runDataModelScript(recorder);
  // The sink gets finished calls, results included, or these copies would differ from the log.
  EXPECT_EQ(streamed, recorder.calls());

  LDSchModel quietModel;
  std::vector<std::string> lines;
  LDRecorder quiet(quietModel,
                   [&lines](const LDCall& call) { lines.push_back(zpbtest::describeCall(call)); });
  // With keeping switched off the log stays empty, while the sink still receives the 30 calls in
  // order.
  quiet.setKeepCalls(false);
  zpbtest::runDataModelScript(quiet);
  EXPECT_TRUE(quiet.calls().empty());
  EXPECT_EQ(lines, kScriptLog);
}

}  // namespace
