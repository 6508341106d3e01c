// nets_test.cpp - the connectivity rules, one small drawing per rule.
#include "analysis/nets.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zpb {
namespace {

// Checks how computeNets groups wires, pins and dots into nets. Each test fills a NetInput by
// hand, runs computeNets once and reads the NetResult. The wireNet and pinNet vectors run parallel
// to the input vectors and hold net numbers that start at 1, so net 1 is found at nets[0]. Offsets
// serve as the identity of a record, and a warning is recognised by the offset it carries.
NetWire wire(int64_t offset, int x1, int y1, int x2, int y2, std::string signal = "") {
  return NetWire{offset, {x1, y1}, {x2, y2}, std::move(signal)};
}
// The key is the same for every pin, so tests tell pins apart by instance and offset, and warning
// texts read "pin 0.0 of ...". With supply left empty the pin brings no net name of its own.
NetPin pin(int64_t offset, std::string instance, int x, int y, std::string supply = "") {
  NetPin p;
  p.instanceOffset = offset;
  p.instance = std::move(instance);
  p.key = "0.0";
  p.at = {x, y};
  p.supplyNet = std::move(supply);
  return p;
}

// Order and repeats are kept, so comparing with a one-element list also proves that no second
// warning was raised.
std::vector<std::string> kinds(const NetResult& r) {
  std::vector<std::string> out;
  for (const NetWarning& w : r.warnings) out.push_back(w.kind);
  return out;
}

TEST(Nets, EndsThatMeetJoinAndCrossingWiresDoNot) {
  NetInput in;
  // The third wire passes through (50,0), the middle of both wires concerned; with no end and no
  // dot there it stays net 2.
  in.wires = {wire(10, 0, 0, 100, 0), wire(20, 100, 0, 100, 100),  // an L: ends meet
              wire(30, 50, -50, 50, 50)};                          // crosses the first one
  NetResult r = computeNets(in);
  ASSERT_EQ(r.nets.size(), 2u);
  EXPECT_EQ(r.wireNet, (std::vector<int>{1, 1, 2}));
  EXPECT_TRUE(r.splits[0].empty());
  EXPECT_TRUE(r.junctions.empty());     // two ends meeting need no mark
  EXPECT_TRUE(r.nets[0].name.empty());  // an unnamed net
  EXPECT_TRUE(r.warnings.empty());
}

TEST(Nets, DotOnTheMiddleOfWiresJoinsAndSplitsThem) {
  NetInput in;
  // The same crossing as in the test before, now with a dot at (50,0): the dot alone turns two
  // nets into one.
  in.wires = {wire(10, 0, 0, 100, 0), wire(20, 50, -50, 50, 50)};
  in.dots = {{40, {50, 0}}};
  NetResult r = computeNets(in);
  ASSERT_EQ(r.nets.size(), 1u);
  EXPECT_EQ(r.splits[0], (std::vector<NetPoint>{{50, 0}}));
  EXPECT_EQ(r.splits[1], (std::vector<NetPoint>{{50, 0}}));
  EXPECT_EQ(r.junctions, (std::vector<NetPoint>{{50, 0}}));
}

TEST(Nets, TJointJoinsAndIsMarked) {
  NetInput in;
  // The second wire touches the first with its end a and the third with its end b, so a T-joint
  // must be found from either end.
  in.wires = {wire(10, 0, 0, 300, 0), wire(20, 100, 0, 100, 80), wire(30, 200, 80, 200, 0)};
  NetResult r = computeNets(in);
  ASSERT_EQ(r.nets.size(), 1u);
  EXPECT_EQ(r.splits[0], (std::vector<NetPoint>{{100, 0}, {200, 0}}));  // ordered from end a
  EXPECT_EQ(r.junctions, (std::vector<NetPoint>{{100, 0}, {200, 0}}));
}

TEST(Nets, SlantedWiresUseExactGeometry) {
  NetInput in;
  // At x = 30 the slant is at y = 30 * 30 / 90 = 10 exactly; at x = 31 it is at 10.33, so rounding
  // to whole units would wrongly join the third wire.
  in.wires = {wire(10, 0, 0, 90, 30), wire(20, 30, 10, 30, 50),  // (30,10) lies on the slant
              wire(30, 31, 10, 31, 50)};                         // (31,10) does not
  NetResult r = computeNets(in);
  EXPECT_EQ(r.wireNet, (std::vector<int>{1, 1, 2}));
}

TEST(Nets, PinsJoinWireEndsAndOtherPins) {
  NetInput in;
  in.wires = {wire(10, 0, 0, 100, 0, "VIN")};
  in.pins = {pin(50, "I1", 100, 0), pin(60, "I2", 0, 0), pin(70, "I3", 500, 500),
             pin(80, "I4", 500, 500), pin(90, "I5", 700, 0)};
  NetResult r = computeNets(in);
  EXPECT_EQ(r.pinNet[0], 1);
  EXPECT_EQ(r.pinNet[1], 1);
  EXPECT_EQ(r.pinNet[2], r.pinNet[3]);  // two pins touching each other
  EXPECT_NE(r.pinNet[2], 1);
  EXPECT_EQ(r.nets[0].name, "VIN");
  EXPECT_EQ(r.nets[0].pins, (std::vector<size_t>{0, 1}));
  // The lone pin is a net of its own and is warned about, once.
  EXPECT_EQ(kinds(r), (std::vector<std::string>{"unconnected-pin"}));
  // A pin's warning carries the offset of its instance, here 90 for I5.
  EXPECT_EQ(r.warnings[0].offset, 90);
  EXPECT_EQ(r.warnings[0].text, "pin 0.0 of I5 meets no wire");
}

TEST(Nets, PinOnAWiresMiddleIsNotJoined) {
  NetInput in;
  in.wires = {wire(10, 0, 0, 100, 0)};
  in.pins = {pin(50, "I1", 50, 0)};
  NetResult r = computeNets(in);
  EXPECT_NE(r.pinNet[0], r.wireNet[0]);
  // Unlike a wire's end, a pin on the middle of a wire does not join it. The one warning replaces
  // the unconnected-pin one rather than adding to it.
  EXPECT_EQ(kinds(r), (std::vector<std::string>{"pin-on-wire"}));
  EXPECT_TRUE(r.splits[0].empty());
}

TEST(Nets, TwoNamesOnOneNetAreWarnedAndTheFirstKept) {
  NetInput in;
  in.wires = {wire(10, 0, 0, 100, 0, "A"), wire(20, 100, 0, 200, 0, "B"),
              wire(30, 200, 0, 300, 0, "A")};
  NetResult r = computeNets(in);
  ASSERT_EQ(r.nets.size(), 1u);
  EXPECT_EQ(r.nets[0].name, "A");
  // Each name is listed once, in the order first met: A sits on the first and third wires but
  // gives one entry, and the net one warning.
  EXPECT_EQ(r.nets[0].names, (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(kinds(r), (std::vector<std::string>{"two-names"}));
  EXPECT_EQ(r.warnings[0].offset, 10);
  EXPECT_EQ(r.warnings[0].text, "net A also carries the name B");
}

TEST(Nets, ANameConnectsApartWiresAndSupplyParts) {
  NetInput in;
  in.wires = {wire(10, 0, 0, 100, 0, "GND"), wire(20, 500, 500, 600, 500),
              wire(30, 900, 900, 950, 900)};
  in.pins = {pin(40, "I8", 600, 500, "GND"), pin(50, "I9", 950, 900, "VCC")};
  NetResult r = computeNets(in);
  ASSERT_EQ(r.nets.size(), 2u);
  // The first two wires share no point. The second gets the name GND from the supply pin at its
  // end (600,500), and the equal name makes both net 1.
  EXPECT_EQ(r.wireNet, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(r.nets[0].name, "GND");
  EXPECT_EQ(r.nets[1].name, "VCC");
  EXPECT_TRUE(r.warnings.empty());
}

TEST(Nets, ThreeEndsMeetingAreMarkedAndLoneDotsWarned) {
  NetInput in;
  in.wires = {wire(10, 0, 0, 50, 0), wire(20, 50, 0, 100, 0), wire(30, 50, 0, 50, 50)};
  in.dots = {{40, {900, 900}}};
  NetResult r = computeNets(in);
  EXPECT_EQ(r.nets.size(), 1u);
  // Three ends at (50,0) are marked without a dot. The search leaves open whether the lone dot's
  // point is listed too.
  EXPECT_TRUE(std::find(r.junctions.begin(), r.junctions.end(), NetPoint{50, 0}) !=
              r.junctions.end());
  EXPECT_EQ(kinds(r), (std::vector<std::string>{"dot-on-nothing"}));
}

TEST(Nets, PointsSharedByPinsDotsAndWiresOfNoLength) {
  NetInput in;
  // A wire of no length on a pin; a wire end meeting two pins (three at one point); a dot on
  // two pins and no wire.
  in.wires = {wire(10, 0, 0, 0, 0), wire(20, 100, 0, 200, 0)};
  in.pins = {pin(50, "I1", 0, 0),     pin(60, "I2", 200, 0),   pin(70, "I3", 200, 0),
             pin(80, "I4", 300, 300), pin(90, "I5", 300, 300), pin(95, "I6", 400, 400)};
  in.dots = {{40, {300, 300}}};
  NetResult r = computeNets(in);
  EXPECT_EQ(r.pinNet[0], r.wireNet[0]);
  EXPECT_EQ(r.pinNet[1], r.wireNet[1]);
  EXPECT_EQ(r.pinNet[2], r.wireNet[1]);
  EXPECT_EQ(r.pinNet[3], r.pinNet[4]);
  EXPECT_NE(r.pinNet[3], r.wireNet[1]);
  // The four nets are the zero-length wire with I1, the second wire with I2 and I3, the touching
  // pins I4 and I5, and I6 alone.
  EXPECT_EQ(r.nets.size(), 4u);
  EXPECT_EQ(r.nets[0].wires, (std::vector<size_t>{0}));
  EXPECT_EQ(r.nets[1].pins, (std::vector<size_t>{1, 2}));
  // (200,0) is marked for one wire end plus two pins, (300,300) for its dot. The point (0,0) is
  // not, although both ends of the zero-length wire and a pin lie there.
  EXPECT_EQ(r.junctions, (std::vector<NetPoint>{{200, 0}, {300, 300}}));
  EXPECT_EQ(kinds(r), (std::vector<std::string>{"unconnected-pin"}));
  EXPECT_EQ(r.warnings[0].offset, 95);
}

}  // namespace
}  // namespace zpb
