// The flat index of points: first value kept, missing keys, growth past the room made.
#include "analysis/pointindex.h"

#include <gtest/gtest.h>

namespace {

TEST(PointIndex, KeepsTheFirstValueAndGrowsPastItsRoom) {
  zpb::PointIndex index(2);  // far fewer than go in: the index grows several times
  const int n = 5000;
  for (int i = 0; i < n; ++i) {
    auto [value, inserted] = index.emplace(zpb::pointKey(i, -i), static_cast<std::size_t>(i));
    EXPECT_TRUE(inserted);
    EXPECT_EQ(*value, static_cast<std::size_t>(i));
  }
  auto [again, inserted] = index.emplace(zpb::pointKey(7, -7), 99);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(*again, 7u);
  *again = 70;  // the stored number can be changed in place
  EXPECT_EQ(index.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::size_t* found = index.find(zpb::pointKey(i, -i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(*found, i == 7 ? 70u : static_cast<std::size_t>(i));
  }
  // Keys that share one coordinate, or swap them, are other keys.
  EXPECT_EQ(index.find(zpb::pointKey(1, 1)), nullptr);
  EXPECT_EQ(index.find(zpb::pointKey(-1, 1)), nullptr);
  EXPECT_EQ(index.find(zpb::pointKey(0, 1)), nullptr);
  // A key looked up in vain and then inserted is found: the last answer does not outlive it.
  index.emplace(zpb::pointKey(0, 1), 5);
  ASSERT_NE(index.find(zpb::pointKey(0, 1)), nullptr);
  EXPECT_EQ(*index.find(zpb::pointKey(0, 1)), 5u);
}

}  // namespace
