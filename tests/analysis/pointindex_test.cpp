// The flat indexes of points and texts: first value kept, missing keys, growth past the room
// made, batches answering as single calls.
#include "analysis/pointindex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The batched entries give what one call at a time gives, in order, also when the index has to
// grow in the middle of a batch of insertions.
TEST(PointIndex, BatchesAnswerAsSingleCalls) {
  zpb::PointIndex batched(2), single(2);
  const std::size_t n = 1000;
  auto keyOf = [](std::size_t i) { return zpb::pointKey(static_cast<int>(i % 300), -3); };
  zpb::emplaceEach(batched, n, keyOf, [](std::size_t i) { return i; });
  for (std::size_t i = 0; i < n; ++i) single.emplace(keyOf(i), i);
  EXPECT_EQ(batched.size(), 300u);
  std::size_t seen = 0;
  zpb::findEach(
      batched, n + 10, [&](std::size_t i) { return i < n ? keyOf(i) : zpb::pointKey(-1, int(i)); },
      [&](std::size_t i, const std::size_t* found) {
        EXPECT_EQ(i, seen++);
        const std::size_t* expected = single.find(i < n ? keyOf(i) : zpb::pointKey(-1, int(i)));
        ASSERT_EQ(found == nullptr, expected == nullptr) << i;
        if (found != nullptr) {
          EXPECT_EQ(*found, *expected) << i;  // the first value: i % 300
        }
      });
  EXPECT_EQ(seen, n + 10);
}

// Texts are keys by their bytes, wherever they are stored; the first value stays.
TEST(TextIndex, KeysByContentAndGrows) {
  zpb::TextIndex index(1);
  std::vector<std::string> names, copies;
  for (int i = 0; i < 500; ++i) names.push_back("@design.top:ins" + std::to_string(i));
  copies = names;  // other storage, the same bytes
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(index.emplace(names[i], i).second);
  for (std::size_t i = 0; i < copies.size(); ++i) {
    auto [value, inserted] = index.emplace(copies[i], 9999);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(*value, i);
    ASSERT_NE(index.find(copies[i]), nullptr);
  }
  EXPECT_EQ(index.find("@design.top:ins500"), nullptr);
  EXPECT_EQ(index.find(""), nullptr);
  EXPECT_TRUE(index.emplace("", 7).second);  // the empty text is a key like any other
  EXPECT_EQ(*index.find(std::string_view()), 7u);
}

}  // namespace
