// Single-byte changes: every value at every offset of two small pages either loads silently
// or fails with exactly one of the loader's lines; nothing crashes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "reliability.h"
#include "support/capture.h"

namespace {

using zpbtest::Order;

// A small page with one record of every kind, so that each field of each layout is changed.
zpbtest::PageWriter smallPage(Order order) {
  zpbtest::PageWriter w(order);
  w.wire(0, 0, 100, 0).arc(1, 2, 3, 4, 5).comp(120, -40, "RES", {{1, 2}, {3, 4}});
  w.note(1, 2, "text").prop("PATH", "I7", 0, 120, -40).dot(5, 5, "N");
  return w;
}

// Every value at every offset. On Windows, where the tests run under Wine and a load with its
// capture costs about ten times as much, every fifth value (a different fifth per offset).
#if defined(_WIN32)
constexpr int kValueStep = 5;
#else
constexpr int kValueStep = 1;
#endif

class SingleByteChange : public ::testing::TestWithParam<Order> {};

TEST_P(SingleByteChange, LoadsOrFailsWithOneLine) {
  const std::vector<uint8_t> page = smallPage(GetParam()).bytes();
  zpbtest::TempDir dir;
  const std::string path = dir.write("page.zpb", page);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(file.is_open());
  // Puts one byte at `at` and makes it visible to the next open of the file.
  auto put = [&](size_t at, uint8_t byte) {
    file.seekp(static_cast<std::streamoff>(at));
    file.put(static_cast<char>(byte));
    file.flush();
    return file.good();
  };
  long loads = 0, loaded = 0;
  std::vector<std::string> wrong;
  for (size_t at = 0; at < page.size(); at++) {
    for (int value = static_cast<int>(at % kValueStep); value < 256; value += kValueStep) {
      if (value == page[at]) continue;
      ASSERT_TRUE(put(at, static_cast<uint8_t>(value)));
      const zpbrel::Loaded got = zpbrel::loadFile(path);
      loads++;
      loaded += got.ok;
      const bool good = got.ok ? got.err.empty() : zpbrel::isFormatFailureLine(got.err, path);
      if (!good && wrong.size() < 10)
        wrong.push_back("offset " + std::to_string(at) + " = " + std::to_string(value) + ": \"" +
                        got.err + "\"");
    }
    ASSERT_TRUE(put(at, page[at]));
  }
  EXPECT_EQ(wrong, std::vector<std::string>{});
  if (kValueStep == 1) {
    EXPECT_EQ(loads, static_cast<long>(page.size()) * 255);
  }
  // Changes inside field values load; changes of keywords, lengths and the header do not.
  EXPECT_GT(loaded, 0);
  EXPECT_LT(loaded, loads);
  RecordProperty("loads", static_cast<int>(loads));
  RecordProperty("loaded", static_cast<int>(loaded));
}

INSTANTIATE_TEST_SUITE_P(Orders, SingleByteChange, ::testing::Values(Order::Little, Order::Big),
                         [](const ::testing::TestParamInfo<Order>& info) {
                           return info.param == Order::Little ? "Little" : "Big";
                         });

}  // namespace
