// Pages on several threads at once: loads, translations and dumps of distinct and identical
// pages give what one thread gives, equal texts of readers alive together share one pointer, and
// the texts of ended epochs go. Run under ThreadSanitizer by .ci/run (ZPB_SANITIZE=thread).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/lbexception.h"
#include "batch/convert.h"
#include "reader/atom.h"
#include "schematic/lazolvaneschreader.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

constexpr int kThreads = 8;

// A page of n components with their PATH, value and pin properties, wires, notes and dots.
// Texts named after tag are the page's own; the others every page shares.
std::vector<uint8_t> makePage(const std::string& tag, int n, zpbtest::Order order) {
  zpbtest::PageWriter w(order);
  for (int i = 0; i < n; i++) {
    const int x = 10 * i, y = 7 * (i % 13);
    w.comp(x, y, i % 3 == 0 ? "RES" : "CAP-" + tag, {{1, 2}});
    w.prop("PATH", tag + "-I" + std::to_string(i), 0, x, y);
    w.prop("VALUE", std::to_string(i % 17) + "k", 0, x, y);
    w.prop("PINTYPE", "ANALOG", 256, x, y, 1, 2);
    w.wire(x, y, x + 10, y);
    w.prop("SIG_NAME", "N" + std::to_string(i / 4), 1, x, y, x + 10, y);
    if (i % 5 == 0) w.note(x, y + 3, "note " + tag + " " + std::to_string(i));
    if (i % 7 == 0) w.dot(x + 10, y, "dot-" + tag);
  }
  return w.bytes();
}

// Where two outputs first differ, with some text around it; empty when they are equal.
std::string firstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
  const size_t from = at > 60 ? at - 60 : 0;
  return "at byte " + std::to_string(at) + ": got ..." + got.substr(from, 120) + "... want ..." +
         want.substr(from, 120) + "...";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Everything a thread makes of one page: the record counts the reader hands out, and every
// output, written to files of the thread's own.
std::string convert(const std::string& page, const std::string& scratch) {
  std::string out;
  {
    LAZolvaneSchReader reader{LBString(page.c_str())};
    int counts[3] = {0, 0, 0};
    for (auto* r = reader.getFirstInComp_s(nullptr); r != nullptr;
         r = reader.getNextInComp_s(nullptr), ++counts[0])
      delete r;
    for (auto* r = reader.getFirstInProp_s(nullptr); r != nullptr;
         r = reader.getNextInProp_s(nullptr), ++counts[1])
      delete r;
    for (auto* r = reader.getFirstInConn_s(nullptr); r != nullptr;
         r = reader.getNextInConn_s(nullptr), ++counts[2])
      delete r;
    out += std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " +
           std::to_string(counts[2]) + "\n";
  }
  // The translation, the page view, the report and every writer, as `zpb convert` runs them.
  const std::vector<zpb::PageTarget> targets = {{zpb::Format::Json, scratch + ".json"},
                                                {zpb::Format::Records, scratch + ".jsonl"},
                                                {zpb::Format::Svg, scratch + ".svg"},
                                                {zpb::Format::Dump, scratch + ".dump"}};
  const zpb::PageResult result = zpb::convertPage(page, targets);
  out += std::string(zpb::outcomeName(result.outcome)) + " " +
         std::to_string(result.check.warnings.size()) + "\n";
  for (const zpb::PageTarget& target : targets) out += readFile(target.path);
  return out;
}

class ParallelPages : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kThreads; i++)
      pages.push_back(dir.write("page" + std::to_string(i) + ".zpb",
                                makePage("p" + std::to_string(i), 60 + 10 * i,
                                         i % 2 ? zpbtest::Order::Big : zpbtest::Order::Little)));
    pages.push_back(dir.write("shared.zpb", makePage("shared", 120, zpbtest::Order::Little)));
    for (const std::string& page : pages) expected.push_back(convert(page, dir.path("one")));
  }

  zpbtest::TempDir dir;
  std::vector<std::string> pages;
  std::vector<std::string> expected;  // by page, from one thread
};

// Each thread converts its own page, the page every thread converts, and then every page in
// an order of its own, twice; some threads end text epochs as they go.
TEST_F(ParallelPages, EightThreadsGiveTheOneThreadResults) {
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::vector<size_t>> which(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      const std::string scratch = dir.path("t" + std::to_string(t));
      std::vector<size_t> order = {static_cast<size_t>(t), pages.size() - 1};
      for (int round = 0; round < 2; round++)
        for (size_t k = 0; k < pages.size(); k++) order.push_back((k + t) % pages.size());
      for (size_t page : order) {
        got[t].push_back(convert(pages[page], scratch));
        which[t].push_back(page);
        if (t % 3 == 0) LAZolvaneSchReader::newTextEpoch();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; t++)
    for (size_t i = 0; i < got[t].size(); i++)
      EXPECT_EQ(firstDifference(got[t][i], expected[which[t][i]]), "")
          << "thread " << t << ", page " << which[t][i];
}

// Readers alive together on two threads hand out one pointer for a dot's name, across epochs.
TEST_F(ParallelPages, ReadersAliveTogetherShareTheirTexts) {
  const std::string& page = pages.back();
  LAZolvaneSchReader first{LBString(page.c_str())};
  auto* dot = first.getFirstInConn_s(nullptr);
  ASSERT_NE(dot, nullptr);
  const char* name = nullptr;
  LAZolvaneSchReader::newTextEpoch();
  std::thread other([&] {
    LAZolvaneSchReader second{LBString(page.c_str())};
    auto* again = second.getFirstInConn_s(nullptr);
    name = again->name;
    delete again;
    LAZolvaneSchReader::newTextEpoch();
  });
  other.join();
  EXPECT_EQ(name, dot->name);
  EXPECT_STREQ(dot->name, "dot-shared");
  delete dot;
}

// Exceptions thrown by pointer on many threads at once are all recorded and all freed.
TEST(ParallelExceptions, ThrownOnEveryThreadAreFreedOnce) {
  const int before = LBException::getLiveCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([] {
      for (int i = 0; i < 200; i++) {
        try {
          throw new LBException("thrown");
        } catch (LBException* e) {
          if (i % 2 == 0) delete e;  // the others stay for releaseAll()
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(LBException::getLiveCount(), before + kThreads * 100);
  LBException::releaseAll();
  EXPECT_EQ(LBException::getLiveCount(), 0);
}

// Threads interning and letting go of texts at once: equal texts held together are one
// pointer, and once every hold is released and the epoch has ended, nothing is left.
TEST(ParallelAtoms, HeldTextsAreSharedAndReleasedTextsGo) {
  LAZolvaneSchReader::newTextEpoch();
  const size_t before = atomcount();
  const atomepoch_t outer = atomhold();
  const char* common = atom("common text of every thread");
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; round++) {
        const atomepoch_t epoch = atomhold();
        for (int i = 0; i < 100; i++) {
          const std::string text = "t" + std::to_string(t) + "-" + std::to_string(round * 100 + i);
          if (std::string(atom(text.c_str())) != text) mismatches++;
        }
        if (atom("common text of every thread") != common) mismatches++;
        atomrelease(epoch);
        if (round % 10 == 0) atomadvance();
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GE(atomcount(), before + 1);
  atomrelease(outer);
  atomadvance();
  EXPECT_EQ(atomcount(), 0u) << "texts of ended, released epochs are freed";
}

}  // namespace
