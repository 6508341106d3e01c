// The page view against pages whose every record the page writer placed.
#include "analysis/pageview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "analysis/translation.h"
#include "datamodel/ldschmodel.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using namespace zpbtest;
using zpb::RecordKind;

// Writes pages with PageWriter, loads them into a PageView and compares the view with what the
// writer placed, or with a second view of the same file. The parameterised tests run once in each
// byte order. They cover whole pages, texts holding zero bytes, a page of more than a million
// bytes, pages cut short, and the view that translatePage fills during its own load. Records are
// addressed by their position in the file, and the view's accessors lead from a record to its
// fields.
class PageViewTest : public ::testing::TestWithParam<Order> {
 protected:
  // Standard error is captured even when err is null, so an expected complaint does not reach the
  // test's output. The file name is the same on each call, so tests that write files of their own
  // use other names.
  zpb::PageView load(const PageWriter& page, std::string* err = nullptr) {
    std::string path = dir_.write("p.zpb", page.bytes());
    zpb::PageView view;
    std::string said = captureStderr([&] { view = zpb::loadPageView(path); });
    if (err != nullptr) *err = said;
    return view;
  }
  TempDir dir_;
};

// Every kind in both sets, unfilled words set, in an order that interleaves the kinds.
PageWriter mixedPage(Order order) {
  PageWriter page(order);
  // The two ignored words differ, so a view that mixed up header and trailer would show it. The
  // tail is three bytes placed after the trailer.
  page.header(0x0205, 0x1234).trailer(0x0205, 0xBEEF).tail({1, 2, 3});
  // Tests rely on these positions: 0 wire, 1 component, 2 property, 3 dot, 4 wire, 5 note, 6 arc,
  // 7 wire. Records 3 and 4 belong to the second set, the others to the first. Adding a record
  // anywhere but at the end shifts the indexes used below.
  page.wire(0, 0, 100, 0);
  page.add(Comp{120, -40, 3, -1, 90, 7, "RES", 2, {{10, 0}, {-20, 5}, {0, -30}}, {}, 9, 1});
  page.add(Prop{-5, 6, 1, 2, 3, 4, 5, 6, 1, -2, "PATH", "I7", 1025, 0, 120, -40, 0, 0, 11});
  page.add(Dot{5, 5, "N1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, -13}, 0, true});
  page.add(Wire{1, 2, 3, 4, 5, -6, -1, 8, 0, true});
  page.note(10, 20, "Hello");
  page.arc(50, 50, 10, 0, 90);
  page.wire(100, 0, 100, 100);
  return page;
}

TEST_P(PageViewTest, ListsEveryRecordInFileOrderWithItsFields) {
  PageWriter page = mixedPage(GetParam());
  zpb::PageView view = load(page);
  ASSERT_TRUE(view.complete);
  EXPECT_EQ(view.bigEndian, GetParam() == Order::Big);
  EXPECT_EQ(view.headerWord, 0x0205);
  EXPECT_EQ(view.headerIgnored, 0x1234);
  EXPECT_EQ(view.trailerIgnored, 0xBEEF);
  EXPECT_EQ(view.fileSize, static_cast<long>(page.bytes().size()));
  EXPECT_EQ(view.afterTrailer, 3);
  EXPECT_EQ(view.tail, (std::vector<uint8_t>{1, 2, 3}));
  // With all records placed, the writer's offset is the place where the trailer begins.
  EXPECT_EQ(view.trailerOffset, static_cast<long>(page.offset()));

  // The writer noted offset, length, kind and set while placing each record, so the expectation
  // does not depend on the reader under test.
  std::vector<RecordInfo> expected = page.records();
  ASSERT_EQ(view.records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(view.records[i].offset, static_cast<long>(expected[i].offset)) << i;
    EXPECT_EQ(view.records[i].length, static_cast<long>(expected[i].length)) << i;
    EXPECT_EQ(static_cast<int>(view.records[i].kind), static_cast<int>(expected[i].kind)) << i;
    EXPECT_EQ(view.records[i].set, expected[i].second ? 1 : 0) << i;
  }
  // File order within a kind: the first wire first.
  EXPECT_EQ(view.wire(view.records[0]).x2, 100);
  // Both wires of the first set have x2 = 100, so y2 tells them apart: 0 in record 0, 100 in
  // record 7.
  EXPECT_EQ(view.wire(view.records[7]).y2, 100);

  const zpb::ComponentFields& c = view.component(view.records[1]);
  EXPECT_EQ(c.x, 120);
  EXPECT_EQ(c.y, -40);
  EXPECT_EQ(c.color, 3);
  EXPECT_EQ(c.unUsed, -1);
  EXPECT_EQ(c.spare, 7);
  EXPECT_STREQ(c.name, "RES");
  // nondPin is the pin count and must agree with the size of the pins vector.
  EXPECT_EQ(c.nondPin, 3);
  ASSERT_EQ(c.pins.size(), 3u);
  EXPECT_EQ(c.pins[0].x, 10);
  EXPECT_EQ(c.pins[1].y, 5);
  EXPECT_EQ(c.pins[2].y, -30);
  EXPECT_EQ(c.soe, 9);
  EXPECT_EQ(c.head, 1);

  const zpb::PropertyFields& p = view.property(view.records[2]);
  // The negative values here and in the other records show that signs survive reading in either
  // byte order.
  EXPECT_EQ(p.w1, -5);
  EXPECT_EQ(p.w2, 6);
  EXPECT_EQ(p.font, -2);
  EXPECT_EQ(p.nvvv, 1025);
  EXPECT_EQ(p.x1, 120);
  EXPECT_EQ(p.soe, 11);

  const zpb::DotFields& d = view.dot(view.records[3]);
  EXPECT_EQ(view.records[3].set, 1);
  EXPECT_EQ(d.t[0], 1);
  // The last of the thirteen numbers; a table read one short or shifted would miss the -13.
  EXPECT_EQ(d.t[12], -13);
  EXPECT_EQ(view.wire(view.records[4]).unUsed, -6);
  // The second argument is the set: records 0 and 7 are in set 0, record 4 in set 1.
  EXPECT_EQ(view.count(RecordKind::Wire, 0), 2u);
  EXPECT_EQ(view.count(RecordKind::Wire, 1), 1u);
}

// A record keeps its file bytes exactly when a text of it is cut by a zero byte (either text of
// a property): texts of odd and even length and empty ones show every byte and keep none.
TEST_P(PageViewTest, RecordsWhoseTextsACutHidesKeepTheirBytes) {
  // The length is passed because a string built from the literal alone would end at the zero byte,
  // as "ab".
  const std::string zero("ab\0cd", 5);
  PageWriter page(GetParam());
  page.note(0, 0, "abc").note(0, 0, zero).note(0, 0, "");
  page.prop("NAME", "even", 0, 0, 0).prop(zero, "v", 0, 0, 0).prop("N", zero, 0, 0, 0);
  page.comp(1, 1, "RES").comp(1, 1, std::string("R\0", 2));
  page.dot(1, 1, "D1").dot(1, 1, std::string("\0", 1));
  // One entry per record in page order: notes 0 to 2, properties 3 to 5, components 6 and 7, dots
  // 8 and 9. A zero byte at the very end of a text, as in "R\0", or as the whole text counts as a
  // cut too.
  const std::vector<bool> keeps = {false, true, false, false, true, true, false, true, false, true};
  zpb::PageView view = load(page);
  ASSERT_TRUE(view.complete);
  ASSERT_EQ(view.records.size(), keeps.size());
  for (std::size_t i = 0; i < keeps.size(); ++i) {
    EXPECT_EQ(!view.raw(view.records[i]).empty(), keeps[i]) << i;
    if (keeps[i]) {
      // What is kept is the whole record as it stands in the file, not just the text with the zero
      // byte.
      EXPECT_EQ(view.raw(view.records[i]).size, static_cast<size_t>(view.records[i].length)) << i;
    }
  }
  // As a C string the text stops at the zero byte; the "cd" behind it can be seen only in the kept
  // bytes.
  EXPECT_STREQ(view.note(view.records[1]).text, "ab");
  EXPECT_STREQ(view.property(view.records[5]).value, "ab");
}

// The kept bytes of a page far larger than the block the view rereads the file in, records of
// every length straddling its ends, and the bytes after the trailer at the far end.
TEST_P(PageViewTest, KeptBytesOfALargePageAreTheFilesBytes) {
  PageWriter page(GetParam());
  page.trailer(0x0205, 0xBEEF).tail({9, 8, 7, 6, 5});
  for (int i = 0; i < 8000; ++i) {
    // Lengths run from 3 to 252, and 8000 records make 32 full rounds: 32 * 31875 = 1020000 bytes
    // of text, which carries the page past the size asserted below. The minimum of 3 keeps text[1]
    // inside the text.
    std::string text(static_cast<std::size_t>(3 + i % 250), static_cast<char>('a' + i % 26));
    // The zero byte is what makes the view keep the record, so every record of this page has bytes
    // to compare.
    text[1] = '\0';
    if (i % 3 == 0)
      page.note(i, -i, text);
    else
      page.prop("NAME", text, 0, i, i);
  }
  zpb::PageView view = load(page);
  ASSERT_TRUE(view.complete);
  const std::vector<uint8_t>& bytes = page.bytes();
  ASSERT_GT(bytes.size(), 1000000u);
  ASSERT_EQ(view.records.size(), 8000u);
  for (std::size_t i = 0; i < view.records.size(); ++i) {
    const zpb::PageRecord& r = view.records[i];
    const zpb::RecordBytes raw = view.raw(r);
    // The size must be checked first: this form of std::equal compares as many bytes as raw holds,
    // so an empty or short raw would pass.
    ASSERT_EQ(raw.size, static_cast<std::size_t>(r.length)) << i;
    ASSERT_TRUE(std::equal(raw.begin(), raw.end(), bytes.begin() + r.offset)) << i;
  }
  EXPECT_EQ(view.trailerIgnored, 0xBEEF);
  EXPECT_EQ(view.tail, (std::vector<uint8_t>{9, 8, 7, 6, 5}));
}

TEST_P(PageViewTest, BrokenPageListsTheRecordsReadWholeAndWhereItBroke) {
  PageWriter page = mixedPage(GetParam());
  std::vector<RecordInfo> placed = page.records();
  // Cut inside the note (record 5): five records are whole.
  std::vector<uint8_t> bytes = page.prefix(placed[5].offset + 7);
  std::string path = dir_.write("cut.zpb", bytes);
  zpb::PageView view;
  std::string err = captureStderr([&] { view = zpb::loadPageView(path); });
  EXPECT_NE(err.find("premature end of file"), std::string::npos);
  EXPECT_TRUE(view.opened);
  EXPECT_FALSE(view.complete);
  ASSERT_EQ(view.records.size(), 5u);
  // The failure names the start of the broken record, not the byte seven further on where the file
  // ends.
  EXPECT_EQ(view.failure.offset, static_cast<long>(placed[5].offset));
  EXPECT_TRUE(view.failure.inRecord);
  EXPECT_EQ(view.failure.kind, RecordKind::Note);
  // The note read part way leaves no entry behind, neither in records nor among the notes.
  EXPECT_TRUE(view.notes.empty());
  EXPECT_EQ(view.trailerOffset, -1);

  // Cut where the next record would begin: the break is not inside a record.
  view = zpb::PageView();
  // The prefix ends exactly at the start of record 2, so records 0 and 1 are whole and nothing of
  // the next one was read.
  path = dir_.write("cut2.zpb", page.prefix(placed[2].offset));
  captureStderr([&] { view = zpb::loadPageView(path); });
  EXPECT_EQ(view.records.size(), 2u);
  EXPECT_FALSE(view.failure.inRecord);
  EXPECT_EQ(view.failure.offset, static_cast<long>(placed[2].offset));

  // Cut inside the last wire, behind whole wires of its set: the one read part way (the head of
  // its chain) is passed over, and the whole ones keep their own fields.
  const zpb::PageView whole = load(page);
  view = zpb::PageView();
  path = dir_.write("cut3.zpb", page.prefix(placed[7].offset + 9));
  captureStderr([&] { view = zpb::loadPageView(path); });
  ASSERT_EQ(view.records.size(), 7u);
  EXPECT_TRUE(view.failure.inRecord);
  EXPECT_EQ(view.failure.kind, RecordKind::Wire);
  // The whole wires are records 0 and 4; record 7, the one cut, must not take a place here.
  ASSERT_EQ(view.wires.size(), 2u);
  // If the part-read wire were counted, a record could be paired with another wire's fields, so
  // several fields are compared and not only the number of wires.
  for (std::size_t i : {0, 4}) {
    const zpb::WireFields& a = view.wire(view.records[i]);
    const zpb::WireFields& b = whole.wire(whole.records[i]);
    EXPECT_EQ(std::tie(a.x1, a.y1, a.x2, a.y2, a.soe), std::tie(b.x1, b.y1, b.x2, b.y2, b.soe))
        << i;
  }
}

// The view of a translation's own load is the view of a load of its own, field for field.
void expectSameView(const zpb::PageView& a, const zpb::PageView& b) {
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.opened, b.opened);
  EXPECT_EQ(a.complete, b.complete);
  EXPECT_EQ(a.header, b.header);
  EXPECT_EQ(a.bigEndian, b.bigEndian);
  EXPECT_EQ(a.headerWord, b.headerWord);
  EXPECT_EQ(a.headerIgnored, b.headerIgnored);
  EXPECT_EQ(a.fileSize, b.fileSize);
  EXPECT_EQ(a.trailerOffset, b.trailerOffset);
  EXPECT_EQ(a.trailerIgnored, b.trailerIgnored);
  EXPECT_EQ(a.tail, b.tail);
  EXPECT_EQ(a.failure.offset, b.failure.offset);
  EXPECT_EQ(a.failure.consumed, b.failure.consumed);
  EXPECT_EQ(a.failure.inRecord, b.failure.inRecord);
  EXPECT_EQ(a.failure.kind, b.failure.kind);
  // The loop indexes both lists by a's count, so unequal sizes must end here. The ASSERT leaves
  // this helper only; the calling test goes on.
  ASSERT_EQ(a.records.size(), b.records.size());
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    const zpb::PageRecord& ra = a.records[i];
    const zpb::PageRecord& rb = b.records[i];
    EXPECT_EQ(ra.offset, rb.offset) << i;
    EXPECT_EQ(ra.length, rb.length) << i;
    EXPECT_EQ(ra.set, rb.set) << i;
    EXPECT_EQ(ra.kind, rb.kind) << i;
    EXPECT_EQ(ra.w0, rb.w0) << i;
    // Each view has its own storage, so the bytes are compared by content. For a record whose
    // bytes were not kept both sides must be empty.
    const zpb::RecordBytes rawA = a.raw(ra), rawB = b.raw(rb);
    EXPECT_EQ(std::vector<uint8_t>(rawA.begin(), rawA.end()),
              std::vector<uint8_t>(rawB.begin(), rawB.end()))
        << i;
    switch (ra.kind) {
      case RecordKind::Component:
        // EXPECT_STREQ stops at a zero byte; anything behind it in a text is covered by the
        // comparison of the kept bytes above.
        EXPECT_STREQ(a.component(ra).name, b.component(rb).name) << i;
        EXPECT_EQ(a.component(ra).pins.size(), b.component(rb).pins.size()) << i;
        EXPECT_EQ(a.component(ra).soe, b.component(rb).soe) << i;
        break;
      case RecordKind::Property:
        EXPECT_STREQ(a.property(ra).name, b.property(rb).name) << i;
        EXPECT_STREQ(a.property(ra).value, b.property(rb).value) << i;
        EXPECT_EQ(a.property(ra).nvvv, b.property(rb).nvvv) << i;
        break;
      case RecordKind::Note:
        EXPECT_STREQ(a.note(ra).text, b.note(rb).text) << i;
        break;
      case RecordKind::Dot:
        EXPECT_STREQ(a.dot(ra).name, b.dot(rb).name) << i;
        EXPECT_EQ(a.dot(ra).t, b.dot(rb).t) << i;
        break;
      case RecordKind::Wire:
        EXPECT_EQ(a.wire(ra).x2, b.wire(rb).x2) << i;
        break;
      case RecordKind::Arc:
        EXPECT_EQ(a.arc(ra).radius, b.arc(rb).radius) << i;
        break;
    }
  }
}

TEST_P(PageViewTest, TranslationsOwnLoadGivesTheSameViewAndOneFailureLine) {
  PageWriter page = mixedPage(GetParam());
  // A name holding a zero byte: the view keeps that record's bytes from the file.
  page.add(Prop{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::string("A\0B", 3), "VV", 1, 0, 5, 5, 0, 0, 0});
  std::vector<RecordInfo> placed = page.records();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // One page that loads and three that break: inside a record, between two records, and after a
  // single byte, before the header is whole.
  const Case cases[] = {
      {"whole.zpb", page.bytes()},
      {"cut-in-note.zpb", page.prefix(placed[5].offset + 7)},
      {"cut-between.zpb", page.prefix(placed[2].offset)},
      {"cut-in-header.zpb", page.prefix(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write(c.name, c.bytes);
    zpb::PageView alone;
    const std::string aloneSaid = captureStderr([&] { alone = zpb::loadPageView(path); });
    zpb::PageView shared;
    LDSchModel model;
    zpb::TranslationResult result;
    const std::string sharedSaid =
        captureStderr([&] { result = zpb::translatePage(path, model, shared, path); });
    // A broken page must fail the translation just when a plain load calls it incomplete.
    EXPECT_EQ(result.loaded, alone.complete);
    expectSameView(shared, alone);
    // The translation's load names the absolute path; the line is printed once.
    EXPECT_EQ(aloneSaid.empty(), sharedSaid.empty());
    // Counting line ends shows that the load shared by translation and view reports a failure
    // once, not once for each of them.
    EXPECT_EQ(std::count(sharedSaid.begin(), sharedSaid.end(), '\n'), aloneSaid.empty() ? 0 : 1);
  }
  // The comparison above would also hold if both views had kept no bytes at all. This pass over
  // the whole page shows that the name with the zero byte did make the translation's view keep
  // some.
  bool rawKept = false;
  zpb::PageView whole;
  LDSchModel model;
  zpb::translatePage(dir_.path("whole.zpb"), model, whole, dir_.path("whole.zpb"));
  for (const zpb::PageRecord& r : whole.records) rawKept = rawKept || !whole.raw(r).empty();
  EXPECT_TRUE(rawKept);
}

TEST(PageView, WatchWithoutALoadGivesAViewThatDidNotOpen) {
  // The watch is given a path, but nothing is loaded before take(), so the view stays unopened and
  // no message is printed.
  zpb::PageViewWatch watch(tempRoot() + "/never-loaded.zpb");
  std::string said;
  zpb::PageView view;
  said = captureStderr([&] { view = watch.take(); });
  EXPECT_FALSE(view.opened);
  EXPECT_TRUE(said.empty());
}

TEST(PageView, MissingFileIsNotOpened) {
  zpb::PageView view;
  std::string err = captureStderr([&] { view = zpb::loadPageView(tempRoot() + "/no-such.zpb"); });
  // opened tells a file that could not be opened from one that broke while being read, where
  // opened is true and only complete is false.
  EXPECT_FALSE(view.opened);
  EXPECT_FALSE(view.complete);
  EXPECT_NE(err.find("no-such.zpb"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Orders, PageViewTest, ::testing::Values(Order::Little, Order::Big),
                         [](const auto& info) {
                           // GoogleTest needs parameter names that are unique and free of spaces
                           // and punctuation; these make a failing test's name show its byte
                           // order.
                           return info.param == Order::Little ? "Little" : "Big";
                         });

}  // namespace
