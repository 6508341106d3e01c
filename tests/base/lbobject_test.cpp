// lbobject_test.cpp - kind tests, shared class names, observers and the parser protocol.
#include "base/lbobject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/lbhashtable.h"
#include "base/lblist.h"
#include "base/lbparser.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"

namespace {

// A class one level below LBParser, written the way the layers above write theirs.
class LADerived : public LBParser {
 public:
  // The static is built at the first call and then shared by all objects of the class, so callers
  // compare the pointer or read the text but must not delete it.
  LBString* getClassName() const override {
    static LBClassName name("LADerived");
    return name.get();
  }
  // Each class tests its own name and passes the question on to its base, until the root answers.
  // The qualified call matters: a plain isKindOf would be dispatched back to this method and never
  // end.
  bool isKindOf(const char* name) const override {
    return lbNameIs(name, "LADerived") || LBParser::isKindOf(name);
  }
};

// One question to an LADerived object; kind may be null, which must give false and not crash.
struct KindCase {
  const char* name;
  const char* kind;  // asked of an LADerived object
  bool expected;
};

class KindChainTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(KindChainTest, WalksToTheRoot) {
  const LADerived object;
  EXPECT_EQ(object.isKindOf(GetParam().kind), GetParam().expected);
}

// The first three rows walk the whole chain. The others must fail at every level: a different
// case, a name cut short, a name with one letter more, a class beside the chain, an empty text and
// null.
INSTANTIATE_TEST_SUITE_P(
    Cases, KindChainTest,
    ::testing::Values(KindCase{"Own", "LADerived", true}, KindCase{"Base", "LBParser", true},
                      KindCase{"Root", "LBObject", true}, KindCase{"LowerCase", "ladERIVED", false},
                      KindCase{"Prefix", "LBPars", false}, KindCase{"Longer", "LBObjectX", false},
                      KindCase{"Sibling", "LBString", false}, KindCase{"Empty", "", false},
                      KindCase{"Null", nullptr, false}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(LBObjectKind, EachClassAnswersForItselfAndTheRoot) {
  const LBObject object;
  // The text is the name of another class on purpose: isKindOf and getClassName must go by the
  // class, and only toString by the text.
  const LBString text("LBListOb");  // its text is not its class name
  const LBListOb list;
  const LBHashTableStr table(false, true, false, 4);
  // Held as base pointers, so each call below goes through virtual dispatch.
  const std::vector<std::pair<const LBObject*, const char*>> cases = {
      {&object, "LBObject"}, {&text, "LBString"}, {&list, "LBListOb"}, {&table, "LBHashTableStr"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    EXPECT_TRUE(c.first->isKindOf(c.second));
    EXPECT_TRUE(c.first->isKindOf("LBObject"));
    // None of the four derives from LBParser, so the chain must not accept a known name that is
    // not in it.
    EXPECT_FALSE(c.first->isKindOf("LBParser"));
    EXPECT_STREQ(*c.first->getClassName(), c.second);
    // toString defaults to the class name; a string answers with its own text
    EXPECT_STREQ(c.first->toString(), c.first == &text ? "LBListOb" : c.second);
  }
}

TEST(LBObjectClassName, OneStringPerClassForTheWholeProcess) {
  const LBObject a;
  const LBObject b;
  const LADerived d1;
  const LADerived d2;
  const LBParser p;
  // Pointers are compared here, not texts: two objects of one class must return the very same
  // string object.
  EXPECT_EQ(a.getClassName(), b.getClassName());
  EXPECT_EQ(d1.getClassName(), d2.getClassName());
  EXPECT_NE(d1.getClassName(), p.getClassName());
  EXPECT_NE(p.getClassName(), a.getClassName());
  // The qualified call skips the override, so even a derived object gives the root's shared
  // string.
  EXPECT_EQ(d1.LBObject::getClassName(), a.getClassName());
  EXPECT_STREQ(*d1.getClassName(), "LADerived");
  EXPECT_STREQ(*p.getClassName(), "LBParser");
}

TEST(LBObjectDefaults, MakeNothing) {
  LBObject a;
  LBObject b;
  LBString out("kept");
  // By default equality is identity: two separate objects differ even though neither holds
  // anything to compare.
  EXPECT_TRUE(a.isEqual(&a));
  EXPECT_FALSE(a.isEqual(&b));
  EXPECT_EQ(a.getObjectKey(), nullptr);
  // The operations that would make an object return null by default, so a caller must check the
  // result before using it.
  EXPECT_EQ(a.mergeObj(&b), nullptr);
  EXPECT_EQ(a.clone(), nullptr);
  EXPECT_EQ(a.getIntersectionWith(&b), nullptr);
  EXPECT_EQ(a.getUnionWith(&b), nullptr);
  // A false result must leave the output string as it was, which the text "kept" shows.
  EXPECT_FALSE(a.serializeXML(&out));
  EXPECT_STREQ(out, "kept");
}

TEST(LBNameIs, ComparesWholeTexts) {
  EXPECT_TRUE(lbNameIs("LAFoo", "LAFoo"));
  EXPECT_FALSE(lbNameIs("LAFo", "LAFoo"));
  EXPECT_FALSE(lbNameIs("LAFooo", "LAFoo"));
  EXPECT_FALSE(lbNameIs("lafoo", "LAFoo"));
  // A null first argument is an ordinary mismatch; this is what lets isKindOf take null.
  EXPECT_FALSE(lbNameIs(nullptr, "LAFoo"));
  EXPECT_TRUE(lbNameIs("", ""));
}

// Records every update it receives, by subject; may detach itself on its first update.
class Recorder : public LBObject {
 public:
  // The log is borrowed and shared by the recorders of a test, so the order of its entries is the
  // order of the notifications.
  Recorder(std::vector<std::string>* log, const char* tag, bool detachOnUpdate = false)
      : log_(log), tag_(tag), detach_(detachOnUpdate) {}
  void update(LBObject* subject) override {
    log_->push_back(tag_);
    // Changes the subject's observers while the subject is still notifying, the hard case for
    // notifyObservers.
    if (detach_) subject->detachObserver(this);
  }

 private:
  std::vector<std::string>* log_;
  std::string tag_;
  bool detach_;
};

TEST(LBObjectObservers, NotifiedInAttachOrder) {
  std::vector<std::string> log;
  Recorder first(&log, "first");
  Recorder second(&log, "second", /*detachOnUpdate=*/true);
  Recorder third(&log, "third");
  LBObject subject;
  subject.notifyObservers();  // nobody attached yet
  subject.attachObserver(&first);
  subject.attachObserver(&second);
  // A null observer is ignored and must not be called in the round below.
  subject.attachObserver(nullptr);
  subject.attachObserver(&third);
  subject.notifyObservers();
  // third must be reached although second left during the round. A plain index loop over the live
  // list would miss it: with index 1 removed, third moves from 2 to 1 while the loop goes on to 2.
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "third"}));

  log.clear();
  subject.detachObserver(&first);
  subject.notifyObservers();  // second detached itself during the last round
  EXPECT_EQ(log, (std::vector<std::string>{"third"}));
}

// Whether an object has observers follows attach and detach, and an object destroyed with
// observers leaves none behind in the process.
TEST(LBObjectObservers, HasObserversFollowsAttachDetachAndDestruction) {
  std::vector<std::string> log;
  Recorder watcher(&log, "w");
  LBObject other;
  // anyObservers speaks for the whole process, so this holds only if no earlier test left an
  // observer attached.
  EXPECT_FALSE(LBObject::anyObservers());
  {
    LBString subject("a");
    EXPECT_FALSE(subject.hasObservers());
    subject.attachObserver(nullptr);
    EXPECT_FALSE(subject.hasObservers());
    subject.attachObserver(&watcher);
    // Attached twice on purpose: the single detach below has to remove both entries, or
    // hasObservers would stay true.
    subject.attachObserver(&watcher);
    EXPECT_TRUE(subject.hasObservers());
    EXPECT_TRUE(LBObject::anyObservers());
    EXPECT_FALSE(other.hasObservers());
    subject.detachObserver(&watcher);  // every occurrence
    EXPECT_FALSE(subject.hasObservers());
    EXPECT_FALSE(LBObject::anyObservers());
    // This time the subject dies at the end of the block with its observer still attached, while
    // other keeps one of its own.
    subject.attachObserver(&watcher);
    other.attachObserver(&watcher);
  }
  EXPECT_TRUE(LBObject::anyObservers());  // other's
  other.notifyObservers();
  EXPECT_EQ(log, (std::vector<std::string>{"w"}));
  // Removes the last observer in use; if the destroyed string had left an entry behind,
  // anyObservers would still be true after this.
  other.detachObserver(&watcher);
  EXPECT_FALSE(LBObject::anyObservers());
  // A new object at the place of one that had observers starts with none.
  auto* reused = new LBString("b");
  reused->attachObserver(&watcher);
  delete reused;
  // The allocator may hand out the address just freed. An entry left under that address would make
  // the new string look observed.
  auto* next = new LBString("c");
  EXPECT_FALSE(next->hasObservers());
  next->notifyObservers();
  // Still the one entry from other, so notifying the new string reached nobody.
  EXPECT_EQ(log.size(), 1u);
  delete next;
}

TEST(LBObjectObservers, CopiesDoNotShareObservers) {
  std::vector<std::string> log;
  Recorder watcher(&log, "w");
  LBString subject("a");
  subject.attachObserver(&watcher);

  // Observers belong to the object and not to its value: the copy takes the text but not the
  // watcher.
  LBString copy(subject);
  copy.notifyObservers();
  EXPECT_TRUE(log.empty());

  LBString target("b");
  // The same rule for assignment, where the target exists already and has no observers.
  target = subject;
  target.notifyObservers();
  EXPECT_TRUE(log.empty());

  subject = LBString("c");  // assignment keeps the target's own observers
  subject.notifyObservers();
  // The single entry comes from the last notification; the copy and the assigned target added
  // none.
  EXPECT_EQ(log, (std::vector<std::string>{"w"}));
}

// A parser that logs its steps and can fail one of them.
class StepParser : public LBParser {
 public:
  // An empty failAt matches no step name, so then every step succeeds.
  StepParser(std::vector<std::string>* log, const char* failAt) : log_(log), failAt_(failAt) {}
  LBStatus* init(LBStatus* s) override { return step("init", s); }
  LBStatus* read(LBStatus* s) override { return step("read", s); }
  LBStatus* close(LBStatus* s) override { return step("close", s); }

 private:
  LBStatus* step(const char* name, LBStatus* s) {
    // Logged before the failure is decided, so a failing step is in the log as well.
    log_->push_back(name);
    // failAt_ is a std::string, so this compares texts and not addresses.
    return failAt_ == name ? s->setFailure() : s;
  }
  std::vector<std::string>* log_;
  std::string failAt_;
};

// steps is the exact list of calls expected, the failing one included.
struct ParseCase {
  const char* name;
  const char* failAt;
  std::vector<std::string> steps;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, StopsAfterAFailedStep) {
  std::vector<std::string> log;
  StepParser parser(&log, GetParam().failAt);
  LBStatus status;
  // parse hands back the status it was given, whether a step failed or not.
  EXPECT_EQ(parser.parse(&status), &status);
  EXPECT_EQ(log, GetParam().steps);
}

// A failure in init or read ends the parse without close, so a parser cannot count on close to
// release what the earlier steps took. With CloseFails the log equals that of a full success, as
// no step is left to skip.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseTest,
    ::testing::Values(ParseCase{"AllSucceed", "", {"init", "read", "close"}},
                      ParseCase{"InitFails", "init", {"init"}},
                      ParseCase{"ReadFails", "read", {"init", "read"}},
                      ParseCase{"CloseFails", "close", {"init", "read", "close"}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(LBParserDefaults, ReturnTheirStatusUntouched) {
  // The base class can be used directly: its steps do nothing, so a derived parser overrides only
  // those it needs.
  LBParser parser;
  LBStatus status;
  LBObject object;
  EXPECT_EQ(parser.init(&status), &status);
  EXPECT_EQ(parser.read(&status), &status);
  EXPECT_EQ(parser.close(&status), &status);
  EXPECT_EQ(parser.processObject(&object, &status), &status);
  // Runs the three default steps in a row; the same status must come back as a success and without
  // messages.
  EXPECT_EQ(parser.parse(&status), &status);
  EXPECT_TRUE(status.isSuccess(true));
  EXPECT_EQ(status.getMessageCount(), 0);
}

}  // namespace
