// Zones and keymaps: alignment, first fit across blocks, growth sizes, zero fill.
#include "reader/zone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "reader/keymap.h"

namespace {

unsigned char* dataOf(zone_s* block) { return reinterpret_cast<unsigned char*>(block + 1); }

size_t room(zone_s* block) {
  return static_cast<size_t>(dataOf(block) + block->capacity - block->freeptr);
}

bool inside(zone_s* block, unsigned char* p) {
  return p >= dataOf(block) && p < dataOf(block) + block->capacity;
}

int blockCount(zone_s* zone) {
  int n = 0;
  for (zone_s* b = zone; b != nullptr; b = b->nextblock) n++;
  return n;
}

class ZoneTest : public ::testing::Test {
 protected:
  void TearDown() override { zonedestroy(zone); }
  zone_s* zone = zonecreate();
};

TEST_F(ZoneTest, NewZoneHoldsItsSizeListsAtTheStart) {
  EXPECT_EQ(zone->capacity, static_cast<size_t>(ZONE_BLOCKSIZE));
  EXPECT_EQ(zone->nextblock, nullptr);
  ASSERT_NE(zone->sizelists, nullptr);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(zone->sizelists), dataOf(zone));
  EXPECT_EQ(zone->sizelists->zone, zone);
  EXPECT_EQ(zone->sizelists->root, nullptr);
  // The first request of 8 bytes or more goes to the next multiple of 8 behind the map.
  auto* p = static_cast<unsigned char*>(zonealloc(8, zone));
  EXPECT_EQ(p, dataOf(zone) + ((sizeof(keymap_s) + 7) / 8 * 8));
}

struct AlignCase {
  size_t size;
  uintptr_t align;
};

class ZoneAlignTest : public ZoneTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(ZoneAlignTest, RoundsTheFreePointerUpToTheSizesAlignment) {
  zonealloc(1, zone);  // leaves the free pointer at an odd address
  unsigned char* before = zone->freeptr;
  auto p = reinterpret_cast<uintptr_t>(zonealloc(GetParam().size, zone));
  EXPECT_EQ(p % GetParam().align, 0u);
  EXPECT_LT(p - reinterpret_cast<uintptr_t>(before), GetParam().align);
  EXPECT_EQ(zone->freeptr, reinterpret_cast<unsigned char*>(p) + GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZoneAlignTest,
                         ::testing::Values(AlignCase{0, 2}, AlignCase{3, 2}, AlignCase{4, 4},
                                           AlignCase{7, 4}, AlignCase{8, 8}, AlignCase{100, 8}));

TEST_F(ZoneTest, ZeroBytesMoveTheFreePointerOnlyByRounding) {
  zonealloc(1, zone);
  unsigned char* before = zone->freeptr;
  auto* p = static_cast<unsigned char*>(zonealloc(0, zone));
  EXPECT_EQ(p, before + (reinterpret_cast<uintptr_t>(before) & 1));
  EXPECT_EQ(zone->freeptr, p);
}

TEST_F(ZoneTest, GrowthBlockSizes) {
  // Fill the first block so that the next requests cannot fit in it.
  zonealloc(ZONE_BLOCKSIZE - 64, zone);
  zonealloc(7992, zone);
  ASSERT_EQ(blockCount(zone), 2);
  EXPECT_EQ(zone->nextblock->capacity, static_cast<size_t>(ZONE_BLOCKSIZE));
  zonealloc(7993, zone);
  ASSERT_EQ(blockCount(zone), 3);
  EXPECT_EQ(zone->nextblock->capacity, 8001u);  // newest block sits right behind the first
}

TEST_F(ZoneTest, FirstFitUsesRoomLeftInOlderBlocks) {
  zonealloc(room(zone), zone);  // the first block is full
  zonealloc(7000, zone);        // block B, about 1000 bytes left
  zone_s* b = zone->nextblock;
  zonealloc(2000, zone);  // fits neither: block C, now the newest
  zone_s* c = zone->nextblock;
  ASSERT_NE(c, b);
  EXPECT_EQ(c->nextblock, b);
  zonealloc(room(c), zone);  // C is full too
  auto* p = static_cast<unsigned char*>(zonealloc(500, zone));
  EXPECT_TRUE(inside(b, p)) << "the old block with room serves the request";
  EXPECT_EQ(blockCount(zone), 3);
  zonealloc(room(b), zone);
  zonealloc(8, zone);  // nothing has room now: a fourth block
  EXPECT_EQ(blockCount(zone), 4);
}

TEST_F(ZoneTest, SmallRequestsStillGoToTheFirstBlockAfterAGrow) {
  zonealloc(room(zone) - 100, zone);
  zonealloc(500, zone);  // grows
  ASSERT_EQ(blockCount(zone), 2);
  EXPECT_TRUE(inside(zone, static_cast<unsigned char*>(zonealloc(40, zone))));
}

// zonetake(): a block of its own right behind the first, that zonealloc() never uses; a block
// of the standard size counts as one.
TEST_F(ZoneTest, TakenStorageIsABlockOfItsOwnThatAllocationsLeaveAlone) {
  for (size_t n : {size_t{1}, size_t{ZONE_TAKESTANDARD}, ZONE_TAKESMALL, size_t{100000}}) {
    const int blocks = blockCount(zone);
    auto* p = static_cast<unsigned char*>(zonetake(n, zone));
    ASSERT_EQ(blockCount(zone), blocks + 1);
    zone_s* taken = zone->nextblock;
    EXPECT_TRUE(inside(taken, p));
    EXPECT_TRUE(inside(taken, p + n - 1));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(room(taken), 0u);
    std::memset(p, 0xA5, n);
    for (int i = 0; i < 200; i++) {
      auto* q = static_cast<unsigned char*>(zonealloc(40, zone));
      EXPECT_FALSE(inside(taken, q));
      EXPECT_EQ(q[0], 0);
    }
    if (n == ZONE_TAKESTANDARD) {
      EXPECT_EQ(taken->capacity, static_cast<size_t>(ZONE_BLOCKSIZE));
    }
  }
}

TEST_F(ZoneTest, EveryAllocationIsZeroAndInsideItsBlock) {
  std::mt19937 rnd(301);
  for (int i = 0; i < 20000; i++) {
    size_t n = rnd() % 3 == 0 ? rnd() % 9000 : rnd() % 64;
    auto* p = static_cast<unsigned char*>(zonealloc(n, zone));
    for (size_t k = 0; k < n; k++) ASSERT_EQ(p[k], 0) << "allocation " << i;
    std::memset(p, 0xA5, n);  // dirty it, so reuse of memory would show
  }
}

TEST(KeymapScramble, KnownKeys) {
  EXPECT_EQ(keymapscramble(0), 0xF5E918D3u);
  EXPECT_EQ(keymapscramble(1), 0xE5E918D3u);
  EXPECT_EQ(keymapscramble(2), 0xD5E918D3u);
}

TEST(Keymap, SlotsAreStableAndFindNeverCreates) {
  zone_s* zone = zonecreate();
  keymap_s* map = keymapcreate(zone);
  EXPECT_EQ(keymapfind(map, 42), nullptr);
  EXPECT_EQ(map->root, nullptr);
  std::mt19937 rnd(7);
  std::vector<uint32_t> keys;
  for (int i = 0; i < 5000; i++) {
    uint32_t k = rnd();
    keys.push_back(k);
    void** slot = keymapslot(map, k);
    if (*slot == nullptr) *slot = reinterpret_cast<void*>(static_cast<uintptr_t>(k) | 1);
  }
  for (uint32_t k : keys) {
    EXPECT_EQ(keymapfind(map, k), reinterpret_cast<void*>(static_cast<uintptr_t>(k) | 1));
    EXPECT_EQ(keymapslot(map, k), keymapslot(map, k));
  }
  zonedestroy(zone);
}

}  // namespace
