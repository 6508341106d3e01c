// lbkeyedhash_test.cpp - tables over page data against key sets crafted for the hashes they
// used to have: every key is found, and no probe run or bucket grows long.
//
// The bounds are far above what chance gives (linear probing at most half full: a longest run
// of about 10 for these sizes; buckets of a std::unordered_map: about 8) and far below the
// crafted sets' sizes, which the old hashes put all into one bucket.
#include "base/lbkeyedhash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/lbhashtable.h"
#include "base/lbstring.h"
#include "support/collisions.h"

namespace {

constexpr int kLongestProbe = 40;
constexpr size_t kLargestBucket = 16;

// Records the order in which values die.
class Tagged : public LBObject {
 public:
  Tagged(std::vector<int>* deaths, int id) : deaths_(deaths), id_(id) {}
  ~Tagged() override { deaths_->push_back(id_); }

 private:
  std::vector<int>* deaths_;
  int id_;
};

TEST(KeyedHash, TheCraftedSetsCollideUnderTheOldHashes) {
  // The test's own precondition: the sets really are what the old tables could not take.
  const std::vector<std::string> texts = zpbtest::stdHashCollidingTexts(4096, 240);
  if (texts.empty()) GTEST_SKIP() << "this standard library's std::hash is not the one inverted";
  std::unordered_map<std::string_view, int> old;
  for (const std::string& t : texts) old.emplace(t, 0);
  EXPECT_EQ(old.size(), texts.size());
  EXPECT_EQ(old.bucket_size(old.bucket(texts[0])), texts.size());

  const auto positions = zpbtest::identityCollidingPositions(5000);
  std::unordered_map<uint32_t, int> index;
  index.reserve(positions.size());
  for (const auto& [x, y] : positions) index.emplace(zpbtest::oldPositionKey(x, y), 0);
  EXPECT_EQ(index.size(), positions.size());
  EXPECT_EQ(index.bucket_size(
                index.bucket(zpbtest::oldPositionKey(positions[0].first, positions[0].second))),
            positions.size());
}

TEST(KeyedHash, ValueHashIsTheHashOfTheValuesBytes) {
  for (uint64_t v : {uint64_t{0}, uint64_t{1}, uint64_t{0x0123456789abcdef}, ~uint64_t{0}}) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; i++) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    EXPECT_EQ(LBKeyedTextHash::ofValue(v), LBKeyedTextHash::ofBytes(bytes, 8));
  }
  EXPECT_NE(LBKeyedTextHash::ofBytes("a", 1), LBKeyedTextHash::ofBytes("b", 1));
  EXPECT_NE(LBKeyedTextHash::ofBytes("", 0), LBKeyedTextHash::ofBytes("\0", 1));
}

TEST(KeyedHash, NameIndexSpreadsTextsSharingOneStdHash) {
  const std::vector<std::string> texts = zpbtest::stdHashCollidingTexts(4096, 240);
  if (texts.empty()) GTEST_SKIP() << "this standard library's std::hash is not the one inverted";
  std::unordered_map<std::string_view, int, LBKeyedTextHash> index;
  for (size_t i = 0; i < texts.size(); i++) index[texts[i]] = static_cast<int>(i);
  ASSERT_EQ(index.size(), texts.size());
  size_t largest = 0;
  for (size_t b = 0; b < index.bucket_count(); b++)
    largest = std::max(largest, index.bucket_size(b));
  EXPECT_LE(largest, kLargestBucket);
  for (size_t i = 0; i < texts.size(); i++) EXPECT_EQ(index.at(texts[i]), static_cast<int>(i));
}

TEST(KeyedHash, PositionIndexSpreadsPositionsSharingOneIdentityBucket) {
  const auto positions = zpbtest::identityCollidingPositions(30000);
  std::vector<int> values(positions.size());
  LBKeyIndex<int> index;
  index.reset(positions.size());
  for (size_t i = 0; i < positions.size(); i++)
    index.insert(zpbtest::oldPositionKey(positions[i].first, positions[i].second), &values[i]);
  int later = 0;
  index.insert(zpbtest::oldPositionKey(positions[5].first, positions[5].second), &later);
  EXPECT_LE(index.longestProbe(), static_cast<size_t>(kLongestProbe));
  for (size_t i = 0; i < positions.size(); i++)
    ASSERT_EQ(index.find(zpbtest::oldPositionKey(positions[i].first, positions[i].second)),
              &values[i]);  // the first value given for a key stays
  EXPECT_EQ(index.find(zpbtest::oldPositionKey(1, 1)), nullptr);
}

TEST(KeyedHash, PositionIndexGrowsPastItsRoom) {
  LBKeyIndex<int> index;
  std::vector<int> values(5000);
  index.reset(10);
  for (uint32_t k = 0; k < values.size(); k++) index.insert(k << 16, &values[k]);
  for (uint32_t k = 0; k < values.size(); k++) ASSERT_EQ(index.find(k << 16), &values[k]);
  EXPECT_EQ(LBKeyIndex<int>().find(0), nullptr);  // never reset: empty
}

TEST(KeyedHash, ValueMapKeepsTheFirstValueOfCraftedPositionsAndGrows) {
  // Positions packed as the translator packs them, from a set that shared one bucket of the
  // old identity-hashed index, into a map given room for a few only.
  const auto positions = zpbtest::identityCollidingPositions(30000);
  auto key = [](const std::pair<int, int>& p) {
    return uint64_t{static_cast<uint16_t>(p.first)} << 16 | static_cast<uint16_t>(p.second);
  };
  LBValueMap<size_t> map(10);
  for (size_t i = 0; i < positions.size(); i++) ASSERT_TRUE(map.insert(key(positions[i]), i));
  EXPECT_FALSE(map.insert(key(positions[5]), 99));
  EXPECT_EQ(map.size(), positions.size());
  EXPECT_LE(map.longestProbe(), static_cast<size_t>(kLongestProbe));
  for (size_t i = 0; i < positions.size(); i++) {
    const size_t* found = map.find(key(positions[i]));
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(*found, i);  // the first value given for a key stays
  }
  EXPECT_EQ(map.find(uint64_t{1} << 40), nullptr);
  EXPECT_EQ(LBValueMap<int>().find(0), nullptr);
  // Zero is a key like any other, and a stored null pointer is found as stored.
  LBValueMap<int*> pointers;
  EXPECT_TRUE(pointers.insert(0, nullptr));
  ASSERT_NE(pointers.find(0), nullptr);
  EXPECT_EQ(*pointers.find(0), nullptr);
}

struct NamedThing {
  std::string name;
};
struct NameOfThing {
  std::string_view operator()(const NamedThing* t) const { return t->name; }
};

TEST(KeyedHash, NameIndexTakesTheLastOfANameAmongTextsSharingOneStdHash) {
  std::vector<std::string> texts = zpbtest::stdHashCollidingTexts(4096, 240);
  if (texts.empty()) GTEST_SKIP() << "this standard library's std::hash is not the one inverted";
  texts.push_back("");  // the empty name is a name too
  std::vector<NamedThing> things(texts.size()), later(texts.size());
  LBNameIndex<NamedThing, NameOfThing> index;
  for (size_t i = 0; i < texts.size(); i++) {
    things[i].name = texts[i];
    later[i].name = texts[i];
    index.assign(&things[i]);
  }
  for (size_t i = 0; i < texts.size(); i += 2) index.assign(&later[i]);
  EXPECT_EQ(index.size(), texts.size());
  for (size_t i = 0; i < texts.size(); i++)
    ASSERT_EQ(index.find(texts[i]), i % 2 == 0 ? &later[i] : &things[i]) << i;
  EXPECT_EQ(index.find(texts[0] + "x"), nullptr);
  EXPECT_EQ(index.find(texts[0].substr(0, texts[0].size() - 1)), nullptr);
  EXPECT_EQ((LBNameIndex<NamedThing, NameOfThing>().find("a")), nullptr);
}

class HashTableCraftedKeys : public ::testing::Test {
 protected:
  static bool insert(LBHashTableStr& table, const std::string& key, LBObject* value) {
    LBString k(key.c_str());
    return table.insertKey(&k, value);
  }
  static LBObject* find(const LBHashTableStr& table, const std::string& key) {
    LBString k(key.c_str());
    LBObject* value = nullptr;
    return table.getKey(&k, value) ? value : reinterpret_cast<LBObject*>(-1);
  }
};

TEST_F(HashTableCraftedKeys, TextsSharingOneStdHash) {
  const std::vector<std::string> texts = zpbtest::stdHashCollidingTexts(4096, 240);
  if (texts.empty()) GTEST_SKIP() << "this standard library's std::hash is not the one inverted";
  LBHashTableStr table(true, true, false, 1000);
  for (const std::string& t : texts) ASSERT_TRUE(insert(table, t, new LBString(t.c_str())));
  EXPECT_EQ(table.getCount(), static_cast<int>(texts.size()));
  EXPECT_LE(table.longestProbe(), kLongestProbe);
  for (const std::string& t : texts) ASSERT_EQ(static_cast<LBString*>(find(table, t))->str(), t);
}

TEST_F(HashTableCraftedKeys, WireKeysSharingOneBucketOfTheOldMap) {
  const auto wires = zpbtest::stdHashCollidingWireKeys(3000);
  LBHashTableStr table(false, true, false, 1000);
  std::vector<LBString> values(wires.size());
  std::vector<std::string> keys;
  for (const auto& w : wires) {
    keys.push_back(std::to_string(w[0]) + "." + std::to_string(w[1]) + "." + std::to_string(w[2]) +
                   "." + std::to_string(w[3]));
    ASSERT_TRUE(insert(table, keys.back(), &values[keys.size() - 1]));
  }
  EXPECT_LE(table.longestProbe(), kLongestProbe);
  for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(find(table, keys[i]), &values[i]);
}

TEST_F(HashTableCraftedKeys, OwnedValuesDieInInsertionOrderLongKeysIncluded) {
  std::vector<int> deaths;
  const std::string longKey(100000, 'k');  // longer than a block of entries
  {
    LBHashTableStr table(true, true, false, 4);
    for (int i = 0; i < 3000; i++) {
      const std::string key = i == 1500 ? longKey : "key" + std::to_string(i);
      ASSERT_TRUE(insert(table, key, new Tagged(&deaths, i)));
    }
    EXPECT_FALSE(insert(table, longKey, new Tagged(&deaths, -1)));  // refused, dies at once
    ASSERT_EQ(deaths, std::vector<int>{-1});
    deaths.clear();
    EXPECT_NE(find(table, longKey), reinterpret_cast<LBObject*>(-1));
    EXPECT_EQ(find(table, std::string(99999, 'k')), reinterpret_cast<LBObject*>(-1));
  }
  ASSERT_EQ(deaths.size(), 3000u);
  for (int i = 0; i < 3000; i++) ASSERT_EQ(deaths[i], i);
}

}  // namespace
