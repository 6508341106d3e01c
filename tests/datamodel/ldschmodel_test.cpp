// ldschmodel_test.cpp - LDSchModel: ids, lookups by name and page, placement and properties.
#include "datamodel/ldschmodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Exercises the model through its calls and reads the outcome back from its pages, instances and
// wires. Most tests start from two empty pages, add objects, and look instances up by name under
// the current page context, often using the x coordinate as a tag that tells objects of the same
// name apart. Further groups check that owners the model does not hold are refused, that texts are
// copied, and that calls with explicit lengths respect them. Since an instance lookup depends on
// the page context, the order of setObjContext and lookup matters throughout.
LDInstance* instanceOf(LDSchModel& model, const char* name) {
  return static_cast<LDInstance*>(model.getObjContext(LD_CONTEXT_INSTANCE, name));
}

// A model with two pages, A and B.
class LDSchModelTest : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in the order they are declared, and the
  // two pages below are made by calls on the model.
  LDSchModel model;
  LDPage* a = model.addPage("A");
  LDPage* b = model.addPage("B");
};

// Each kind has a counter of its own that runs across the pages. U3 is the first instance on the
// unplaced page but the third made, so its id is 3, while the first wire, arc and text start again
// at 1.
TEST_F(LDSchModelTest, IdsCountPerKindInCreationOrder) {
  model.addInstance("U1", 0, 0, a);
  model.addInstance("U2", 0, 0, b);
  model.addInstance("U3", 0, 0, nullptr);
  LDWire* w1 = model.addWire(0, 0, 1, 1, 0, 1, 0, DOMAIN_SCHEMATIC, b);
  LDWire* w2 = model.addWire(0, 0, 2, 2, 0, 1, 0, DOMAIN_SCHEMATIC, a);
  LDArc* arc = model.addArc(0, 0, 1, 1, 0, 1, 0, DOMAIN_SCHEMATIC, a, false, nullptr);
  LDCommentText* t1 =
      model.addText("x", 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, DOMAIN_SCHEMATIC, b, false, nullptr);
  LDCommentText* t2 = model.addText("y", 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, DOMAIN_SCHEMATIC, nullptr,
                                    false, nullptr);

  EXPECT_EQ(a->getId(), 1);
  EXPECT_EQ(b->getId(), 2);
  // The unplaced page takes 0 and so uses up none of the ids counted from 1.
  EXPECT_EQ(model.unplaced().getId(), 0);
  EXPECT_EQ(a->instances().at(0)->getId(), 1);
  EXPECT_EQ(b->instances().at(0)->getId(), 2);
  EXPECT_EQ(model.unplaced().instances().at(0)->getId(), 3);
  EXPECT_EQ(w1->getId(), 1);
  EXPECT_EQ(w2->getId(), 2);
  EXPECT_EQ(arc->getId(), 1);
  EXPECT_EQ(t1->getId(), 1);
  EXPECT_EQ(t2->getId(), 2);
  ASSERT_EQ(model.pages().size(), 2);
  EXPECT_EQ(model.pages().at(0), a);
  EXPECT_EQ(model.pages().at(1), b);
  // An index past the end gives null and does not throw; with two pages, 2 is the first such
  // index.
  EXPECT_EQ(model.pages().at(2), nullptr);
}

TEST_F(LDSchModelTest, InstanceLookupIsPerCurrentPageAndTakesTheLastOfAName) {
  model.addInstance("U1", 1, 0, a);
  model.addInstance("U1", 2, 0, b);
  model.addInstance("ONLY_B", 3, 0, b);

  model.setObjContext(LD_CONTEXT_PAGE, "A");
  ASSERT_NE(instanceOf(model, "U1"), nullptr);
  // The x values tell the instances apart: 1 is the U1 on page A, 2 the one on page B.
  EXPECT_EQ(instanceOf(model, "U1")->getX(), 1);
  EXPECT_EQ(instanceOf(model, "ONLY_B"), nullptr);
  model.addInstance("U1", 4, 0, a);
  // A has two instances named U1 by now, with x 1 and x 4, and the later one answers.
  EXPECT_EQ(instanceOf(model, "U1")->getX(), 4);

  model.setObjContext(LD_CONTEXT_PAGE, "B");
  // The later U1 on page A does not affect page B, whose own U1 still has x 2.
  EXPECT_EQ(instanceOf(model, "U1")->getX(), 2);
  EXPECT_EQ(instanceOf(model, "ONLY_B")->getX(), 3);

  // A page context that names no page: the whole model, the last instance of the name.
  model.setObjContext(LD_CONTEXT_PAGE, "nosuch");
  // Of the three so far, with x 1, 2 and 4, the one with 4 was made last. It wins by age in the
  // whole model, not by the order of the pages.
  EXPECT_EQ(instanceOf(model, "U1")->getX(), 4);
  model.addInstance("U1", 5, 0, nullptr);
  // The search over the whole model includes unplaced instances.
  EXPECT_EQ(instanceOf(model, "U1")->getX(), 5);
  // Instances added after the first such lookup are found too, past the last answer kept.
  model.addInstance("U1", 6, 0, b);
  EXPECT_EQ(instanceOf(model, "ONLY_B")->getX(), 3);
  EXPECT_EQ(instanceOf(model, "U1")->getX(), 6);
  EXPECT_EQ(instanceOf(model, "u1"), nullptr);  // names are exact
  EXPECT_EQ(instanceOf(model, "missing"), nullptr);
}

TEST_F(LDSchModelTest, PageContextNamingALaterPageTakesEffectWhenItIsAdded) {
  model.addInstance("U1", 1, 0, a);
  model.setObjContext(LD_CONTEXT_PAGE, "C");
  // Setting the context to an unknown name is accepted; the name is kept, but there is no current
  // page for now.
  EXPECT_EQ(model.currentPage(), nullptr);
  EXPECT_EQ(instanceOf(model, "U1")->getX(), 1);

  LDPage* c = model.addPage("C");
  EXPECT_EQ(model.currentPage(), c);
  // Adding the page makes the waiting name match, and the search narrows from the whole model to
  // C, which is still empty. The U1 on page A is therefore no longer found.
  EXPECT_EQ(instanceOf(model, "U1"), nullptr);
  model.addInstance("U1", 2, 0, c);
  EXPECT_EQ(instanceOf(model, "U1")->getX(), 2);
}

// Lookups that come in the order the instances were made, as a page's properties do: each
// answer is still the last instance of the name on the current page, also where a later one
// took the name, a name is the start of the next one's, or another page's instance is between.
TEST_F(LDSchModelTest, LookupsInTheOrderMadeTakeTheLastOfANameOnThePage) {
  const struct {
    const char* name;
    LDPage* page;
  } made[] = {{"P", a}, {"Q", a}, {"U1", b}, {"R", a},  {"U1", a}, {"U10", a},
              {"Q", a}, {"S", a}, {"R", b},  {"U1", a}, {"T", a}};
  // The index in the table becomes x, so an answer shows which of several equal names was taken. Q
  // stands at 1 and 6 on page A, and 6 has to be the answer.
  for (size_t i = 0; i < sizeof made / sizeof made[0]; i++)
    model.addInstance(made[i].name, static_cast<int>(i), 0, made[i].page);
  model.setObjContext(LD_CONTEXT_PAGE, "A");
  // Name -> x of the last instance of that name on page A.
  const std::vector<std::pair<const char*, int>> answers{
      {"P", 0},  {"Q", 6},  {"R", 3},  {"U1", 9}, {"U10", 5}, {"Q", 6}, {"S", 7},  {"R", 3},
      {"U1", 9}, {"T", 10}, {"U", -1}, {"T", 10}, {"P", 0},   {"S", 7}, {"U10", 5}};
  for (const auto& [name, x] : answers) {
    LDInstance* found = instanceOf(model, name);
    // Marks a name that must not be found: U is merely the start of U1 and U10.
    if (x < 0) {
      EXPECT_EQ(found, nullptr) << name;
      continue;
    }
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(found->getX(), x) << name;
  }
  model.setObjContext(LD_CONTEXT_PAGE, "B");
  // The entries for page B sit at 2 (U1) and 8 (R), between those of page A; P was made on A
  // alone.
  EXPECT_EQ(instanceOf(model, "U1")->getX(), 2);
  EXPECT_EQ(instanceOf(model, "R")->getX(), 8);
  EXPECT_EQ(instanceOf(model, "P"), nullptr);
}

TEST_F(LDSchModelTest, ManyInstancesAreEachFoundUnderTheirName) {
  // Enough to grow every container many times over.
  for (int i = 0; i < 3000; ++i) model.addInstance(("N" + std::to_string(i)).c_str(), i, 0, a);
  model.setObjContext(LD_CONTEXT_PAGE, "A");
  for (int i = 0; i < 3000; ++i) {
    LDInstance* found = instanceOf(model, ("N" + std::to_string(i)).c_str());
    ASSERT_NE(found, nullptr) << i;
    // Goes on after a mismatch, while a missing instance stops the test before the pointer is
    // used.
    EXPECT_EQ(found->getX(), i);
  }
}

TEST_F(LDSchModelTest, ManyOwnersEachTakeTheirPropertiesAndAddressesInsideThemDoNot) {
  // Enough wires and instances to grow the indexes by address many times over; the instances
  // get different numbers of properties one after another.
  std::vector<LDWire*> wires;
  std::vector<LDInstance*> instances;
  for (int i = 0; i < 3000; ++i) {
    // Wires go on page A and instances on page B, made in turn, so that both kinds grow side by
    // side.
    wires.push_back(model.addWire(i, 0, i, 1, 0, 1, 0, DOMAIN_SCHEMATIC, a));
    const std::string name = "U" + std::to_string(i);
    model.addInstance(name.c_str(), i, 0, b);
    // Set before the lookup below, which would otherwise search the whole model and not page B.
    model.setObjContext(LD_CONTEXT_PAGE, "B");
    // Collected while the model is still growing and used after all 3000 pairs exist, so objects
    // must keep their addresses as more are added.
    instances.push_back(instanceOf(model, name.c_str()));
  }
  // Instance i gets counts[i % 5] ordinary properties and as many pin properties: 9 each for i =
  // 1, none for i = 3.
  const int counts[] = {1, 9, 2, 0, 5};
  // Every other value and every third key longer than a string keeps inside itself.
  auto valueOf = [](int i, int k) {
    // For i = 7, k = 0 gives "V" and k = 1 gives "a long value of U7 #1", so short and long texts
    // alternate within one list.
    return k % 2 == 0 ? std::string("V")
                      : "a long value of U" + std::to_string(i) + " #" + std::to_string(k);
  };
  auto keyOf = [](int k) {
    // k = 0, 3 and 6 give long keys, 1 and 2 short ones. As the values alternate by twos, the long
    // and short texts meet in different combinations.
    return k % 3 == 0 ? "a long pin key number " + std::to_string(k) : std::to_string(k);
  };
  for (int i = 0; i < 3000; ++i) {
    // An ASSERT, because the checks further down index into the lists and rely on these calls
    // having worked.
    ASSERT_TRUE(model.addWireProperty("SIG", std::to_string(i).c_str(), 2, wires[i], false));
    for (int k = 0; k < counts[i % 5]; ++k) {
      ASSERT_TRUE(model.addInstanceProperty(std::to_string(k).c_str(), valueOf(i, k).c_str(), 0,
                                            instances[i], false));
      ASSERT_TRUE(model.addPinProperty("PN", std::to_string(k).c_str(), 0, instances[i], false,
                                       LBString(keyOf(k).c_str())));
      // The previous instance gets one more property in between: owners' lists interleave.
      if (i > 0 && k == 1) {
        // Reached when instance i has at least two properties of its own, that is for i % 5 of 1,
        // 2 or 4. The list of instance i - 1 thus grows again after the next owner's list has
        // begun.
        ASSERT_TRUE(model.addInstanceProperty("LATE", "a late value, longer than inside", 0,
                                              instances[i - 1], false));
      }
    }
    // An address one byte into a real wire. An owner has to match the start of an object exactly;
    // lying within one is not enough.
    char* inside = reinterpret_cast<char*>(wires[i]) + 1;
    EXPECT_FALSE(model.addWireProperty("SIG", "X", 2, inside, false));
    // The same check for instances, here with an address eight bytes in.
    EXPECT_FALSE(
        model.addInstanceProperty("N", "X", 0, reinterpret_cast<char*>(instances[i]) + 8, false));
  }
  // Where the next wire would go: not a wire yet.
  char* next = reinterpret_cast<char*>(wires.back()) + sizeof(LDWire);
  EXPECT_FALSE(model.addWireProperty("SIG", "X", 2, next, false));
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(wires[i]->properties().size(), 1u);
    EXPECT_EQ(wires[i]->properties()[0].value, std::to_string(i).c_str());
    const auto& properties = instances[i]->properties();
    const auto& pins = instances[i]->pinProperties();
    // Repeats the condition for the extra property, seen from its receiver: the next instance must
    // exist and have more than one property. For i = 0 the next count is 9, so there are 1 + 1 = 2
    // properties; for i = 2 it is 0, so there are just the 2 of its own.
    const bool late = i + 1 < 3000 && counts[(i + 1) % 5] > 1;
    // The extra property went in through addInstanceProperty, so it counts here but not among the
    // pin properties.
    ASSERT_EQ(properties.size(), static_cast<size_t>(counts[i % 5] + late)) << i;
    ASSERT_EQ(pins.size(), static_cast<size_t>(counts[i % 5])) << i;
    // An instance's own properties sit at the front of its list, since they were added before the
    // next instance had its turn.
    for (int k = 0; k < counts[i % 5]; ++k) {
      EXPECT_EQ(properties[k].name, std::to_string(k).c_str());
      EXPECT_EQ(properties[k].value.view(), valueOf(i, k));
      EXPECT_EQ(pins[k].pinKey.view(), keyOf(k));
    }
    if (late) {
      // For the same reason the extra property is the last in the list.
      EXPECT_EQ(properties.back().name, "LATE");
    }
  }
}

TEST_F(LDSchModelTest, PageLookupAndOtherKinds) {
  // Page names need not be unique. A second page A is a separate page, and a lookup by name
  // returns the later one.
  LDPage* second = model.addPage("A");
  model.addInstance("U1", 0, 0, a);
  EXPECT_EQ(model.getObjContext(LD_CONTEXT_PAGE, "A"), second);
  EXPECT_EQ(model.getObjContext(LD_CONTEXT_PAGE, "B"), b);
  EXPECT_EQ(model.getObjContext(LD_CONTEXT_PAGE, "nosuch"), nullptr);
  EXPECT_EQ(model.getObjContext(LD_CONTEXT_PAGE, ""), nullptr);  // not the unplaced bucket
  // U1 does exist, but as an instance; a lookup of the design kind does not return it.
  EXPECT_EQ(model.getObjContext(LD_CONTEXT_DESIGN, "U1"), nullptr);
  EXPECT_EQ(model.getObjContext(20, "U1"), nullptr);
}

TEST_F(LDSchModelTest, ContextsKeepTheLastNameOfTheThreeKinds) {
  EXPECT_TRUE(model.setObjContext(LD_CONTEXT_DESIGN, "amp"));
  EXPECT_TRUE(model.setObjContext(LD_CONTEXT_DESIGN, "Sch_1"));
  EXPECT_TRUE(model.setObjContext(LD_CONTEXT_PAGE, "B"));
  // A null name is accepted and stored as an empty text, as the check of this context below shows.
  EXPECT_TRUE(model.setObjContext(LD_CONTEXT_INSTANCE, nullptr));
  // 16 and 20 lie just outside the three kinds, which run from 17 to 19. Such a call returns
  // false.
  EXPECT_FALSE(model.setObjContext(16, "x"));
  EXPECT_FALSE(model.setObjContext(20, "x"));

  EXPECT_EQ(model.getContext(LD_CONTEXT_DESIGN), "Sch_1");
  EXPECT_EQ(model.getContext(LD_CONTEXT_PAGE), "B");
  EXPECT_EQ(model.getContext(LD_CONTEXT_INSTANCE), "");
  // Reading an unknown kind gives an empty text, not an error.
  EXPECT_EQ(model.getContext(20), "");
  EXPECT_EQ(model.currentPage(), b);
}

// Covers owners that are not pages of this model: null, a page of another model with the same
// name, an address that is no model object, and an object of another kind.
TEST_F(LDSchModelTest, ObjectsWithoutOneOfTheModelsPagesGoUnplaced) {
  LDSchModel other;
  LDPage* foreign = other.addPage("A");
  // The model can recognise such an owner just by comparing addresses, since reading an int as a
  // page would be undefined behaviour.
  int stray = 0;
  model.addInstance("U1", 0, 0, a);
  LDInstance* instance = instanceOf(model, "U1");

  LDWire* placed = model.addWire(1, 0, 0, 0, 0, 1, 0, DOMAIN_SCHEMATIC, b);
  // The four wires from here on carry x1 values 2 to 5, by which they are identified on the
  // unplaced page below.
  model.addWire(2, 0, 0, 0, 0, 1, 0, DOMAIN_SCHEMATIC, nullptr);
  model.addWire(3, 0, 0, 0, 0, 1, 0, DOMAIN_SCHEMATIC, foreign);
  model.addWire(4, 0, 0, 0, 0, 1, 0, DOMAIN_SCHEMATIC, &stray);
  model.addWire(5, 0, 0, 0, 0, 1, 0, DOMAIN_SCHEMATIC, instance);
  LDArc* arc = model.addArc(0, 0, 1, 1, 0, 1, 0, DOMAIN_SCHEMATIC, foreign, false, nullptr);
  LDArc* onB = model.addArc(0, 0, 1, 1, 0, 1, 0, DOMAIN_SCHEMATIC, b, false, nullptr);
  model.addText("t", 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, DOMAIN_SCHEMATIC, instance, false, nullptr);
  // The foreign page is named A as well, so this instance would land on page A if the owner were
  // matched by name.
  model.addInstance("U2", 0, 0, foreign);

  EXPECT_EQ(placed->getPage(), b);
  EXPECT_EQ(b->wires().size(), 1);
  EXPECT_EQ(onB->getPage(), b);
  const LDPage& unplaced = model.unplaced();
  ASSERT_EQ(unplaced.wires().size(), 4);
  for (int i = 0; i < 4; ++i) {
    // Index 0 holds the wire with x1 = 2 and index 3 the one with 5, so the unplaced page keeps
    // the order of the calls.
    EXPECT_EQ(unplaced.wires().at(i)->getX1(), i + 2);
    EXPECT_EQ(unplaced.wires().at(i)->getPage(), nullptr);
  }
  EXPECT_EQ(arc->getPage(), nullptr);
  // The pointer given by the caller is kept as the owner, although the arc has no page.
  EXPECT_EQ(arc->getOwner(), foreign);
  EXPECT_EQ(unplaced.arcs().size(), 1);
  EXPECT_EQ(unplaced.texts().size(), 1);
  ASSERT_EQ(unplaced.instances().size(), 1);
  EXPECT_EQ(unplaced.instances().at(0)->getPage(), nullptr);
  EXPECT_EQ(other.unplaced().wires().size(), 0);  // the other model is not touched
  EXPECT_EQ(foreign->wires().size(), 0);
}

TEST_F(LDSchModelTest, PropertiesAreKeptInOrderWithEveryField) {
  model.addInstance("U1", 0, 0, a);
  LDInstance* instance = instanceOf(model, "U1");
  LDWire* wire = model.addWire(0, 0, 1, 0, 0, 1, 0, DOMAIN_SCHEMATIC, a);

  EXPECT_TRUE(model.addInstanceProperty("VALUE", "10k", 1, instance, false));
  // Pin and ordinary properties are added in turn here. They end up in two lists, each in the
  // order of its own calls.
  EXPECT_TRUE(model.addPinProperty("PIN", "A", 3, instance, true, LBString("30.-10")));
  EXPECT_TRUE(model.addInstanceProperty("VALUE", "22k", 2, instance, true));
  // Null texts are stored as empty ones and the property still counts, which makes it the third in
  // the list.
  EXPECT_TRUE(model.addInstanceProperty(nullptr, nullptr, 0, instance, false));
  EXPECT_TRUE(model.addPinProperty("PIN", "B", 0, instance, false, LBString("0.0")));
  EXPECT_TRUE(model.addWireProperty("W", "1", 2, wire, true));
  // A repeated name adds a second entry and leaves the first as it was; nothing is merged or
  // replaced.
  EXPECT_TRUE(model.addWireProperty("W", "2", 0, wire, false));

  const auto& props = instance->properties();
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[0].name, "VALUE");
  EXPECT_EQ(props[0].value, "10k");
  EXPECT_EQ(props[0].visibility, 1);
  EXPECT_FALSE(props[0].flag);
  EXPECT_EQ(props[1].value, "22k");
  EXPECT_EQ(props[1].visibility, 2);
  // The flag belongs to the single property: the first VALUE has it unset, the second set.
  EXPECT_TRUE(props[1].flag);
  EXPECT_EQ(props[2].name, "");
  EXPECT_EQ(props[2].value, "");

  const auto& pins = instance->pinProperties();
  ASSERT_EQ(pins.size(), 2u);
  EXPECT_EQ(pins[0].pinKey, "30.-10");
  EXPECT_EQ(pins[0].value, "A");
  EXPECT_EQ(pins[0].visibility, 3);
  EXPECT_TRUE(pins[0].flag);
  EXPECT_EQ(pins[1].pinKey, "0.0");

  ASSERT_EQ(wire->properties().size(), 2u);
  EXPECT_EQ(wire->properties()[0].value, "1");
  EXPECT_TRUE(wire->properties()[0].flag);
  EXPECT_EQ(wire->properties()[1].value, "2");
}

// The model keeps copies of its own of every text (short and long), and a string copied out of
// it stays valid after the model is gone.
TEST(LDSchModelTexts, CopiesOfTheModelsTextsOutliveIt) {
  const std::string longName = "a component name longer than the inside of a string";
  const std::string longValue = "@design.page(sch_1):a value longer than a string keeps";
  std::vector<LBString> copies;
  {
    // Separate buffers for the model's calls. They are overwritten later, while longName and
    // longValue stay as they are for the comparison.
    std::string name = longName, value = longValue, note = longValue + " (note)";
    // Lives in the inner block, so the model is destroyed at the closing brace, before the copies
    // are compared.
    auto model = std::make_unique<LDSchModel>();
    LDPage* page = model->addPage(longName.c_str());
    model->setObjContext(LD_CONTEXT_PAGE, longName.c_str());
    model->addInstance(name.c_str(), 1, 2, page);
    model->addInstance("U2", 3, 4, page);
    LDInstance* first = instanceOf(*model, name.c_str());
    ASSERT_NE(first, nullptr);
    model->addInstanceProperty("VALUE", value.c_str(), 1, first, false);
    model->addInstanceProperty(name.c_str(), "10k", 1, first, false);
    model->addPinProperty("PN", value.c_str(), 0, first, false, LBString("12.-34"));
    model->addText(note.c_str(), 0, 0, 0, 0, 0, 0, 0.0, 1, 1, 0, 0, DOMAIN_SCHEMATIC, page, false,
                   nullptr);
    // The caller's texts change: the model's do not.
    name.assign(name.size(), '#');
    // The length stays the same, so the characters change in place. A model that had kept a
    // pointer instead of a copy would now read '#'.
    value.assign(value.size(), '#');
    note.assign(note.size(), '#');
    // The instance must still be found under its original name, so the lookup too may not depend
    // on the caller's buffer.
    EXPECT_EQ(instanceOf(*model, longName.c_str()), first);
    const LDProperty& p0 = first->properties()[0];
    const LDProperty& p1 = first->properties()[1];
    // The texts are listed in the same order as expected below, since the two lists are compared
    // by index.
    for (const LBString* s :
         {&page->getName(), &first->getName(), &p0.name, &p0.value, &p1.name, &p1.value,
          &first->pinProperties()[0].value, &first->pinProperties()[0].pinKey,
          &(*page->texts().begin())->getText()})
      copies.push_back(*s);
  }
  const std::vector<std::string> expected = {longName,  longName, "VALUE",
                                             longValue, longName, "10k",
                                             longValue, "12.-34", longValue + " (note)"};
  ASSERT_EQ(copies.size(), expected.size());
  // Reads texts whose model is already gone, so a copy that still pointed into the model's storage
  // would be invalid here.
  for (size_t i = 0; i < copies.size(); i++) EXPECT_EQ(copies[i].view(), expected[i]) << i;
}

// The calls that take lengths copy exactly the bytes given: the texts may be parts of longer
// ones, with no zero after them.
TEST(LDSchModelTexts, CallsWithLengthsTakeExactlyTheBytesGiven) {
  // The pieces cut from this buffer are I7 at 0, VALUE at 3 and the 41 bytes from 9 on. A '+'
  // follows each of them, so code that looked for a terminating zero would run on to the tail.
  const std::string buffer = "I7+VALUE+a value longer than a string keeps inside+tail";
  const std::string_view whole(buffer);
  const std::string_view name = whole.substr(0, 2), key = whole.substr(3, 5);
  const std::string_view value = whole.substr(9, 41);
  LDSchModel model;
  LDPage* page = model.addPage("P");
  // A length of 0 is a valid name; the next call replaces it.
  EXPECT_TRUE(model.setObjContext(LD_CONTEXT_PAGE, whole.substr(0, 0)));
  // Just the P counts. Were the Q read as well, the context would name no page and the check of
  // currentPage would fail.
  EXPECT_TRUE(model.setObjContext(LD_CONTEXT_PAGE, std::string_view("PQ", 1)));
  EXPECT_EQ(model.currentPage(), page);
  EXPECT_TRUE(model.addInstance(name, 1, 2, page));
  // Found by either form of the name, and not by a longer text that starts with it.
  LDInstance* made = instanceOf(model, "I7");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(model.getObjContext(LD_CONTEXT_INSTANCE, name), made);
  // The text here is "I7+", one byte longer than the name, and must not match.
  EXPECT_EQ(model.getObjContext(LD_CONTEXT_INSTANCE, whole.substr(0, 3)), nullptr);
  EXPECT_TRUE(model.addInstanceProperty(key, value, 1, made, false));
  EXPECT_TRUE(model.addPinProperty(value, key, 0, made, true, LBString("1.2")));
  LDWire* wire = model.addWire(0, 0, 1, 1, 0, 1, 0, DOMAIN_SCHEMATIC, page);
  // An empty value is accepted, and the property is still added.
  EXPECT_TRUE(model.addWireProperty(key, whole.substr(0, 0), 2, wire, false));
  // Refused because the owner is an instance; the list of the wire is not affected.
  EXPECT_FALSE(model.addWireProperty(key, value, 2, made, false));
  model.addText(value, 0, 0, 0, 0, 0, 0, 0.0, 1, 41, 0, 0, DOMAIN_SCHEMATIC, page, false, nullptr);
  EXPECT_TRUE(model.setObjContext(LD_CONTEXT_INSTANCE, value));

  const LDProperty& p = made->properties()[0];
  const LDPinProperty& pin = made->pinProperties()[0];
  // Pairs a text held by the model with the bytes it was given. The pointers refer to the model's
  // own strings, so the checks look at what is stored and not at copies.
  for (const auto& [held, wanted] : std::vector<std::pair<const LBString*, std::string_view>>{
           {&made->getName(), name},
           {&p.name, key},
           {&p.value, value},
           {&pin.name, value},
           {&pin.value, key},
           {&wire->properties()[0].name, key},
           {&wire->properties()[0].value, ""},
           {&(*page->texts().begin())->getText(), value},
           {&model.getContext(LD_CONTEXT_PAGE), "P"},
           {&model.getContext(LD_CONTEXT_INSTANCE), value}}) {
    EXPECT_EQ(held->view(), wanted);
    EXPECT_EQ(std::string(held->c_str()), wanted);  // zero-terminated where it ends
  }
}

// Owners a property call must refuse, crossed with the three property calls.
enum class Owner { NONE, STRAY, PAGE, OTHER_KIND, OTHER_MODEL };
// A pin property belongs to an instance, so for PIN the owner of the wrong kind is a wire, as for
// INSTANCE.
enum class Call { INSTANCE, WIRE, PIN };

struct RefusalCase {
  const char* name;
  Owner owner;
  Call call;
};

// Lets GoogleTest show a failing case by its name.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class PropertyRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PropertyRefusalTest, AddsNothingAndReturnsFalse) {
  LDSchModel model;
  LDSchModel other;
  LDPage* page = model.addPage("A");
  model.addInstance("U1", 0, 0, page);
  auto* instance = static_cast<LDInstance*>(model.getObjContext(LD_CONTEXT_INSTANCE, "U1"));
  LDWire* wire = model.addWire(0, 0, 1, 0, 0, 1, 0, DOMAIN_SCHEMATIC, page);
  // The other model holds an instance with the same name and id, and below a wire with the same
  // id. Nothing but the address tells them from this model's objects.
  other.addInstance("U1", 0, 0, nullptr);
  LDWire* otherWire = other.addWire(0, 0, 1, 0, 0, 1, 0, DOMAIN_SCHEMATIC, nullptr);
  int stray = 0;

  const RefusalCase& c = GetParam();
  // Picks owners that suit the call: a wire call is given an instance as the wrong kind and the
  // other model's wire as the foreign one, while the remaining calls get a wire and the other
  // model's instance.
  const bool forWire = c.call == Call::WIRE;
  void* owner = nullptr;
  switch (c.owner) {
    case Owner::NONE:
      break;
    case Owner::STRAY:
      owner = &stray;
      break;
    case Owner::PAGE:
      owner = page;
      break;
    case Owner::OTHER_KIND:
      // The casts bring both branches to void*, as the conditional operator needs a common type
      // and the two classes are passed as different pointer types.
      owner = forWire ? static_cast<void*>(instance) : static_cast<void*>(wire);
      break;
    case Owner::OTHER_MODEL:
      // The other model has no page context, so the lookup covers all of it and finds the unplaced
      // U1. A null answer would merely repeat the case of no owner.
      owner =
          forWire ? static_cast<void*>(otherWire) : other.getObjContext(LD_CONTEXT_INSTANCE, "U1");
      break;
  }

  bool added = false;
  switch (c.call) {
    case Call::INSTANCE:
      // The three calls differ in kind but get the same owner variable, so one body serves the
      // whole table of cases.
      added = model.addInstanceProperty("N", "V", 1, owner, false);
      break;
    case Call::WIRE:
      added = model.addWireProperty("N", "V", 1, owner, false);
      break;
    case Call::PIN:
      added = model.addPinProperty("N", "V", 1, owner, false, LBString("1.1"));
      break;
  }
  EXPECT_FALSE(added);
  // Beyond the return value, the lists of both models must still be empty: a refused property may
  // not turn up on another object either.
  EXPECT_TRUE(instance->properties().empty());
  EXPECT_TRUE(instance->pinProperties().empty());
  EXPECT_TRUE(wire->properties().empty());
  EXPECT_TRUE(otherWire->properties().empty());
  EXPECT_TRUE(other.unplaced().instances().at(0)->properties().empty());
  EXPECT_TRUE(other.unplaced().instances().at(0)->pinProperties().empty());
}

// The name in each case becomes part of the test's name, which is why the names are unique and
// made of letters alone.
INSTANTIATE_TEST_SUITE_P(
    Owners, PropertyRefusalTest,
    ::testing::Values(RefusalCase{"NullInstance", Owner::NONE, Call::INSTANCE},
                      RefusalCase{"NullWire", Owner::NONE, Call::WIRE},
                      RefusalCase{"NullPin", Owner::NONE, Call::PIN},
                      RefusalCase{"StrayInstance", Owner::STRAY, Call::INSTANCE},
                      RefusalCase{"StrayWire", Owner::STRAY, Call::WIRE},
                      RefusalCase{"StrayPin", Owner::STRAY, Call::PIN},
                      RefusalCase{"PageAsInstance", Owner::PAGE, Call::INSTANCE},
                      RefusalCase{"PageAsWire", Owner::PAGE, Call::WIRE},
                      RefusalCase{"WireAsInstance", Owner::OTHER_KIND, Call::INSTANCE},
                      RefusalCase{"InstanceAsWire", Owner::OTHER_KIND, Call::WIRE},
                      RefusalCase{"WireAsPinOwner", Owner::OTHER_KIND, Call::PIN},
                      RefusalCase{"OtherModelsInstance", Owner::OTHER_MODEL, Call::INSTANCE},
                      RefusalCase{"OtherModelsWire", Owner::OTHER_MODEL, Call::WIRE},
                      RefusalCase{"OtherModelsPinOwner", Owner::OTHER_MODEL, Call::PIN}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(LDObjectsTest, NullNamesAreIgnoredByTheSetters) {
  LDSchModel model;
  model.addInstance("U1", 0, 0, nullptr);
  // The instance has no page and no page context is set, so the lookup searches the whole model
  // and finds it.
  auto* instance = static_cast<LDInstance*>(model.getObjContext(LD_CONTEXT_INSTANCE, "U1"));
  LBString res("RES");
  instance->setCompName(&res);
  res = "changed";  // the name was copied
  // Null leaves the earlier name in place and does not clear it.
  instance->setCompName(nullptr);
  EXPECT_EQ(instance->getCompName(), "RES");

  LDWire* wire = model.addWire(0, 0, 1, 0, 0, 1, 0, DOMAIN_SCHEMATIC, nullptr);
  wire->setSigName(nullptr);
  // After a null name the wire still counts as unnamed.
  EXPECT_FALSE(wire->hasSigName());
  LBString empty;
  wire->setSigName(&empty);
  // An empty text is a name that was set, unlike null. That is why hasSigName has to be asked; an
  // empty getSigName alone does not tell the two apart.
  EXPECT_TRUE(wire->hasSigName());
  EXPECT_EQ(wire->getSigName(), "");
}

}  // namespace
