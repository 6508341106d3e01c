// Hostile sizes: the longest strings in every field, pin counts far beyond the file, a page
// of a million records. Memory stays within a small multiple of the file's own size.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "reader/binpage.h"
#include "reader/zone.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using zpbtest::Order;

// Every byte the zone took from the system: headers and data areas of all its blocks.
size_t zoneBytes(const zone_s* zone) {
  size_t n = 0;
  for (const zone_s* b = zone; b != nullptr; b = b->nextblock) n += sizeof(zone_s) + b->capacity;
  return n;
}

template <typename Node>
long chainLength(const Node* n) {
  long count = 0;
  for (; n != nullptr; n = n->next) count++;
  return count;
}

// The most a load may keep per byte of file: a 4-byte pin pair becomes a 16-byte node (the
// largest ratio of any item), plus the blocks that are only partly used.
size_t memoryBound(size_t fileBytes) {
  return 4 * fileBytes + 2 * (sizeof(zone_s) + ZONE_BLOCKSIZE);
}

class Hostile : public ::testing::TestWithParam<Order> {
 protected:
  void TearDown() override { zonedestroy(zone_); }

  // Loads the page; returns the page or null, keeping what was printed in err_.
  binpage_s* load(const zpbtest::PageWriter& w) {
    bytes_ = w.bytes().size();
    path_ = dir_.write("hostile.zpb", w.bytes());
    binpage_s* page = nullptr;
    err_ = zpbtest::captureStderr([&] { page = loadbinpage(path_.c_str(), zone_); });
    return page;
  }

  zpbtest::TempDir dir_;
  zone_s* zone_ = zonecreate();
  std::string path_, err_;
  size_t bytes_ = 0;
};

TEST_P(Hostile, LongestStringInEveryFieldComesBackWhole) {
  std::string a(255, ' '), b(255, ' ');
  for (int i = 0; i < 255; i++) {
    a[i] = static_cast<char>('A' + i % 26);
    b[i] = static_cast<char>(1 + i);  // every byte value but zero
  }
  zpbtest::PageWriter w(GetParam());
  w.comp(1, 1, a, {{1, 1}}).note(0, 0, b).prop(a, b, 0, 1, 1).dot(2, 2, b);
  const binpage_s* page = load(w);
  ASSERT_NE(page, nullptr) << err_;
  const binset_s* set = page->sets[0];
  EXPECT_EQ(set->comps->name, a);
  EXPECT_EQ(set->notes->text, b);
  EXPECT_EQ(set->props->name, a);
  EXPECT_EQ(set->props->value, b);
  EXPECT_EQ(set->conns->name, b);
  EXPECT_EQ(set->comps->pins->x, 1);
}

TEST_P(Hostile, PinCountBeyondTheFileEndsPrematurelyWithinTheFilesSize) {
  zpbtest::Comp comp;
  comp.name = "C";
  comp.pins = {{1, 1}, {2, 2}, {3, 3}};
  comp.nondPin = 32767;
  zpbtest::PageWriter w(GetParam());
  w.add(comp).trailerMode(zpbtest::TrailerMode::None);
  EXPECT_EQ(load(w), nullptr);
  EXPECT_EQ(err_, path_ + ": premature end of file\n");
  EXPECT_LE(zoneBytes(zone_), memoryBound(bytes_));
}

TEST_P(Hostile, LargestPinCountLoadsEveryPair) {
  zpbtest::Comp comp;
  comp.name = "C";
  for (int i = 0; i < 32767; i++) comp.pins.push_back({i, -i});
  zpbtest::PageWriter w(GetParam());
  w.add(comp);
  const binpage_s* page = load(w);
  ASSERT_NE(page, nullptr) << err_;
  EXPECT_EQ(chainLength(page->sets[0]->comps->pins), 32767);
  EXPECT_EQ(page->sets[0]->comps->pins->x, 32766);  // the last pair heads the chain
  EXPECT_LE(zoneBytes(zone_), memoryBound(bytes_));
}

TEST_P(Hostile, MillionTinyRecords) {
  constexpr long kRecords = 1000000;
  zpbtest::PageWriter w(GetParam());
  for (long i = 0; i < kRecords; i++) w.wire(static_cast<int>(i % 30000), 0, 1, 1);
  const auto start = std::chrono::steady_clock::now();
  const binpage_s* page = load(w);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  ASSERT_NE(page, nullptr) << err_;
  EXPECT_EQ(chainLength(page->sets[0]->wires), kRecords);
  EXPECT_LE(zoneBytes(zone_), memoryBound(bytes_));
  RecordProperty("load_ms", static_cast<int>(ms));  // reported, never asserted
  RecordProperty("zone_bytes", std::to_string(zoneBytes(zone_)));
  RecordProperty("file_bytes", std::to_string(bytes_));
}

INSTANTIATE_TEST_SUITE_P(Orders, Hostile, ::testing::Values(Order::Little, Order::Big),
                         [](const ::testing::TestParamInfo<Order>& info) {
                           return info.param == Order::Little ? "Little" : "Big";
                         });

}  // namespace
