// The translation report: each finding on a small page made for it, none on a clean page.
#include "analysis/report.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using namespace zpbtest;

// The loader's messages are captured so they don't mix with the test output, and the view is
// filled through the lambda's reference. Each call uses the name p.zpb, so a second load in the
// same directory stands for a new page under the old path.
zpb::PageView load(const PageWriter& page, TempDir& dir) {
  std::string path = dir.write("p.zpb", page.bytes());
  zpb::PageView view;
  captureStderr([&] { view = zpb::loadPageView(path); });
  return view;
}

// A page the translator takes whole.
const char* const kClean = R"(
comp 0 0 "FRAME"
prop "COMMENT_BODY" "TRUE" at=0,0
comp 300 500 "RES" pins=(0,50)(0,-50)
prop "PATH" "I1" at=300,500
prop "VALUE" "10K" at=300,500
prop "PINTYPE" "IN" owner=256 at=300,500,0,50
wire 300 550 300 650
prop "SIG_NAME" "VIN" owner=1 at=300,550,300,650
arc 10 10 5 0 90
note 10 20 "hello"
)";

// One row is one page: extra is appended to kClean, and code and record describe the first finding
// expected from it.
struct Case {
  const char* name;
  const char* extra;  // statements added to the clean page
  const char* code;
  int record;  // index of the record the finding names (in file order), -1: none
};

// The ten records of kClean have the indexes 0 to 9, so a record added by extra is number 10. Rows
// with 2 or 6 name an older record instead, the RES component or the wire. In
// ComponentHiddenAtTheSamePlace the added component takes over the place 300,500 and with it the
// PATH, so the finding falls on record 2. Adding a record to kClean shifts these numbers.
const Case kCases[] = {
    {"SecondSet", "wire 1 1 2 2 second", "second-set", 10},
    {"Dot", "dot 300 550 \"VIN\"", "dot", 10},
    {"ComponentWithoutPath", "comp 700 700 \"LONE\"", "component-without-path", 10},
    {"ComponentHiddenAtTheSamePlace", "comp 300 500 \"RES\"", "component-without-path", 2},
    {"OwnerNotFound", "prop \"X\" \"1\" at=5,5", "property-owner-not-found", 10},
    {"WireOwnerNotFound", "prop \"SIG_NAME\" \"N\" owner=1 at=300,650,300,550",
     "property-owner-not-found", 10},
    {"PinOwnerNotFound", "prop \"PINTYPE\" \"IN\" owner=256 at=1,1,0,50",
     "property-owner-not-found", 10},
    {"OwnerKindNotTranslated", "prop \"X\" \"1\" owner=4 at=300,500", "property-owner-not-found",
     10},
    {"PathOfAnotherOwner", "prop \"PATH\" \"I9\" owner=1 at=300,500", "property-owner-not-found",
     10},
    {"ArcOfNoRadius", "arc 10 10 0 0 90", "arc-not-drawn", 10},
    {"RepeatedName", "comp 900 900 \"RES\"\nprop \"PATH\" \"I1\" at=900,900",
     "repeated-instance-name", 2},
    // The clean page's wire (record 6) loses its SIG_NAME to the later wire with the same ends.
    {"RepeatedWireEnds", "wire 300 550 300 650", "repeated-wire-ends", 6},
    {"TextCutAtZero", "note 1 1 \"ab\\0cd\"", "string-cut-at-zero", 10},
    {"BytesAfterTrailer", "tail 00 01", "bytes-after-trailer", -1},
};

TEST(Report, CleanPageHasNoFindings) {
  TempDir dir;
  zpb::PageView view = load(fromText(kClean), dir);
  ASSERT_TRUE(view.complete);
  // An empty message list must add nothing to the report; the parameterized test below passes a
  // null pointer instead.
  std::vector<zpb::StatusMessage> none;
  EXPECT_TRUE(zpb::reportPage(view, zpb::buildItems(view), &none).empty());
  // Wires that share their ends but get no property lose nothing.
  view = load(fromText(std::string(kClean) + "wire 1 1 2 2\nwire 1 1 2 2\n"), dir);
  EXPECT_TRUE(zpb::reportPage(view, zpb::buildItems(view), &none).empty());
}

class ReportCase : public ::testing::TestWithParam<Case> {};

TEST_P(ReportCase, FindsItWithItsOffset) {
  const Case& c = GetParam();
  TempDir dir;
  // kClean ends with a line break, so extra begins a statement of its own; RepeatedName carries
  // two statements with a break between them.
  PageWriter page = fromText(std::string(kClean) + c.extra + "\n");
  zpb::PageView view = load(page, dir);
  // Every row must still load completely, even the one with bytes after the trailer: these are
  // findings on a readable page, not load failures.
  ASSERT_TRUE(view.complete);
  std::vector<zpb::Warning> found = zpb::reportPage(view, zpb::buildItems(view), nullptr);
  // Stops here on an empty report, because front() of an empty vector is undefined.
  ASSERT_FALSE(found.empty());
  const zpb::Warning& w = found.front();
  EXPECT_EQ(w.code, c.code) << w.message;
  if (c.record >= 0) {
    // The page writer keeps the offset at which it put each record, so the expected offset follows
    // the page text and needs no fixed number.
    EXPECT_EQ(w.offset, static_cast<long>(page.records().at(c.record).offset)) << w.message;
    EXPECT_TRUE(w.hasRecord);
  } else {
    // Only BytesAfterTrailer comes here. Its finding belongs to no record, so the place is derived
    // from the writer's own offset.
    EXPECT_EQ(w.offset, static_cast<long>(page.offset()) + 4);
  }
  EXPECT_FALSE(w.message.empty());
  // Held as a std::string so that the comparisons below compare text; two char pointers would
  // compare by address.
  const std::string code = c.code;
  if (code == "property-owner-not-found") {
    EXPECT_TRUE(w.hasOwner);
  }
  // A repeated instance name gives two findings, and the checks above look at the front one, on
  // record 2. For the other kinds the count of one shows that the added statement sets off nothing
  // else.
  EXPECT_EQ(found.size(), code == "repeated-instance-name" ? 2u : 1u);
  // The owners' compact form gives the same report, finding for finding.
  const std::vector<zpb::Warning> compact = zpb::reportPage(view, zpb::findOwners(view), nullptr);
  // Sizes must agree before the loop, which indexes both lists with the same i.
  ASSERT_EQ(compact.size(), found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(compact[i].code, found[i].code) << i;
    EXPECT_EQ(compact[i].offset, found[i].offset) << i;
    EXPECT_EQ(compact[i].message, found[i].message) << i;
    EXPECT_EQ(compact[i].hasOwner, found[i].hasOwner) << i;
    EXPECT_EQ(compact[i].key, found[i].key) << i;
  }
}

// The row's name becomes the end of the test's name, so GoogleTest needs it to be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Kinds, ReportCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

#if !defined(_WIN32)
// A page that is not a regular file cannot be read again for its texts' bytes: a text cut at a
// zero byte is still found, by the lengths of the texts read.
TEST(Report, TextCutAtZeroOfAPageReadThroughAPipe) {
  TempDir dir;
  const PageWriter page = fromText(std::string(kClean) + "note 1 1 \"ab\\0cd\"\n");
  const std::string fifo = dir.path("p.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until somebody opens it for reading, so the writer needs its
  // own thread while this one loads the page.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const std::vector<uint8_t>& bytes = page.bytes();
    // A write to a pipe may take fewer bytes than asked for, so the loop goes on from the first
    // byte not yet written.
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Closing the last write end is what gives the reader its end of file.
    close(fd);
  });
  zpb::PageView view;
  captureStderr([&] { view = zpb::loadPageView(fifo); });
  // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
  // that is still joinable ends the process.
  writer.join();
  ASSERT_TRUE(view.complete);
  // Shows that the page really took the path without the texts' bytes, so the finding below comes
  // from that path.
  EXPECT_FALSE(view.textsRead);
  const std::vector<zpb::Warning> found = zpb::reportPage(view, zpb::findOwners(view), nullptr);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, "string-cut-at-zero");
  EXPECT_EQ(found[0].offset, static_cast<long>(page.records().at(10).offset));
}
#endif

TEST(Report, TranslatorMessagesAndOwnerDetails) {
  TempDir dir;
  PageWriter page = fromText(std::string(kClean) + "prop \"X\" \"1\" owner=4 at=300,500\n");
  zpb::PageView view = load(page, dir);
  // The three parts of a message reappear below joined as "kmt-000: Syntax error".
  std::vector<zpb::StatusMessage> messages = {{"kmt", "000", "Syntax error"}};
  std::vector<zpb::Warning> found = zpb::reportPage(view, zpb::buildItems(view), &messages);
  // The finding on the page comes first and the translator's message after it.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].owner, 4);
  // The key is made of the property's at=300,500, joined by a dot.
  EXPECT_EQ(found[0].key, "300.500");
  EXPECT_EQ(found[1].code, "translator-message");
  EXPECT_EQ(found[1].message, "kmt-000: Syntax error");
  // A translator message points at no place in the page, hence -1.
  EXPECT_EQ(found[1].offset, -1);
}

TEST(Report, CheckCountsByKindAndSet) {
  TempDir dir;
  std::string path =
      dir.write("p.zpb", fromText(std::string(kClean) + "wire 1 1 2 2 second\n").bytes());
  zpb::PageCheck check = zpb::checkPage(path, true);
  EXPECT_TRUE(check.loaded);
  EXPECT_TRUE(check.translated);
  // The first index is the record kind and the second the set: kClean's wire counts in set 0, the
  // added wire marked second in set 1.
  EXPECT_EQ(check.counts[1][0], 1u);  // wires, first set
  EXPECT_EQ(check.counts[1][1], 1u);
  // COMMENT_BODY, PATH, VALUE, PINTYPE and SIG_NAME.
  EXPECT_EQ(check.counts[4][0], 5u);  // properties
  ASSERT_EQ(check.warnings.size(), 1u);

  // Forty bytes end inside the property that starts at 28. The failure offset names the start of
  // that record, not the byte where the data ran out.
  std::string broken = dir.write("b.zpb", fromText(kClean).prefix(40));
  // The result object is reused: its flags were true after the first check, so the false values
  // below must come from this one.
  captureStderr([&] { check = zpb::checkPage(broken, true); });
  EXPECT_FALSE(check.loaded);
  EXPECT_FALSE(check.translated);
  EXPECT_EQ(check.failureOffset, 28);  // the first property, after the 24-byte frame
}

}  // namespace
