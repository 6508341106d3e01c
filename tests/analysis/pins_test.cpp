// The pin rule on pages drawn both ways, and on pages that do not tell.
#include "analysis/pins.h"

#include <gtest/gtest.h>

#include "analysis/pageitems.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using namespace zpbtest;
using zpb::PinRule;

zpb::PageView load(const PageWriter& page) {
  TempDir dir;
  std::string path = dir.write("p.zpb", page.bytes());
  zpb::PageView view;
  captureStderr([&] { view = zpb::loadPageView(path); });
  return view;
}

// A resistor at (300, 500) with pins (0, 50) and (0, -50) relative to it, and wires that end at
// its pins under `drawn`; one component at the origin, whose pins say nothing either way.
PageWriter resistorPage(PinRule drawn) {
  PageWriter page;
  const int x = 300, y = 500;
  if (drawn == PinRule::Relative) {
    page.comp(x, y, "RES", {{0, 50}, {0, -50}});
  } else {
    page.comp(x, y, "RES", {{x, y + 50}, {x, y - 50}});
  }
  page.comp(0, 0, "GND", {{10, 10}});
  page.wire(300, 650, 300, 550).wire(300, 450, 300, 350).wire(10, 10, 50, 10);
  page.prop("PATH", "R1", 0, x, y);
  return page;
}

TEST(PinRule, PicksTheRuleThatMeetsTheWires) {
  for (PinRule drawn : {PinRule::Relative, PinRule::Absolute}) {
    SCOPED_TRACE(zpb::pinRuleName(drawn));
    zpb::PageView view = load(resistorPage(drawn));
    zpb::PinRuleChoice choice = zpb::choosePinRule(view);
    EXPECT_EQ(choice.rule, drawn);
    EXPECT_EQ(choice.placedBy, drawn);
    EXPECT_EQ(choice.pins, 3);
    EXPECT_EQ(drawn == PinRule::Relative ? choice.relativeHits : choice.absoluteHits, 3);
    EXPECT_EQ(drawn == PinRule::Relative ? choice.absoluteHits : choice.relativeHits, 1);
    EXPECT_EQ(choice.reason.rfind(zpb::pinRuleName(drawn), 0), 0u) << choice.reason;

    // Placed where the wires end, either way.
    zpb::PageItems items = zpb::buildItems(view);
    ASSERT_EQ(items.instances.size(), 1u);
    const auto& pins = items.instances[0].pins;
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].place.x, 300);
    EXPECT_EQ(pins[0].place.y, 550);
    EXPECT_EQ(pins[1].place.y, 450);
  }
}

TEST(PinRule, PartsSharingALayoutCountTheirPointsOnce) {
  // Ten resistors with the same relative pins; one wire joins two of them and one stray wire
  // ends at (50, 0), where every resistor's pair would sit if the pairs were page positions.
  PageWriter page;
  for (int i = 0; i < 10; ++i) {
    page.comp(1000 + 300 * i, 1000, "RES", {{-50, 0}, {50, 0}});
    page.prop("PATH", "R" + std::to_string(i), 0, 1000 + 300 * i, 1000);
  }
  page.wire(1050, 1000, 1250, 1000).wire(50, 0, 50, -200);
  zpb::PinRuleChoice choice = zpb::choosePinRule(load(page));
  EXPECT_EQ(choice.rule, PinRule::Relative) << choice.reason;
  EXPECT_EQ(choice.relativeHits, 2);
  EXPECT_EQ(choice.absoluteHits, 1);
}

TEST(PinRule, PinKeysDecideWhenTheWiresDoNot) {
  // No wires; the pin property names its pin by page position while the pairs are offsets.
  PageWriter page;
  page.comp(300, 500, "RES", {{0, 50}, {0, -50}});
  page.prop("PATH", "R1", 0, 300, 500);
  page.prop("PINTYPE", "IN", 256, 300, 500, 300, 550);
  zpb::PinRuleChoice choice = zpb::choosePinRule(load(page));
  EXPECT_EQ(choice.rule, PinRule::Relative);
  EXPECT_EQ(choice.keysRelative, 1);

  PageWriter absolute;
  absolute.comp(300, 500, "RES", {{300, 550}, {300, 450}});
  absolute.prop("PINTYPE", "IN", 256, 300, 500, 0, 50);
  choice = zpb::choosePinRule(load(absolute));
  EXPECT_EQ(choice.rule, PinRule::Absolute);
  EXPECT_EQ(choice.keysAbsolute, 1);
}

TEST(PinRule, EvenEvidenceIsUnknownAndPlacesRelative) {
  struct Case {
    const char* name;
    PageWriter page;
  };
  PageWriter noPins;
  noPins.comp(10, 10, "X").wire(0, 0, 1, 1);
  PageWriter even;  // one pin meets a wire each way
  even.comp(100, 0, "A", {{0, 5}, {200, 5}}).wire(100, 5, 200, 5);
  PageWriter atOrigin;  // a component at the origin cannot tell
  atOrigin.comp(0, 0, "B", {{0, 5}}).wire(0, 5, 0, 50);
  PageWriter sameKey;  // keys equal to the pairs say nothing
  sameKey.comp(300, 500, "RES", {{0, 50}}).prop("PINTYPE", "IN", 256, 300, 500, 0, 50);
  for (const Case& c : {Case{"no pins", noPins}, Case{"even", even}, Case{"origin", atOrigin},
                        Case{"same key", sameKey}}) {
    SCOPED_TRACE(c.name);
    zpb::PinRuleChoice choice = zpb::choosePinRule(load(c.page));
    EXPECT_EQ(choice.rule, PinRule::Unknown);
    EXPECT_EQ(choice.placedBy, PinRule::Relative);
    EXPECT_NE(choice.reason.find("placed relative"), std::string::npos) << choice.reason;
  }
}

TEST(PageItems, InstancesPropertiesAndSignalsFollowTheTranslatorsRules) {
  PageWriter page;
  page.comp(0, 0, "FRAME").prop("COMMENT_BODY", "TRUE", 0, 0, 0);
  page.comp(300, 500, "RES", {{0, 50}, {0, -50}});
  page.prop("PATH", "I1", 0, 300, 500).prop("VALUE", "\"10K\"", 0, 300, 500);
  page.prop("PINTYPE", "IN", 256, 300, 500, 0, 50);
  page.wire(300, 550, 300, 650).prop("SIG_NAME", "VIN", 1, 300, 550, 300, 650);
  page.prop("X", "lost", 0, 1, 1).prop("Y", "lost", 4, 300, 500);
  page.comp(700, 700, "LONE");
  page.dot(300, 550, "VIN");
  zpb::PageView view = load(page);
  zpb::PageItems items = zpb::buildItems(view);
  ASSERT_EQ(items.instances.size(), 2u);
  EXPECT_EQ(items.instances[0].name, "I1");
  EXPECT_EQ(items.instances[1].name, "PAGE_BORDER");
  EXPECT_EQ(items.pageBorder, 1);
  EXPECT_TRUE(items.instances[1].pageBorder);
  const zpb::ItemInstance& r = items.instances[0];
  EXPECT_EQ(r.ref.offset, view.records[2].offset);
  ASSERT_EQ(r.properties.size(), 1u);
  EXPECT_EQ(r.properties[0].value, "10K");
  ASSERT_EQ(r.pins.size(), 2u);
  ASSERT_EQ(r.pins[0].properties.size(), 1u);
  EXPECT_EQ(r.pins[0].properties[0].value, "IN");
  EXPECT_TRUE(r.pins[1].properties.empty());
  ASSERT_EQ(items.wires.size(), 1u);
  EXPECT_TRUE(items.wires[0].hasSignal);
  EXPECT_EQ(items.wires[0].signal, "VIN");
  ASSERT_EQ(items.dots.size(), 1u);
  ASSERT_EQ(items.unnamedComponents.size(), 1u);
  EXPECT_STREQ(view.component(view.records[items.unnamedComponents[0]]).name, "LONE");
  ASSERT_EQ(items.lostProperties.size(), 2u);
  EXPECT_EQ(items.lostProperties[0].key, "300.500");  // reverse file order: Y first
  EXPECT_NE(items.lostProperties[0].reason.find("owner kind 4"), std::string::npos);
  EXPECT_EQ(items.lostProperties[1].key, "1.1");
}

}  // namespace
