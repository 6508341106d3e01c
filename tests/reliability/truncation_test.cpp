// Truncation sweeps: every prefix of built and sample pages, in both byte orders, fails with
// exactly one "premature end of file" line; from the end of the trailer on, the page loads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "reader/binpage.h"
#include "reliability.h"
#include "support/capture.h"

namespace {

using zpbtest::Order;

void onTrailer(void* ctx, long offset) { *static_cast<long*>(ctx) = offset; }

// Where a whole load stops reading (the end of the trailer's ignored word), or -1 when the
// page does not load.
long loadEnd(const std::string& path) {
  const binobserver_s observer = {nullptr, nullptr, onTrailer, nullptr, nullptr, 0};
  long trailer = -1;
  zone_s* zone = zonecreate();
  std::string err = zpbtest::captureStderr(
      [&] { EXPECT_NE(loadbinpagewatched(path.c_str(), zone, &observer, &trailer), nullptr); });
  zonedestroy(zone);
  EXPECT_EQ(err, "");
  return trailer < 0 ? -1 : trailer + 4;
}

// Writes the page once, then cuts the file shorter one byte at a time and loads every cut.
// Returns a description of each length that did not behave, and counts the loads.
std::vector<std::string> sweep(const std::vector<uint8_t>& page, const std::string& path,
                               long* loads) {
  std::vector<std::string> wrong;
  zpbtest::TempDir dir;
  const std::string file = dir.write(path, page);
  const long end = loadEnd(file);
  if (end < 0) return {"the whole page does not load"};
  const std::string premature = file + ": premature end of file\n";
  for (long n = static_cast<long>(page.size()) - 1; n >= 0; n--) {
    std::error_code ec;
    std::filesystem::resize_file(file, static_cast<uintmax_t>(n), ec);
    if (ec) return {"cannot truncate " + file + ": " + ec.message()};
    const zpbrel::Loaded got = zpbrel::loadFile(file);
    ++*loads;
    const bool good = n < end ? (!got.ok && got.err == premature) : (got.ok && got.err.empty());
    if (!good && wrong.size() < 10)
      wrong.push_back("length " + std::to_string(n) + ": " + (got.ok ? "loaded" : "failed") +
                      ", printed \"" + got.err + "\"");
  }
  return wrong;
}

class BuiltPageTruncation : public ::testing::TestWithParam<std::tuple<zpbrel::BuiltPage, Order>> {
};

TEST_P(BuiltPageTruncation, EveryPrefixFailsWithOnePrematureLine) {
  zpbtest::PageWriter w = std::get<0>(GetParam()).build();
  w.setOrder(std::get<1>(GetParam()));
  long loads = 0;
  EXPECT_EQ(sweep(w.bytes(), "page.zpb", &loads), std::vector<std::string>{});
  EXPECT_EQ(loads, static_cast<long>(w.bytes().size()));
}

INSTANTIATE_TEST_SUITE_P(Pages, BuiltPageTruncation,
                         ::testing::Combine(::testing::ValuesIn(zpbrel::builtPages()),
                                            ::testing::Values(Order::Little, Order::Big)),
                         [](const ::testing::TestParamInfo<BuiltPageTruncation::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Order::Little ? "Little" : "Big");
                         });

TEST(SampleTruncation, EveryPrefixOfEverySampleInBothOrders) {
  const std::vector<std::string> samples = zpbrel::samplePaths();
  if (samples.empty()) GTEST_SKIP() << "no sample pages in " << ZPB_EXAMPLES_DIR;
  long loads = 0;
  for (const std::string& sample : samples) {
    const std::vector<uint8_t> page = zpbrel::readFile(sample);
    ASSERT_FALSE(page.empty()) << sample;
    EXPECT_EQ(sweep(page, "sample.zpb", &loads), std::vector<std::string>{}) << sample;
    EXPECT_EQ(sweep(zpbrel::swapWords(page), "swapped.zpb", &loads), std::vector<std::string>{})
        << sample << ", bytes of every word exchanged";
  }
  RecordProperty("samples", static_cast<int>(samples.size()));
  RecordProperty("loads", static_cast<int>(loads));
}

}  // namespace
