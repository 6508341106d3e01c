// lbcontainers_test.cpp - LBListOb order, cursor and ownership; LBHashTableStr.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/lbhashtable.h"
#include "base/lblist.h"
#include "base/lbstring.h"

namespace {

// An element whose destruction is counted, so ownership is observable.
class Counted : public LBObject {
 public:
  // The counter is borrowed and must outlive the element, because the destructor writes to it.
  Counted(int* deaths, int id) : deaths_(deaths), id_(id) {}
  ~Counted() override { ++*deaths_; }
  int id() const { return id_; }

 private:
  int* deaths_;
  int id_;
};

// The cast is unchecked, so pass only a Counted that is not null; a walk that ends too early would
// crash here.
int idOf(LBObject* object) { return static_cast<Counted*>(object)->id(); }

class LBListObTest : public ::testing::Test {
 protected:
  // Fills list with elements 0..n-1.
  void fill(LBListOb& list, int n) {
    // The elements are on the heap. An owning list frees them itself; with a non-owning list the
    // test has to call removeAll(true).
    for (int i = 0; i < n; ++i) list.add(new Counted(&deaths_, i));
  }
  std::vector<int> walk(LBListOb& list) {
    std::vector<int> ids;
    // Rewinding first makes the result independent of earlier getNext calls. The walk leaves the
    // cursor at the end.
    list.initPosition(nullptr);
    while (LBObject* o = list.getNext(nullptr)) ids.push_back(idOf(o));
    return ids;
  }
  // Being a fixture member, it outlives the lists local to a test body, and it starts at 0 for
  // each test.
  int deaths_ = 0;
};

TEST_F(LBListObTest, WalksInInsertionOrderAndRewinds) {
  LBListOb list(true, false, false);
  EXPECT_EQ(list.getNext(), nullptr);  // empty list: at the end at once
  fill(list, 4);
  list.add(nullptr);  // ignored
  // Four elements, as the null was not counted either.
  EXPECT_EQ(list.getCount(), 4);
  EXPECT_EQ(walk(list), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(list.getNext(), nullptr);  // stays at the end
  EXPECT_EQ(walk(list), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(idOf(list.getAt(2)), 2);
  // With four elements the valid indexes are 0 to 3; one step outside on either side gives null
  // instead of an element.
  EXPECT_EQ(list.getAt(4), nullptr);
  EXPECT_EQ(list.getAt(-1), nullptr);
}

TEST_F(LBListObTest, RestartMidWalkAndAppendDuringWalk) {
  LBListOb list(true);
  fill(list, 3);
  list.initPosition();
  EXPECT_EQ(idOf(list.getNext()), 0);
  EXPECT_EQ(idOf(list.getNext()), 1);
  list.initPosition();  // rewinds from the middle
  EXPECT_EQ(idOf(list.getNext()), 0);
  // Added while the cursor stands between 0 and 1. The walk must go on with 1 and 2 and then find
  // 9, so the end may not be fixed when the walk starts.
  list.add(new Counted(&deaths_, 9));
  EXPECT_EQ(idOf(list.getNext()), 1);
  EXPECT_EQ(idOf(list.getNext()), 2);
  EXPECT_EQ(idOf(list.getNext()), 9);  // appended during the walk, still reached
  EXPECT_EQ(list.getNext(), nullptr);
}

TEST_F(LBListObTest, NonNullPositionUsesTheOwnCursor) {
  LBListOb list(true);
  fill(list, 2);
  int other = 0;
  // Moves past element 0, so that the 0 read below shows that initPosition with a non-null
  // argument rewinds too.
  list.getNext();
  list.initPosition(&other);
  EXPECT_EQ(idOf(list.getNext(&other)), 0);
}

TEST_F(LBListObTest, OwningListDeletesItsElements) {
  {
    // The first argument decides ownership: true here, and the five elements die when the block
    // closes.
    LBListOb list(true, false, false);
    fill(list, 5);
  }
  EXPECT_EQ(deaths_, 5);
}

TEST_F(LBListObTest, NonOwningListLeavesThemAlone) {
  // These live on the stack, so a list that deleted them would corrupt memory. The count is read
  // while both are still alive; their own destructors run after it.
  Counted a(&deaths_, 0);
  Counted b(&deaths_, 1);
  {
    LBListOb list(false, false, false);
    list.add(&a);
    list.add(&b);
    // Deleting through the base pointer is defined only because LBObject's destructor is virtual.
    delete static_cast<LBObject*>(new LBListOb());  // deletion through the virtual destructor
  }
  EXPECT_EQ(deaths_, 0);
}

TEST_F(LBListObTest, RemoveAll) {
  LBListOb list(false);
  fill(list, 3);
  // Moves the cursor off the start, so that removeAll has something to rewind.
  list.getNext();
  // The argument true deletes the elements although this list was made as non-owning.
  list.removeAll(true);
  EXPECT_EQ(deaths_, 3);
  EXPECT_EQ(list.getCount(), 0);
  EXPECT_EQ(list.getNext(), nullptr);
  fill(list, 1);
  EXPECT_EQ(walk(list), (std::vector<int>{0}));  // cursor rewound by removeAll
  // The list would not free the element added last, so without this call it would leak.
  list.removeAll(true);
}

class LBHashTableStrTest : public ::testing::Test {
 protected:
  // Inserts under a key string that dies right after the call, as the translator does.
  bool insert(LBHashTableStr& table, const char* key, LBObject* value) {
    // The key object is gone when this returns, so a table that kept the pointer instead of the
    // text would fail the later lookups.
    LBString k(key);
    return table.insertKey(&k, value);
  }
  // The result tells whether the key exists; value is written only when it does.
  bool find(const LBHashTableStr& table, const char* key, LBObject*& value) {
    LBString k(key);
    return table.getKey(&k, value);
  }
  int deaths_ = 0;
};

TEST_F(LBHashTableStrTest, KeepsTheKeyTextAfterTheKeyDies) {
  LBHashTableStr table(false, true, false, 1000);
  Counted v(&deaths_, 7);
  {
    // On the heap, so the key's memory is really freed at the end of the block, before the
    // lookups.
    auto key = std::make_unique<LBString>();
    key->format("%d.%d", 10, -20);
    EXPECT_TRUE(table.insertKey(key.get(), &v));
    key->format("%d.%d", 99, 99);  // changing the key after insertion changes nothing
  }
  LBObject* found = nullptr;
  EXPECT_TRUE(find(table, "10.-20", found));
  EXPECT_EQ(found, &v);
  // If the table shared the key's buffer, the second format would have turned the entry into
  // 99.99.
  EXPECT_FALSE(find(table, "99.99", found));
  EXPECT_EQ(table.getCount(), 1);
}

TEST_F(LBHashTableStrTest, MissingKeyLeavesValueUntouched) {
  LBHashTableStr table(false, true, false, 10);
  Counted v(&deaths_, 1);
  insert(table, "1.2", &v);
  // A made-up address that is only compared, never followed: if it is still there afterwards, no
  // failed lookup wrote to value.
  LBObject* sentinel = reinterpret_cast<LBObject*>(0x1234);
  LBObject* value = sentinel;
  // The stored key 1.2 is a prefix of 1.20, so this fails only if whole texts are compared.
  EXPECT_FALSE(find(table, "1.20", value));
  EXPECT_FALSE(find(table, "", value));
  EXPECT_FALSE(table.getKey(nullptr, value));
  EXPECT_EQ(value, sentinel);
}

TEST_F(LBHashTableStrTest, KeysAreCaseAndByteExact) {
  LBHashTableStr table(true, true, false, 10);
  // The two keys differ only in case and must become two entries, each with its own value.
  EXPECT_TRUE(insert(table, "Net", new LBString("upper")));
  EXPECT_TRUE(insert(table, "net", new LBString("lower")));
  LBObject* value = nullptr;
  ASSERT_TRUE(find(table, "net", value));
  EXPECT_STREQ(*static_cast<LBString*>(value), "lower");
  EXPECT_EQ(table.getCount(), 2);
}

TEST_F(LBHashTableStrTest, NullValueIsStoredAndFound) {
  LBHashTableStr table(true, true, false, 10);
  EXPECT_TRUE(insert(table, "w", nullptr));
  // Starts as a non-null marker, so that the null seen below must have been written by the lookup.
  // With null values allowed, only the returned bool tells a stored null from a missing key.
  LBObject* value = reinterpret_cast<LBObject*>(0x1234);
  EXPECT_TRUE(find(table, "w", value));
  EXPECT_EQ(value, nullptr);
}

TEST_F(LBHashTableStrTest, RepeatedKeyKeepsTheFirstValue) {
  // Declared before the table so that they are destroyed after it.
  Counted first(&deaths_, 1);
  Counted second(&deaths_, 2);
  LBHashTableStr table(false, true, false, 10);
  EXPECT_TRUE(insert(table, "k", &first));
  EXPECT_FALSE(insert(table, "k", &second));
  LBObject* value = nullptr;
  ASSERT_TRUE(find(table, "k", value));
  EXPECT_EQ(value, &first);
  EXPECT_EQ(table.getCount(), 1);
  EXPECT_EQ(deaths_, 0);  // a non-owning table deletes nothing, refused or not
}

TEST_F(LBHashTableStrTest, OwningTableDeletesStoredAndRefusedValues) {
  {
    LBHashTableStr table(true, true, false, 2);
    EXPECT_TRUE(insert(table, "a", new Counted(&deaths_, 1)));
    EXPECT_TRUE(insert(table, "b", new Counted(&deaths_, 2)));
    // An owning table takes over the value even when it refuses the key, so the caller must not
    // use or delete the object afterwards.
    EXPECT_FALSE(insert(table, "a", new Counted(&deaths_, 3)));
    EXPECT_EQ(deaths_, 1);  // the refused value, at once
    LBObject* value = nullptr;
    ASSERT_TRUE(find(table, "a", value));
    EXPECT_EQ(idOf(value), 1);
    // A null key is refused in the same way, and the value dies at once: the second death.
    EXPECT_FALSE(table.insertKey(nullptr, new Counted(&deaths_, 4)));
    EXPECT_EQ(deaths_, 2);
  }
  // The refused values 3 and 4 died earlier; the stored 1 and 2 die with the table, which makes
  // four.
  EXPECT_EQ(deaths_, 4);
}

TEST_F(LBHashTableStrTest, HundredThousandKeysPastTheCapacity) {
  const int count = 100000;
  std::mt19937 rnd(301);
  std::uniform_int_distribution<int> coord(-32768, 32767);
  std::vector<std::string> keys;
  // Room for 1000 is asked for and a hundred times as many keys go in, so the entries must survive
  // growth.
  LBHashTableStr table(true, true, false, 1000);
  LBString key;
  for (int i = 0; i < count; ++i) {
    // The same LBString is formatted anew in each round, so the table must keep its own copy of
    // every key.
    key.format("%d.%d.%d", coord(rnd), coord(rnd), i);  // i keeps every key distinct
    keys.push_back(key.str());
    ASSERT_TRUE(table.insertKey(&key, new LBString(key)));
  }
  EXPECT_EQ(table.getCount(), count);
  for (const std::string& k : keys) {
    LBObject* value = nullptr;
    ASSERT_TRUE(find(table, k.c_str(), value)) << k;
    ASSERT_STREQ(*static_cast<LBString*>(value), k.c_str());
  }
  LBObject* value = nullptr;
  // The last part of each inserted key is i, which is never negative, so this key cannot have been
  // drawn by chance.
  EXPECT_FALSE(find(table, "0.0.-1", value));
}

}  // namespace
