// LAZolvaneSchReader: record fields bit for bit, walks, second set, paths, isKindOf.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "schematic/lazolvaneschmessages.h"
#include "schematic/lazolvaneschreader.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using zpbtest::Order;
using zpbtest::PageWriter;
using Reader = LAZolvaneSchReader;

// Builds small pages with PageWriter, writes them into a temporary folder and checks what the
// reader hands back. The parameterised tests load a page through open() in the byte order under
// test, then walk one record kind at a time with its First and Next getters. Those getters return
// raw pointers that the caller must delete, so records that get inspected are held in Owned. The
// plain tests construct the reader directly, because they look at load errors, path lengths, class
// names and message sinks rather than at record content.
template <typename T>
using Owned = std::unique_ptr<T>;

// GoogleTest builds a new fixture for each test and parameter, so the folder, the captured text
// and the status start fresh in every run.
class SchReaderTest : public ::testing::TestWithParam<Order> {
 protected:
  // The page must be on disk first, because the reader loads its file during construction;
  // isReadBinarySuccess() can be asked as soon as this returns. The file name is fixed, so a
  // second call within one test replaces the earlier page on disk.
  std::unique_ptr<Reader> open(const PageWriter& w) {
    std::string path = dir_.write("page.zpb", w.bytes());
    std::unique_ptr<Reader> r;
    err_ = zpbtest::captureStderr([&] { r = std::make_unique<Reader>(LBString(path.c_str())); });
    return r;
  }
  // The byte order comes from the test parameter while the expected values stay the same, so a
  // field read without the right swap fails in one of the two runs.
  PageWriter writer() const { return PageWriter(GetParam()); }

  zpbtest::TempDir dir_;
  std::string err_;
  LBStatus status_;
};

TEST_P(SchReaderTest, WireFieldsAreSignedAndExact) {
  // The high bit decides the sign of what comes back: 0xFFFE arrives in y2 as 65534 - 65536 = -2,
  // 0x81 in lt as 129 - 256 = -127 and 0xC8 in head as 200 - 256 = -56, while 0x7F stays 127. The
  // values -32768 and 32767 are the ends of the signed 16-bit range.
  zpbtest::Wire wire{-1, -32768, 32767, 0xFFFE, 0x81, 0x7F, 0, -3, 0xC8};
  auto r = open(writer().add(wire));
  ASSERT_TRUE(r->isReadBinarySuccess());
  Owned<Reader::zolvane_inwire_s> w(r->getFirstInWire_s(&status_));
  ASSERT_NE(w, nullptr);
  // The test never sets nUsed on the page. Each kind is expected to show its own constant: 5 for
  // comp, 6 for wire, 7 for arc, 8 for note and 9 for prop; a conn record shows 10 in drawingNo.
  EXPECT_EQ(w->nUsed, 6);
  EXPECT_EQ(w->head, -56);
  EXPECT_EQ(w->x1, -1);
  EXPECT_EQ(w->y1, -32768);
  EXPECT_EQ(w->x2, 32767);
  EXPECT_EQ(w->y2, -2);
  EXPECT_EQ(w->lt, -127);
  EXPECT_EQ(w->unUsed, 127);
  EXPECT_EQ(w->pattern, 0);
  EXPECT_EQ(w->soe, -3);
  // A getter that finds its record must leave the status untouched, with neither a failure nor a
  // message added.
  EXPECT_EQ(status_.getFailureCount(), 0);
  EXPECT_EQ(status_.getMessageCount(), 0);
}

TEST_P(SchReaderTest, ArcComponentNoteFields) {
  // 0xFF must come back in color as 255 - 256 = -1, and 0x80 in unUsed as 128 - 256 = -128, the
  // lowest value of a signed byte.
  zpbtest::Arc arc{10, -20, 30, 45, -90, 0xFF, 0x80, 5, 1};
  zpbtest::Comp comp;
  comp.x = 120, comp.y = -40, comp.color = 200, comp.unUsed = 1, comp.angle = -90;
  comp.spare = 12, comp.name = "RES", comp.version = -2, comp.soe = 77;
  comp.pins = {{1, 2}, {3, 4}, {5, 6}};
  zpbtest::Note note;
  note.x = 120, note.y = -40, note.color = 99, note.unUsed = 2, note.angle = 180;
  note.slant = -1, note.size = 10, note.oi = 3, note.justification = 0xFF, note.font = 4;
  note.text = "abc", note.soe = 9, note.head = 1;
  auto r = open(writer().add(arc).add(comp).add(note));
  ASSERT_TRUE(r->isReadBinarySuccess());

  Owned<Reader::zolvane_inarc_s> a(r->getFirstInArc_s(&status_));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->nUsed, 7);
  EXPECT_EQ(a->head, 1);
  EXPECT_EQ(a->x, 10);
  EXPECT_EQ(a->y, -20);
  EXPECT_EQ(a->radius, 30);
  EXPECT_EQ(a->start, 45);
  EXPECT_EQ(a->stop, -90);
  EXPECT_EQ(a->color, -1);
  EXPECT_EQ(a->unUsed, -128);
  EXPECT_EQ(a->soe, 5);

  Owned<Reader::zolvane_incomp_s> c(r->getFirstInComp_s(&status_));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->nUsed, 5);
  EXPECT_EQ(c->x, 120);
  EXPECT_EQ(c->y, -40);
  EXPECT_EQ(c->color, -56);
  EXPECT_EQ(c->unUsed, 1);
  EXPECT_EQ(c->angle, -90);
  EXPECT_EQ(c->spare, 12);
  EXPECT_STREQ(c->name, "RES");
  EXPECT_EQ(c->version, -2);
  // Three pins were written, but only their number comes back. Code using this record must not
  // treat nondPin as the length of an array behind pins, which is null.
  EXPECT_EQ(c->nondPin, 3);
  EXPECT_EQ(c->pins, nullptr);
  EXPECT_EQ(c->soe, 77);

  Owned<Reader::zolvane_innote_s> n(r->getFirstInNote_s(&status_));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->nUsed, 8);
  EXPECT_EQ(n->head, 1);
  EXPECT_EQ(n->x, 120);
  EXPECT_EQ(n->y, -40);
  EXPECT_EQ(n->color, 99);
  EXPECT_EQ(n->unUsed, 2);
  EXPECT_EQ(n->angle, 180);
  EXPECT_EQ(n->slant, -1);
  EXPECT_EQ(n->size, 10);
  EXPECT_EQ(n->oi, 3);
  EXPECT_EQ(n->justification, -1);
  EXPECT_EQ(n->font, 4);
  EXPECT_STREQ(n->text, "abc");
  EXPECT_EQ(n->soe, 9);
}

TEST_P(SchReaderTest, PropertyAndDotFields) {
  zpbtest::Prop prop;
  prop.w1 = 11, prop.w2 = 22, prop.color = 3, prop.unUsed = 4, prop.angle = 90, prop.slant = 5;
  prop.size = 6, prop.oi = 7, prop.justification = 1, prop.font = 2, prop.name = "PINTYPE";
  // Both numbers need more than one byte: 1025 is 0x0401 and 256 is 0x0100, so a reader that kept
  // only the low byte would give 1 and 0.
  prop.value = "IN", prop.nvvv = 1025, prop.owner = 256, prop.x1 = 120, prop.y1 = -40;
  prop.x2 = 30, prop.y2 = -10, prop.soe = -1;
  zpbtest::Dot dot;
  dot.x = -5, dot.y = 6, dot.name = "NET1";
  // The page carries 1000 to 1012 here, all nonzero, so the zeros expected at the end of the test
  // show that these values are dropped and not merely absent.
  for (int i = 0; i < 13; i++) dot.t[i] = 1000 + i;
  auto r = open(writer().add(prop).add(dot).dot(0, 0, "NET1"));
  ASSERT_TRUE(r->isReadBinarySuccess());

  Owned<Reader::zolvane_inprop_s> p(r->getFirstInProp_s(&status_));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->nUsed, 9);
  EXPECT_EQ(p->x, 0);  // w1 and w2 are not carried
  EXPECT_EQ(p->y, 0);
  EXPECT_EQ(p->color, 3);
  EXPECT_EQ(p->unUsed, 4);
  EXPECT_EQ(p->angle, 90);
  EXPECT_EQ(p->slant, 5);
  EXPECT_EQ(p->size, 6);
  EXPECT_EQ(p->oi, 7);
  EXPECT_EQ(p->justification, 1);
  EXPECT_EQ(p->font, 2);
  EXPECT_STREQ(p->name, "PINTYPE");
  EXPECT_STREQ(p->value, "IN");
  EXPECT_EQ(p->nvvv, 1025);
  EXPECT_EQ(p->owner, 256);
  EXPECT_EQ(p->x1, 120);
  EXPECT_EQ(p->y1, -40);
  EXPECT_EQ(p->x2, 30);
  EXPECT_EQ(p->y2, -10);
  EXPECT_EQ(p->soe, -1);

  // Walks run from the last record written to the first, so First gives the plain dot at 0, 0 and
  // Next gives the one with the filled fields.
  Owned<Reader::zolvane_inconn_s> last(r->getFirstInConn_s(&status_));
  Owned<Reader::zolvane_inconn_s> d(r->getNextInConn_s(&status_));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->drawingNo, 10);
  EXPECT_EQ(d->x, -5);
  EXPECT_EQ(d->y, 6);
  EXPECT_STREQ(d->name, "NET1");
  EXPECT_EQ(d->name, last->name);  // both point at the one interned text
  // The braced list compiles only while all its members have one common type, so changing the type
  // of a single field breaks this loop.
  for (int16_t field : {d->xdisp, d->spare1, d->bubbleable, d->defaultState, d->x2, d->spare2,
                        d->x3, d->spare3, d->f, d->size, d->angle, d->justification, d->soe})
    EXPECT_EQ(field, 0);
}

TEST_P(SchReaderTest, WalksRunInReverseAndSkipTheSecondSet) {
  zpbtest::Wire hidden;
  hidden.x1 = 99;
  // Places this wire in the second set, between two ordinary wires. Its x1 of 99 would show up in
  // the walk if the getters did not leave that set out.
  hidden.second = true;
  auto r = open(writer().wire(1, 0, 0, 0).add(hidden).wire(2, 0, 0, 0));
  ASSERT_TRUE(r->isReadBinarySuccess());
  Owned<Reader::zolvane_inwire_s> b(r->getFirstInWire_s(&status_));
  Owned<Reader::zolvane_inwire_s> a(r->getNextInWire_s(&status_));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b->x1, 2);
  EXPECT_EQ(a->x1, 1);
  // Two of the three wires written have been seen, so the walk must end here.
  EXPECT_EQ(r->getNextInWire_s(&status_), nullptr);
  EXPECT_EQ(r->getNextInWire_s(&status_), nullptr);  // past the end stays null
  // First restarts; every call builds a new object.
  Owned<Reader::zolvane_inwire_s> again(r->getFirstInWire_s(&status_));
  Owned<Reader::zolvane_inwire_s> twice(r->getFirstInWire_s(&status_));
  EXPECT_NE(again.get(), twice.get());
  EXPECT_EQ(again->x1, 2);
  EXPECT_EQ(twice->x1, 2);
}

TEST_P(SchReaderTest, EmptyKindsAndNextBeforeFirstGiveNull) {
  auto r = open(writer());
  ASSERT_TRUE(r->isReadBinarySuccess());
  // Asked before any First call, to check that a cursor that was never set gives null instead of
  // reading a record.
  EXPECT_EQ(r->getNextInWire_s(&status_), nullptr);
  EXPECT_EQ(r->getFirstInWire_s(&status_), nullptr);
  EXPECT_EQ(r->getFirstInArc_s(&status_), nullptr);
  EXPECT_EQ(r->getFirstInComp_s(&status_), nullptr);
  EXPECT_EQ(r->getFirstInNote_s(&status_), nullptr);
  EXPECT_EQ(r->getFirstInProp_s(&status_), nullptr);
  EXPECT_EQ(r->getFirstInConn_s(&status_), nullptr);
}

TEST_P(SchReaderTest, StringsOutliveTheReader) {
  auto r = open(writer().note(0, 0, "abc").prop("NAME", "VALUE", 0, 0, 0).dot(0, 0, "D"));
  Owned<Reader::zolvane_innote_s> n(r->getFirstInNote_s(&status_));
  Owned<Reader::zolvane_inprop_s> p(r->getFirstInProp_s(&status_));
  Owned<Reader::zolvane_inconn_s> d(r->getFirstInConn_s(&status_));
  // Destroys the reader while the three records live on. Their texts must therefore not depend on
  // memory that goes away with the reader.
  r.reset();
  EXPECT_EQ(n->text.getLength(), 3);
  EXPECT_STREQ(n->text, "abc");
  EXPECT_STREQ(p->name, "NAME");
  EXPECT_STREQ(p->value, "VALUE");
  EXPECT_STREQ(d->name, "D");
}

// Released chains walk nothing, while the load still counts as a success and the texts the
// records share stay; a failed or a watched load keeps what it has.
TEST_P(SchReaderTest, ReleasedChainsWalkNothingButTheLoadStands) {
  auto r = open(writer().wire(1, 2, 3, 4).prop("NAME", "VALUE", 0, 0, 0));
  Owned<Reader::zolvane_inprop_s> p(r->getFirstInProp_s(&status_));
  // Leaves the wire cursor standing on a live node, which the release below then frees.
  Owned<Reader::zolvane_inwire_s> w(r->getFirstInWire_s(&status_));
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(r->mayReleaseChains());
  EXPECT_TRUE(r->releaseChains());
  EXPECT_TRUE(r->isReadBinarySuccess());
  EXPECT_EQ(r->getFirstRecordSet(), nullptr);
  EXPECT_EQ(r->getInWire_s(&status_), nullptr);  // the cursor stood on a freed node
  EXPECT_EQ(r->getNextInProp_s(&status_), nullptr);
  EXPECT_EQ(r->getFirstInProp_s(&status_), nullptr);
  // A release works once: with the chains gone, both the question and a second attempt answer
  // false.
  EXPECT_FALSE(r->mayReleaseChains());
  EXPECT_FALSE(r->releaseChains());
  EXPECT_STREQ(p->name, "NAME");

  const binobserver_s observer{};
  std::unique_ptr<Reader> watched;
  {
    // The watch lives only while the reader is constructed. The checks after this block show that
    // the load stays marked as watched once the watch itself is gone.
    LAZolvaneSchLoadWatch watch(&observer, nullptr);
    watched = open(writer().prop("NAME", "VALUE", 0, 0, 0));
  }
  EXPECT_FALSE(watched->mayReleaseChains());
  EXPECT_FALSE(watched->releaseChains());
  ASSERT_NE(watched->getFirstRecordSet(), nullptr);
  // Reads through the chain after the refused release, which proves that the nodes and their texts
  // were kept.
  EXPECT_STREQ(watched->getFirstRecordSet()->props->name, "NAME");
}

// Runs every TEST_P above twice. The lambda gives the runs readable suffixes, Little and Big, in
// place of index numbers.
INSTANTIATE_TEST_SUITE_P(Orders, SchReaderTest, ::testing::Values(Order::Little, Order::Big),
                         [](const auto& info) {
                           return info.param == Order::Little ? "Little" : "Big";
                         });

TEST(SchReaderLoad, FailedLoadsReportOnceAndWalkNothing) {
  zpbtest::TempDir dir;
  std::string missing = dir.path("missing.zpb");
  std::unique_ptr<Reader> r;
  std::string err =
      zpbtest::captureStderr([&] { r = std::make_unique<Reader>(LBString(missing.c_str())); });
  // Compares the whole captured text, so a second report of the same failure would fail the test
  // as well.
  EXPECT_EQ(err, missing + ": No such file or directory\n");
  EXPECT_FALSE(r->isReadBinarySuccess());
  EXPECT_FALSE(r->releaseChains());
  // Asked again because the refused release just before must not change the outcome of the load.
  EXPECT_FALSE(r->isReadBinarySuccess());
  LBStatus status;
  EXPECT_EQ(r->getFirstInWire_s(&status), nullptr);
  EXPECT_EQ(r->getNextInProp_s(&status), nullptr);
  EXPECT_EQ(status.getFailureCount(), 0);
}

// Paths go through a 1000-byte buffer: 999 bytes are accepted, longer ones are refused
// like a name the system cannot take, without overrunning anything.
TEST(SchReaderLoad, PathOf999BytesIsAccepted) {
#ifdef _WIN32
  GTEST_SKIP() << "folders of a 999-byte path pass the system's path limit here";
#endif
  zpbtest::TempDir dir;
  std::string base = dir.dir() + "/";
  // Build a 999-byte path out of nested folders (each component under the name limit).
  std::string path = base;
  // Each round adds 151 characters, and the loop stops at a length from 799 to 949 if the base is
  // shorter than that. The file name then needs 50 to 200 characters, short enough for one path
  // component. A base of 30 grows to 30 + 6 * 151 = 936 and leaves 63.
  while (path.size() + 200 < ZPB_MAX_PATH) {
    path += std::string(150, 'd');
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    path += "/";
  }
  path += std::string(ZPB_MAX_PATH - path.size(), 'p');
  ASSERT_EQ(path.size(), static_cast<size_t>(ZPB_MAX_PATH));
  PageWriter w;
  w.wire(1, 2, 3, 4);
  w.writeFile(path);
  std::unique_ptr<Reader> r;
  std::string err =
      zpbtest::captureStderr([&] { r = std::make_unique<Reader>(LBString(path.c_str())); });
  EXPECT_EQ(err, "");
  EXPECT_TRUE(r->isReadBinarySuccess());
}

TEST(SchReaderLoad, LongerPathIsRefusedWithoutBeingOpened) {
  // The slash plus 999 letters is one byte more than the longest path accepted.
  std::string longer = "/" + std::string(ZPB_MAX_PATH, 'x');  // 1000 bytes
  std::unique_ptr<Reader> r;
  std::string err =
      zpbtest::captureStderr([&] { r = std::make_unique<Reader>(LBString(longer.c_str())); });
  EXPECT_EQ(err, longer + ": " + std::strerror(ENAMETOOLONG) + "\n");
  EXPECT_FALSE(r->isReadBinarySuccess());
}

TEST(SchReaderKind, ExactNameOrTheBaseAnswers) {
  zpbtest::TempDir dir;
  std::string path = dir.write("p.zpb", PageWriter().bytes());
  Reader r{LBString(path.c_str())};
  EXPECT_TRUE(r.isKindOf("LAZolvaneSchReader"));
  EXPECT_TRUE(r.isKindOf("LBObject"));
  // The near misses differ in one letter's case, by one extra character and by one missing
  // character, so a comparison that ignores case or matches only a prefix would fail.
  EXPECT_FALSE(r.isKindOf("LAZolvaneSchreader"));
  EXPECT_FALSE(r.isKindOf("LAZolvaneSchReaderX"));
  EXPECT_FALSE(r.isKindOf("LAZolvaneSchReade"));
  EXPECT_STREQ(*r.getClassName(), "LAZolvaneSchReader");
  // Compares pointers, not text: two separate readers must return the same name object.
  EXPECT_EQ(r.getClassName(), Reader{LBString(path.c_str())}.getClassName());
}

}  // namespace

// The host's sink gets each failure line, nested sinks hand the thread back
// in order, and with none left the stream gets the lines again.
TEST(SchMessageSink, CollectsLinesAndNests) {
  zpbtest::TempDir dir;
  std::string missing = dir.path("missing.zpb");
  // Two bytes are too few for a page, so this file opens but its load ends early.
  std::string cut = dir.write("cut.zpb", std::vector<uint8_t>{0x01, 0x02});
  std::string tooLong(ZPB_MAX_PATH + 1, 'a');
  std::string err = zpbtest::captureStderr([&] {
    LAZolvaneSchMessageSink outer;
    // The temporary reader loads and is destroyed within this statement; only the line it reports
    // matters.
    Reader(LBString(missing.c_str()));
    {
      LAZolvaneSchMessageSink inner;
      Reader(LBString(cut.c_str()));
      Reader(LBString(tooLong.c_str()));
      // Sink lines carry no line end, unlike the text on the stream. The parentheses around the
      // vector keep its commas from splitting the macro's arguments.
      EXPECT_EQ(inner.lines(),
                (std::vector<std::string>{cut + ": premature end of file",
                                          tooLong + ": " + std::strerror(ENAMETOOLONG)}));
      EXPECT_EQ(inner.last(), tooLong + ": " + std::strerror(ENAMETOOLONG));
    }
    Reader(LBString(cut.c_str()));
    // The outer sink has the lines from before and after the inner one's life, but none of the two
    // that the inner one took.
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{missing + ": No such file or directory",
                                                       cut + ": premature end of file"}));
    outer.clear();
    EXPECT_EQ(outer.last(), "");
  });
  EXPECT_EQ(err, "");
  // Both sinks ended with the lambda above, so this line reaches standard error again.
  err = zpbtest::captureStderr([&] { Reader(LBString(cut.c_str())); });
  EXPECT_EQ(err, cut + ": premature end of file\n");
}
