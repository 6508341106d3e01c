// ownertable_test.cpp - LAOwnerTable: the first value of a key, whatever the order of lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "translate/laownertable.h"

namespace {

// The answer a table must give: the first value added under each key.
std::map<uint64_t, int> firstOf(const std::vector<uint64_t>& keys) {
  std::map<uint64_t, int> first;
  for (size_t i = 0; i < keys.size(); i++) first.emplace(keys[i], static_cast<int>(i));
  return first;
}

// Keys with repeats: every fifth key is one of the earlier ones, some right after themselves.
std::vector<uint64_t> keysWithRepeats(size_t n) {
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < n; i++) {
    if (i % 5 == 4)
      keys.push_back(keys[i / 2]);
    else if (i % 7 == 6)
      keys.push_back(keys.back());
    else
      keys.push_back(uint64_t(i) * 0x10001 + (uint64_t(1) << 48));
  }
  return keys;
}

enum class Lookups { MadeOrder, Reversed, Shuffled };

class OwnerTableTest : public ::testing::TestWithParam<Lookups> {};

TEST_P(OwnerTableTest, FindsTheFirstValueOfEveryKeyAndNothingElse) {
  const std::vector<uint64_t> keys = keysWithRepeats(3000);
  const std::map<uint64_t, int> first = firstOf(keys);
  LAOwnerTable<int> table;
  for (size_t i = 0; i < keys.size(); i++) table.add(keys[i], static_cast<int>(i));

  std::vector<uint64_t> order = keys;  // each key as often as it was added
  if (GetParam() == Lookups::Reversed) std::reverse(order.begin(), order.end());
  if (GetParam() == Lookups::Shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (uint64_t key : order) {
    const int* found = table.find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, first.at(key)) << key;
    // A key next to a present one is absent, also right after a hit.
    EXPECT_EQ(table.find(key + 1 + (uint64_t(1) << 63)), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, OwnerTableTest,
                         ::testing::Values(Lookups::MadeOrder, Lookups::Reversed,
                                           Lookups::Shuffled));

TEST(OwnerTable, EntriesAddedAfterLookupsAreFoundAndStillLoseToEarlierOnes) {
  LAOwnerTable<int> table;
  EXPECT_EQ(table.find(0), nullptr);  // empty
  table.reserve(4);
  table.add(10, 0);
  table.add(0, 1);  // key 0 is a key like any other
  ASSERT_NE(table.find(10), nullptr);
  EXPECT_EQ(*table.find(0), 1);
  // Far past the room made at the first lookup: the index grows while it is kept up.
  for (int i = 2; i < 2000; i++) table.add(i % 2 == 0 ? uint64_t(i) << 20 : 10, i);
  EXPECT_EQ(*table.find(10), 0);  // the later entries of key 10 never win
  for (int i = 2; i < 2000; i += 2) {
    ASSERT_NE(table.find(uint64_t(i) << 20), nullptr) << i;
    EXPECT_EQ(*table.find(uint64_t(i) << 20), i);
  }
  // In made order the entry after a hit is a repeat of 10: the first one is still the answer.
  EXPECT_EQ(*table.find(uint64_t(2) << 20), 2);
  EXPECT_EQ(*table.find(10), 0);
  EXPECT_EQ(table.find(1), nullptr);
  EXPECT_EQ(table.size(), 2000u);
}

}  // namespace
