// Zone storage under AddressSanitizer: a byte past an allocation, in a block's unused space,
// is caught; the allocation itself and later allocations stay usable.
#include <gtest/gtest.h>

#include <cstring>

#include "reader/zone.h"

namespace {

#if defined(ZPB_ASAN_POISON)
constexpr bool kPoisoned = true;
#else
constexpr bool kPoisoned = false;
#endif

// Writes through a volatile pointer so that the compiler keeps every access.
void poke(void* p, size_t offset) { static_cast<volatile unsigned char*>(p)[offset] = 1; }
int peek(const void* p, size_t offset) {
  return static_cast<const volatile unsigned char*>(p)[offset];
}

class ZonePoisonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kPoisoned) GTEST_SKIP() << "built without ZPB_ASAN_POISON (-DZPB_SANITIZE=ON)";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(ZonePoisonTest, AllocationsAndWhatFollowsThemAreUsable) {
  zone_s* zone = zonecreate();
  auto* a = static_cast<unsigned char*>(zonealloc(13, zone));
  std::memset(a, 0xA5, 13);
  auto* b = static_cast<unsigned char*>(zonealloc(13, zone));  // right behind a, aligned
  std::memset(b, 0x5A, 13);
  auto* big = static_cast<unsigned char*>(zonealloc(20000, zone));  // a block of its own
  std::memset(big, 1, 20000);
  EXPECT_EQ(peek(a, 12), 0xA5);
  EXPECT_EQ(peek(b, 0), 0x5A);
  zonedestroy(zone);
}

TEST_F(ZonePoisonTest, WriteOneBytePastAnAllocationIsCaught) {
  EXPECT_DEATH(
      {
        zone_s* zone = zonecreate();
        poke(zonealloc(13, zone), 13);
      },
      "use-after-poison");
}

TEST_F(ZonePoisonTest, ReadPastTheEndOfAGrownBlockIsCaught) {
  EXPECT_DEATH(
      {
        zone_s* zone = zonecreate();
        void* p = zonealloc(9000, zone);  // more than a standard block holds
        (void)peek(p, 9000);
      },
      "use-after-poison");
}

TEST_F(ZonePoisonTest, StorageNotYetHandedOutIsCaught) {
  EXPECT_DEATH(
      {
        zone_s* zone = zonecreate();
        auto* p = static_cast<unsigned char*>(zonealloc(8, zone));
        (void)peek(p, 64);
      },
      "use-after-poison");
}

}  // namespace
