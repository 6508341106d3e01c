// Page loading: byte orders, chains, sets, strings, every failure line, truncation.
#include "reader/binpage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using zpbtest::Order;
using zpbtest::PageWriter;

std::string orderName(const ::testing::TestParamInfo<Order>& info) {
  return info.param == Order::Little ? "Little" : "Big";
}

// Loads pages written by a PageWriter into a fresh zone and keeps what the load printed.
class LoadTest : public ::testing::TestWithParam<Order> {
 protected:
  void TearDown() override {
    for (zone_s* z : zones_) zonedestroy(z);
  }

  PageWriter writer() const { return PageWriter(GetParam()); }

  binpage_s* load(const std::vector<uint8_t>& bytes, const std::string& name = "page.zpb") {
    path_ = dir_.write(name, bytes);
    return loadPath(path_);
  }
  binpage_s* load(const PageWriter& w) { return load(w.bytes()); }

  binpage_s* loadPath(const std::string& path) {
    zone_s* zone = zonecreate();
    zones_.push_back(zone);
    binpage_s* page = nullptr;
    err_ = zpbtest::captureStderr([&] { page = loadbinpage(path.c_str(), zone); });
    return page;
  }

  // Expects a failed load with exactly this message after the file's name.
  void expectFailure(const std::vector<uint8_t>& bytes, const std::string& message) {
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_EQ(err_, path_ + ": " + message + "\n");
  }

  zpbtest::TempDir dir_;
  std::string path_;
  std::string err_;
  std::vector<zone_s*> zones_;
};

template <typename Node>
int chainLength(const Node* n) {
  int count = 0;
  for (; n != nullptr; n = n->next) count++;
  return count;
}

void expectEmpty(const binset_s* set) {
  EXPECT_EQ(set->wires, nullptr);
  EXPECT_EQ(set->arcs, nullptr);
  EXPECT_EQ(set->comps, nullptr);
  EXPECT_EQ(set->notes, nullptr);
  EXPECT_EQ(set->props, nullptr);
  EXPECT_EQ(set->conns, nullptr);
}

TEST_P(LoadTest, ShortestPageIsEmpty) {
  std::vector<uint8_t> bytes = writer().bytes();
  ASSERT_EQ(bytes.size(), 8u);
  binpage_s* page = load(bytes);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(err_, "");
  ASSERT_NE(page->sets[0], nullptr);
  ASSERT_NE(page->sets[1], nullptr);
  expectEmpty(page->sets[0]);
  expectEmpty(page->sets[1]);
}

TEST_P(LoadTest, AnyHeaderWordWithHighByteTwo) {
  for (int lo : {0, 1, 3, 5, 0x80, 0xFF}) {
    PageWriter w = writer();
    w.header(static_cast<uint16_t>(0x200 | lo), 0xBEEF).trailerIgnored(0x1234);
    w.wire(1, 2, 3, 4);
    binpage_s* page = load(w);
    ASSERT_NE(page, nullptr) << "low byte " << lo;
    EXPECT_EQ(chainLength(page->sets[0]->wires), 1);
  }
}

TEST_P(LoadTest, ChainsRunInReverseFileOrder) {
  PageWriter w = writer();
  w.wire(1, 0, 0, 0).wire(2, 0, 0, 0).wire(3, 0, 0, 0);
  w.comp(10, 20, "U1", {{1, 2}, {3, 4}, {5, 6}});
  binpage_s* page = load(w);
  ASSERT_NE(page, nullptr);
  const binwire_s* wire = page->sets[0]->wires;
  for (int x : {3, 2, 1}) {
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->w[1], x);
    wire = wire->next;
  }
  EXPECT_EQ(wire, nullptr);
  const bincomp_s* comp = page->sets[0]->comps;
  ASSERT_NE(comp, nullptr);
  EXPECT_EQ(comp->nondPin, 3);
  const binpin_s* pin = comp->pins;
  for (int x : {5, 3, 1}) {
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->x, x);
    EXPECT_EQ(pin->y, x + 1);
    pin = pin->next;
  }
  EXPECT_EQ(pin, nullptr);
}

TEST_P(LoadTest, EveryWordOfEveryKindIsKept) {
  PageWriter w = writer();
  zpbtest::Wire wire{-1, -32768, 32767, 5, 0x81, 0x7F, -2, 0x1234, 0x33};
  zpbtest::Arc arc{7, 8, 9, 10, 11, 0xFE, 0x01, -7, 0x44};
  zpbtest::Comp comp;
  comp.x = 120, comp.y = -40, comp.color = 3, comp.unUsed = 4, comp.angle = 90, comp.spare = 77;
  comp.name = "RES", comp.version = 2, comp.pins = {{30, -10}}, comp.soe = 99, comp.head = 1;
  zpbtest::Note note;
  note.x = 120, note.y = -40, note.color = 5, note.angle = 180, note.slant = 1, note.size = 10;
  note.oi = 6, note.justification = 2, note.font = 3, note.text = "hello", note.soe = 11;
  zpbtest::Prop prop;
  prop.w1 = 0x1111, prop.w2 = 0x2222, prop.color = 1, prop.size = 12, prop.name = "PATH";
  prop.value = "I7", prop.nvvv = 1025, prop.owner = 256, prop.x1 = 1, prop.y1 = 2;
  prop.x2 = 30, prop.y2 = -10, prop.soe = 13;
  zpbtest::Dot dot;
  dot.x = 5, dot.y = 6, dot.name = "N1";
  for (int i = 0; i < 13; i++) dot.t[i] = 100 + i;
  w.add(wire).add(arc).add(comp).add(note).add(prop).add(dot);
  binpage_s* page = load(w);
  ASSERT_NE(page, nullptr) << err_;
  const binset_s* s = page->sets[0];
  const std::vector<binword_t> wireWords{0x3306, 0xFFFF, 0x8000, 0x7FFF, 5, 0x7F81, 0xFFFE, 0x1234};
  EXPECT_EQ(std::vector<binword_t>(s->wires->w, s->wires->w + 8), wireWords);
  const std::vector<binword_t> arcWords{0x4407, 7, 8, 9, 10, 11, 0x01FE, 0xFFF9};
  EXPECT_EQ(std::vector<binword_t>(s->arcs->w, s->arcs->w + 8), arcWords);
  const bincomp_s* c = s->comps;
  EXPECT_EQ(std::vector<binword_t>(c->w, c->w + 6),
            (std::vector<binword_t>{0x0105, 120, 0xFFD8, 0x0403, 90, 77}));
  EXPECT_STREQ(c->name, "RES");
  EXPECT_EQ(c->version, 2);
  EXPECT_EQ(c->soe, 99);
  EXPECT_EQ(c->pins->y, 0xFFF6);
  const binnote_s* n = s->notes;
  EXPECT_EQ(std::vector<binword_t>(n->w, n->w + 9),
            (std::vector<binword_t>{8, 120, 0xFFD8, 5, 180, 1, 10, 6, 0x0302}));
  EXPECT_STREQ(n->text, "hello");
  EXPECT_EQ(n->soe, 11);
  const binprop_s* p = s->props;
  EXPECT_EQ(p->w[1], 0x1111);
  EXPECT_EQ(p->w[2], 0x2222);
  EXPECT_EQ(p->w[6], 12);
  EXPECT_STREQ(p->name, "PATH");
  EXPECT_STREQ(p->value, "I7");
  EXPECT_EQ(std::vector<binword_t>(p->p, p->p + 7),
            (std::vector<binword_t>{1025, 256, 1, 2, 30, 0xFFF6, 13}));
  const binconn_s* d = s->conns;
  EXPECT_EQ(std::vector<binword_t>(d->w, d->w + 3), (std::vector<binword_t>{10, 5, 6}));
  EXPECT_STREQ(d->name, "N1");
  for (int i = 0; i < 13; i++) EXPECT_EQ(d->t[i], 100 + i);
}

TEST_P(LoadTest, SetBitSendsRecordsToTheSecondSet) {
  PageWriter w = writer();
  zpbtest::Wire second;
  second.x1 = 9;
  second.second = true;
  w.wire(1, 0, 0, 0).add(second);
  zpbtest::Note note;
  note.text = "n";
  note.second = true;
  w.add(note);
  binpage_s* page = load(w);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(chainLength(page->sets[0]->wires), 1);
  EXPECT_EQ(page->sets[0]->wires->w[1], 1);
  ASSERT_EQ(chainLength(page->sets[1]->wires), 1);
  EXPECT_EQ(page->sets[1]->wires->w[0], 0x86);
  EXPECT_EQ(page->sets[0]->notes, nullptr);
  EXPECT_EQ(chainLength(page->sets[1]->notes), 1);
}

TEST_P(LoadTest, ComponentWithoutPinPairs) {
  for (int count : {0, -1, -32768}) {
    PageWriter w = writer();
    zpbtest::Comp comp;
    comp.name = "C";
    comp.nondPin = count;
    comp.soe = 4321;
    w.add(comp);
    binpage_s* page = load(w);
    ASSERT_NE(page, nullptr) << count;
    EXPECT_EQ(page->sets[0]->comps->pins, nullptr);
    EXPECT_EQ(page->sets[0]->comps->soe, 4321);
  }
}

TEST_P(LoadTest, StringsOfEveryLength) {
  std::string all;
  for (int i = 1; i <= 255; i++) all.push_back(static_cast<char>(i));
  for (size_t len : {0, 1, 2, 3, 254, 255}) {
    PageWriter w = writer();
    w.filler(0x5A);  // filler bytes and the stray first byte of "" must not show
    w.note(0, 0, all.substr(0, len));
    binpage_s* page = load(w);
    ASSERT_NE(page, nullptr) << len;
    EXPECT_EQ(std::string(page->sets[0]->notes->text), all.substr(0, len)) << len;
  }
}

// A zero byte ends a text, and its length is what strlen gives, in every kind of record.
TEST_P(LoadTest, ZeroByteEndsAText) {
  PageWriter w = writer();
  w.note(0, 0, std::string("ab\0cd", 5));
  w.prop(std::string("\0name", 5), std::string("val\0ue", 6), 0, 0, 0);
  zpbtest::Comp comp;
  comp.name = std::string("comp\0", 5);
  w.add(comp);
  zpbtest::Dot dot;
  dot.name = std::string("d\0\0\0", 4);
  w.add(dot);
  binpage_s* page = load(w);
  ASSERT_NE(page, nullptr);
  const binset_s* set = page->sets[0];
  EXPECT_STREQ(set->notes->text, "ab");
  EXPECT_EQ(set->notes->textlen, 2);
  EXPECT_STREQ(set->props->name, "");
  EXPECT_EQ(set->props->namelen, 0);
  EXPECT_STREQ(set->props->value, "val");
  EXPECT_EQ(set->props->valuelen, 3);
  EXPECT_STREQ(set->comps->name, "comp");
  EXPECT_EQ(set->comps->namelen, 4);
  EXPECT_STREQ(set->conns->name, "d");
  EXPECT_EQ(set->conns->namelen, 1);
}

TEST_P(LoadTest, EqualStringsShareOnePointerAcrossPages) {
  PageWriter w = writer();
  w.prop("SAME", "SAME", 0, 0, 0).prop("same", "x", 0, 0, 0);
  binpage_s* first = load(w.bytes(), "one.zpb");
  binpage_s* second = load(w.bytes(), "two.zpb");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const binprop_s* p1 = first->sets[0]->props->next;  // "SAME" = "SAME"
  EXPECT_EQ(p1->name, p1->value);
  EXPECT_EQ(p1->name, second->sets[0]->props->next->name);
  EXPECT_NE(first->sets[0]->props->name, p1->name);  // "same" differs in case
}

TEST_P(LoadTest, BytesAfterTheTrailerAreIgnored) {
  PageWriter w = writer();
  w.wire(1, 2, 3, 4).tail({0xFF, 0x00, 0x13});
  binpage_s* page = load(w);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(err_, "");
}

TEST_P(LoadTest, RecordWhoseFirstWordEqualsTheHeaderEndsThePage) {
  PageWriter w = writer();
  zpbtest::Comp comp;
  comp.head = 2;  // w0 = 0x0205 = H
  comp.name = "X";
  w.add(comp);
  binpage_s* page = load(w);  // reads as trailer, then stops
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->sets[0]->comps, nullptr);
}

TEST_P(LoadTest, FormatFailures) {
  PageWriter bad = writer();
  bad.rawHeader({0x02, 0x02});
  expectFailure(bad.bytes(), "file does not appear to be a brx binary file");
  bad.rawHeader({0x00, 0x00, 0x00, 0x00});
  expectFailure(bad.bytes(), "file does not appear to be a brx binary file");

  const std::string twobyte = "Trying to open two byte zpb file. Please delete the zpb file.";
  expectFailure(writer().word(11).bytes(), twobyte);
  expectFailure(writer().word(139).bytes(), twobyte);
  expectFailure(writer().word(0x0A0B).bytes(), twobyte);  // keyword 11 with a head byte

  expectFailure(writer().word(259).bytes(), "file is corrupt - unknown keyword 259");
  expectFailure(writer().wire(0, 0, 0, 0).word(0).bytes(), "file is corrupt - unknown keyword 0");
  // Keyword 3 with head 200: the word is signed in a little-endian file, unsigned in a
  // big-endian one.
  std::string number = GetParam() == Order::Little ? "-14333" : "51203";
  expectFailure(writer().word(200 * 256 + 3).bytes(),
                "file is corrupt - unknown keyword " + number);
  expectFailure(writer().word(0x7F).bytes(), "file is corrupt - unknown keyword 127");
}

TEST_P(LoadTest, PrematureEnds) {
  const std::string premature = "premature end of file";
  expectFailure({}, premature);
  expectFailure({0x05}, premature);
  PageWriter w = writer();
  w.trailerMode(zpbtest::TrailerMode::FirstWord);
  expectFailure(w.bytes(), premature);  // ends right after the trailer word
  w.trailerMode(zpbtest::TrailerMode::None);
  expectFailure(w.bytes(), premature);
  zpbtest::Comp comp;
  comp.name = "C";
  comp.nondPin = 32767;  // promises far more pin pairs than the file holds
  expectFailure(writer().add(comp).bytes(), premature);
}

// Every prefix of a page with every kind fails with exactly one line; the whole loads.
TEST_P(LoadTest, EveryPrefixFailsWithOneLine) {
  PageWriter w = writer();
  w.wire(0, 0, 100, 0).arc(1, 2, 3, 4, 5).comp(120, -40, "RESISTOR", {{1, 2}, {3, 4}});
  w.note(1, 2, "note text").prop("PATH", "I7", 0, 120, -40).dot(5, 5, "N");
  std::vector<uint8_t> page = w.bytes();
  for (size_t n = 0; n < page.size(); n++) expectFailure(w.prefix(n), "premature end of file");
  EXPECT_NE(load(page), nullptr);
  EXPECT_EQ(err_, "");
}

TEST_P(LoadTest, ObserverSeesEveryRecordsOffset) {
  PageWriter w = writer();
  w.wire(0, 0, 1, 1).comp(3, 4, "AB", {{1, 1}}).prop("N", "V", 0, 3, 4);
  path_ = dir_.write("watched.zpb", w.bytes());
  struct Seen {
    std::vector<std::pair<long, long>> records;
    long trailer = -1;
    unsigned header = 0;
    int swapped = -1;
  } seen;
  binobserver_s observer{};
  observer.header = [](void* ctx, unsigned h, int swapped) {
    static_cast<Seen*>(ctx)->header = h;
    static_cast<Seen*>(ctx)->swapped = swapped;
  };
  observer.record = [](void* ctx, long offset, unsigned, long length) {
    static_cast<Seen*>(ctx)->records.emplace_back(offset, length);
  };
  observer.trailer = [](void* ctx, long offset) { static_cast<Seen*>(ctx)->trailer = offset; };
  zone_s* zone = zonecreate();
  zones_.push_back(zone);
  ASSERT_NE(loadbinpagewatched(path_.c_str(), zone, &observer, &seen), nullptr);
  EXPECT_EQ(seen.header, 517u);
  EXPECT_EQ(seen.swapped, GetParam() == Order::Big ? 1 : 0);
  std::vector<std::pair<long, long>> expected;
  for (const auto& r : w.records())
    expected.emplace_back(static_cast<long>(r.offset), static_cast<long>(r.length));
  EXPECT_EQ(seen.records, expected);
  EXPECT_EQ(seen.trailer, static_cast<long>(w.offset()));
}

TEST_P(LoadTest, ObserverSeesWhereALoadBroke) {
  PageWriter w = writer();
  w.wire(0, 0, 1, 1).note(0, 0, "abc");
  std::vector<uint8_t> bytes = w.prefix(w.records()[1].offset + 5);
  path_ = dir_.write("broken.zpb", bytes);
  std::pair<long, long> broke{-2, -2};
  binobserver_s observer{};
  observer.failure = [](void* ctx, long item, long consumed) {
    *static_cast<std::pair<long, long>*>(ctx) = {item, consumed};
  };
  zone_s* zone = zonecreate();
  zones_.push_back(zone);
  std::string err = zpbtest::captureStderr(
      [&] { EXPECT_EQ(loadbinpagewatched(path_.c_str(), zone, &observer, &broke), nullptr); });
  EXPECT_EQ(err, path_ + ": premature end of file\n");
  EXPECT_EQ(broke.first, static_cast<long>(w.records()[1].offset));
  EXPECT_EQ(broke.second, static_cast<long>(w.records()[1].offset + 4));
}

INSTANTIATE_TEST_SUITE_P(Orders, LoadTest, ::testing::Values(Order::Little, Order::Big), orderName);

TEST(LoadSystemFailures, MissingFileAndFolder) {
  zpbtest::TempDir dir;
  std::string missing = dir.path("missing.zpb");
  zone_s* zone = zonecreate();
  std::string err =
      zpbtest::captureStderr([&] { EXPECT_EQ(loadbinpage(missing.c_str(), zone), nullptr); });
  EXPECT_EQ(err, missing + ": No such file or directory\n");
  std::string folder = dir.dir();
  err = zpbtest::captureStderr([&] { EXPECT_EQ(loadbinpage(folder.c_str(), zone), nullptr); });
#ifdef _WIN32
  EXPECT_EQ(err, folder + ": " + std::strerror(EACCES) + "\n");  // folders do not open there
#else
  EXPECT_EQ(err, folder + ": Is a directory\n");  // opens, then the first read fails
#endif
  zonedestroy(zone);
}

TEST(LoadSystemFailures, BigAndLittleEndianGiveIdenticalWords) {
  zpbtest::TempDir dir;
  std::vector<binpage_s*> pages;
  zone_s* zone = zonecreate();
  for (Order order : {Order::Little, Order::Big}) {
    PageWriter w(order);
    w.wire(-5, 6, 7, 8).note(1, 2, "xyz").comp(1, 2, "Q", {{9, 9}});
    std::string path = dir.write(order == Order::Little ? "le.zpb" : "be.zpb", w.bytes());
    pages.push_back(loadbinpage(path.c_str(), zone));
    ASSERT_NE(pages.back(), nullptr);
  }
  const binset_s* le = pages[0]->sets[0];
  const binset_s* be = pages[1]->sets[0];
  EXPECT_EQ(0, memcmp(le->wires->w, be->wires->w, sizeof le->wires->w));
  EXPECT_EQ(0, memcmp(le->notes->w, be->notes->w, sizeof le->notes->w));
  EXPECT_EQ(le->notes->text, be->notes->text);
  EXPECT_EQ(le->comps->pins->x, be->comps->pins->x);
  zonedestroy(zone);
}

// The children end inside the reader with exit(-1); their zone is kept in a global so
// that a leak checker at exit sees it as reachable.
zone_s* volatile childZone;  // volatile: the store must happen though nothing reads it

TEST(InternalErrors, OddByteCountEndsTheProcess) {
  auto result = zpbtest::runInChild([] {
    zone_s* zone = childZone = zonecreate();
    binstream_s* stream = newstream("x", "r", 1, zone);
    binword_t w[2];
    scan(stream, 3, w);
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.err, "Internal error: scan\n");
}

TEST(InternalErrors, FormatFailureWithoutMessage) {
  auto result = zpbtest::runInChild([] {
    zone_s* zone = childZone = zonecreate();
    binstream_s* stream = newstream("x", "r", 1, zone);
    emithardstreammsg(stream);
  });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_EQ(result.err, "Internal error: emithardstreammsg\n");
}

}  // namespace

// A host's sink takes the failure line in place of the standard error stream,
// on its own thread only, and putting the old sink back restores the stream.
TEST(LoadMessageSink, TakesTheLineOnItsThreadOnly) {
  zpbtest::TempDir dir;
  std::string missing = dir.path("missing.zpb");
  std::string cut = dir.write("cut.zpb", std::vector<uint8_t>{0x01, 0x02, 0x00});
  std::vector<std::string> lines;
  binmessagesink_f sink = [](void* ctx, const char* line) {
    static_cast<std::vector<std::string>*>(ctx)->emplace_back(line);
  };
  zone_s* zone = zonecreate();
  void* oldctx = &lines;
  binmessagesink_f old = setbinmessagesink(sink, &lines, &oldctx);
  EXPECT_EQ(old, nullptr);
  EXPECT_EQ(oldctx, nullptr);
  std::string err = zpbtest::captureStderr([&] {
    EXPECT_EQ(loadbinpage(missing.c_str(), zone), nullptr);
    EXPECT_EQ(loadbinpage(cut.c_str(), zone), nullptr);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(lines, (std::vector<std::string>{missing + ": No such file or directory",
                                             cut + ": premature end of file"}));

  // Another thread has no sink: its line goes to the standard error stream.
  err = zpbtest::captureStderr([&] {
    std::thread other([&] {
      zone_s* own = zonecreate();
      EXPECT_EQ(loadbinpage(cut.c_str(), own), nullptr);
      zonedestroy(own);
    });
    other.join();
  });
  EXPECT_EQ(err, cut + ": premature end of file\n");
  EXPECT_EQ(lines.size(), 2u);

  void* ourctx = nullptr;
  EXPECT_EQ(setbinmessagesink(nullptr, nullptr, &ourctx), sink);
  EXPECT_EQ(ourctx, &lines);
  err = zpbtest::captureStderr([&] { EXPECT_EQ(loadbinpage(missing.c_str(), zone), nullptr); });
  EXPECT_EQ(err, missing + ": No such file or directory\n");
  EXPECT_EQ(lines.size(), 2u);
  zonedestroy(zone);
}

#ifndef _WIN32
// A page in a pipe whose writer keeps it open loads as soon as its trailer has arrived (the
// harness's timeout catches a load that waits for more), and reads every record as a file
// of the same bytes does: the records' offsets and lengths, in both byte orders, on a page
// larger than the read-ahead block with strings across its edges.
struct Seen {
  std::vector<std::pair<long, long>> records;
  long trailer = -1;
  std::vector<std::string> notes;  // each note's text, then its words
  std::vector<std::vector<int>> wires;
};

Seen loadWatched(const std::string& path) {
  Seen seen;
  binobserver_s observer{};
  observer.record = [](void* ctx, long offset, unsigned, long length) {
    static_cast<Seen*>(ctx)->records.emplace_back(offset, length);
  };
  observer.trailer = [](void* ctx, long offset) { static_cast<Seen*>(ctx)->trailer = offset; };
  zone_s* zone = zonecreate();
  const binpage_s* page = loadbinpagewatched(path.c_str(), zone, &observer, &seen);
  EXPECT_NE(page, nullptr) << path;
  for (const binnote_s* n = page ? page->sets[0]->notes : nullptr; n != nullptr; n = n->next)
    seen.notes.emplace_back(std::string(n->text) + "/" + std::to_string(n->w[0]) + "," +
                            std::to_string(n->soe));
  for (const binwire_s* x = page ? page->sets[0]->wires : nullptr; x != nullptr; x = x->next)
    seen.wires.emplace_back(x->w, x->w + 8);
  zonedestroy(zone);
  return seen;
}

TEST(LoadFromAPipe, HeldOpenLoadsAtTheTrailerAndMatchesTheFile) {
  for (Order order : {Order::Little, Order::Big}) {
    PageWriter w(order);
    for (int i = 0; i < 900; i++)
      w.wire(i, -i, i + 1, 7).note(i, i, std::string(static_cast<size_t>(i % 250), 'n'));
    const std::vector<uint8_t> bytes = w.bytes();
    ASSERT_GT(bytes.size(), static_cast<size_t>(BIN_READAHEAD) * 2);
    zpbtest::TempDir dir;
    const Seen fromFile = loadWatched(dir.write("page.zpb", bytes));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::thread writer([&] {
      size_t at = 0;
      while (at < bytes.size()) {
        const ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
    });
    const Seen fromPipe = loadWatched("/dev/fd/" + std::to_string(ends[0]));
    close(ends[1]);  // only now: the load did not need the end of the stream
    writer.join();
    close(ends[0]);
    EXPECT_EQ(fromPipe.records, fromFile.records);
    EXPECT_EQ(fromPipe.trailer, fromFile.trailer);
    EXPECT_EQ(fromPipe.notes, fromFile.notes);
    EXPECT_EQ(fromPipe.wires, fromFile.wires);
    EXPECT_EQ(fromFile.notes.size(), 900u);
    EXPECT_EQ(fromFile.trailer, static_cast<long>(bytes.size()) - 4);
  }
}

// The page's bytes loaded through a pipe (no size known beforehand, read as they come).
static const binpage_s* loadThroughPipe(const std::vector<uint8_t>& bytes, zone_s* zone) {
  int ends[2];
  if (pipe(ends) != 0) return nullptr;
  std::thread writer([&] {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = write(ends[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(ends[1]);
  });
  const binpage_s* page = loadbinpage(("/dev/fd/" + std::to_string(ends[0])).c_str(), zone);
  writer.join();
  close(ends[0]);
  return page;
}

// Every node of a large page, as one text: each chain in order, every word, every text with its
// length and interned address. Loads in one process and epoch give equal descriptions only when
// every record, word and text agrees and equal texts share one pointer. A text whose length is
// not its strlen (or a null text's not 0) fails the test.
std::string describe(const binpage_s* page) {
  std::string out;
  auto words = [&](const binword_t* w, int n) {
    for (int i = 0; i < n; i++) out += std::to_string(w[i]) + ",";
  };
  auto text = [&](const char* t, unsigned length) {
    if (t == nullptr) {  // a record that broke before its text
      EXPECT_EQ(length, 0u);
      out += "null,";
      return;
    }
    EXPECT_EQ(length, std::strlen(t)) << t;
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(t));
    out += std::string("[") + t + "]/" + std::to_string(length) + "@" + address + ",";
  };
  for (const binset_s* set : page->sets) {
    out += "\nwires:";
    for (const binwire_s* x = set->wires; x != nullptr; x = x->next) words(x->w, 8);
    out += "\narcs:";
    for (const binarc_s* x = set->arcs; x != nullptr; x = x->next) words(x->w, 8);
    out += "\ncomps:";
    for (const bincomp_s* x = set->comps; x != nullptr; x = x->next) {
      words(x->w, 6);
      text(x->name, x->namelen);
      words(&x->version, 1);
      words(&x->nondPin, 1);
      for (const binpin_s* pin = x->pins; pin != nullptr; pin = pin->next) {
        words(&pin->x, 1);
        words(&pin->y, 1);
      }
      words(&x->soe, 1);
    }
    out += "\nnotes:";
    for (const binnote_s* x = set->notes; x != nullptr; x = x->next) {
      words(x->w, 9);
      text(x->text, x->textlen);
      words(&x->soe, 1);
    }
    out += "\nprops:";
    for (const binprop_s* x = set->props; x != nullptr; x = x->next) {
      words(x->w, 9);
      text(x->name, x->namelen);
      text(x->value, x->valuelen);
      words(x->p, 7);
    }
    out += "\nconns:";
    for (const binconn_s* x = set->conns; x != nullptr; x = x->next) {
      words(x->w, 3);
      text(x->name, x->namelen);
      words(x->t, 13);
    }
  }
  return out;
}

// A page of every kind of record with texts of every length (zero bytes inside some), many of
// them repeated, and components whose pins run across the read-ahead block's edges.
PageWriter manyTextsPage(Order order) {
  std::mt19937 random(7);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto someText = [&]() {
    if (pick(3) == 0) return std::string(pick(2) ? "PATH" : "SIG_NAME");  // repeated names
    std::string t(static_cast<size_t>(pick(256)), 'x');
    for (char& c : t) c = static_cast<char>(1 + pick(255));
    if (!t.empty() && pick(8) == 0) t[static_cast<size_t>(pick(static_cast<int>(t.size())))] = 0;
    return t;
  };
  PageWriter w(order);
  w.filler(0x5A);
  for (int i = 0; i < 9000; i++) {
    const bool second = pick(4) == 0;
    const int head = pick(2) ? 0 : 1;
    // Every kind below goes on the page the same way: its head byte and its set drawn above.
    auto add = [&](auto record) {
      record.head = head;
      record.second = second;
      w.add(record);
    };
    switch (pick(6)) {
      case 0:
        add(zpbtest::Wire{i, -i, pick(999), 3, 1, 2, -1, 5});
        break;
      case 1:
        add(zpbtest::Arc{i, i, 4, 5, 6, 1, 2, 3});
        break;
      case 2: {
        zpbtest::Comp comp;
        comp.x = i;
        comp.name = someText();
        comp.version = pick(9);
        const int pins = i % 1000 == 999 ? 3000 : pick(7);
        for (int j = 0; j < pins; j++) comp.pins.push_back({j, -j});
        comp.soe = 1;
        add(comp);
        break;
      }
      case 3: {
        zpbtest::Note note;
        note.x = i;
        note.text = someText();
        add(note);
        break;
      }
      case 4: {
        zpbtest::Prop prop;
        prop.name = someText();
        prop.value = pick(2) ? someText() : std::string("1");
        prop.owner = i;
        add(prop);
        break;
      }
      default: {
        zpbtest::Dot dot;
        dot.x = i;
        dot.name = someText();
        dot.t[12] = i;
        add(dot);
        break;
      }
    }
  }
  return w;
}

// What a watched load heard and built: every record's offset and length, where it broke, its
// line, and every node of the page it was given.
struct WatchedLoad {
  std::vector<std::pair<long, long>> records;
  std::pair<long, long> broke{-2, -2};
  binpage_s* page = nullptr;
  bool loaded = false;
  std::string err;
  std::string nodes;
};

WatchedLoad loadWatched(const std::string& path, int textslater) {
  WatchedLoad seen;
  binobserver_s observer{};
  observer.record = [](void* ctx, long offset, unsigned, long length) {
    static_cast<WatchedLoad*>(ctx)->records.emplace_back(offset, length);
  };
  observer.failure = [](void* ctx, long item, long consumed) {
    static_cast<WatchedLoad*>(ctx)->broke = {item, consumed};
  };
  observer.page = [](void* ctx, binpage_s* page) { static_cast<WatchedLoad*>(ctx)->page = page; };
  observer.textslater = textslater;
  zone_s* zone = zonecreate();
  seen.err = zpbtest::captureStderr(
      [&] { seen.loaded = loadbinpagewatched(path.c_str(), zone, &observer, &seen) != nullptr; });
  if (seen.page != nullptr) seen.nodes = describe(seen.page);
  zonedestroy(zone);
  return seen;
}

// Loaded from the file (records taken from the block, texts through the cache and the batched
// table), from the file with an observer that reads texts during the load (no batches) and with
// one that reads them after it (batches again), and word by word from a pipe, the page gives the
// same nodes.
TEST(LoadFromAPipe, EveryNodeMatchesTheFilesLoads) {
  for (Order order : {Order::Little, Order::Big}) {
    const PageWriter w = manyTextsPage(order);
    const std::vector<uint8_t> bytes = w.bytes();
    zpbtest::TempDir dir;
    const std::string path = dir.write("page.zpb", bytes);

    zone_s* plain = zonecreate();
    const binpage_s* fromFile = loadbinpage(path.c_str(), plain);
    ASSERT_NE(fromFile, nullptr);
    zone_s* watched = zonecreate();
    const binobserver_s observer{};
    const binpage_s* fromWatchedFile =
        loadbinpagewatched(path.c_str(), watched, &observer, nullptr);
    ASSERT_NE(fromWatchedFile, nullptr);

    zone_s* piped = zonecreate();
    const binpage_s* fromPipe = loadThroughPipe(bytes, piped);
    ASSERT_NE(fromPipe, nullptr);

    const std::string expected = describe(fromPipe);
    EXPECT_EQ(describe(fromFile), expected);
    EXPECT_EQ(describe(fromWatchedFile), expected);
    const WatchedLoad now = loadWatched(path, 0), later = loadWatched(path, 1);
    EXPECT_TRUE(later.loaded);
    EXPECT_EQ(later.nodes, expected);
    EXPECT_EQ(later.records, now.records);
    EXPECT_EQ(later.records.size(), w.records().size());
    zonedestroy(plain);
    zonedestroy(watched);
    zonedestroy(piped);
  }
}

// A page that breaks far along, while texts wait for the table (an unknown keyword where a
// record should start, a record cut short): watched either way, the load prints the same line,
// hears the same records, breaks at the same place and leaves the same nodes.
TEST(LoadFromAPipe, ABrokenPageFailsAlikeWhetherTextsWaitOrNot) {
  for (Order order : {Order::Little, Order::Big}) {
    const PageWriter w = manyTextsPage(order);
    const std::vector<zpbtest::RecordInfo> records = w.records();
    const size_t at = records[records.size() * 2 / 3].offset;
    std::vector<uint8_t> unknown = w.bytes();
    unknown[at] = order == Order::Little ? 0x03 : 0x01;  // keyword 259
    unknown[at + 1] = order == Order::Little ? 0x01 : 0x03;
    zpbtest::TempDir dir;
    const std::string paths[] = {dir.write("unknown.zpb", unknown),
                                 dir.write("cut.zpb", w.prefix(at + 7))};
    const std::string lines[] = {"file is corrupt - unknown keyword 259", "premature end of file"};
    for (int i = 0; i < 2; i++) {
      SCOPED_TRACE(paths[i]);
      const WatchedLoad now = loadWatched(paths[i], 0), later = loadWatched(paths[i], 1);
      EXPECT_FALSE(later.loaded);
      EXPECT_EQ(later.err, paths[i] + ": " + lines[i] + "\n");
      EXPECT_EQ(later.err, now.err);
      EXPECT_EQ(later.broke.first, static_cast<long>(at));
      EXPECT_EQ(later.broke, now.broke);
      EXPECT_EQ(later.records, now.records);
      EXPECT_EQ(later.records.size(), records.size() * 2 / 3);
      EXPECT_EQ(later.nodes, now.nodes);
      EXPECT_NE(later.nodes.find("[PATH]"), std::string::npos);
    }
  }
}

// Texts met again while they wait for the table (each value is the next property's name, as a
// net's name comes back on the next wire): every repeat gets the copy its first meeting got, the
// same pointer a load word by word from a pipe (which interns each text at once) gives. Some of
// the texts are longer than the cache's slot keeps, and some differ from a waiting text only in
// their last byte.
TEST(LoadFromAPipe, TextsRepeatedWhileTheyWaitShareTheirCopy) {
  for (Order order : {Order::Little, Order::Big}) {
    PageWriter w(order);
    auto name = [](int i) {
      std::string t = "net " + std::to_string(i);
      if (i % 3 == 1) t += std::string(40, 'x') + std::to_string(i % 10);  // past the slot's bytes
      return t;
    };
    for (int i = 0; i < 3000; i++) {
      w.prop(name(i).c_str(), name(i + 1).c_str(), 0, i, i);
      if (i % 5 == 0) w.prop((name(i + 1) + "y").c_str(), name(i).c_str(), 0, i, i);
    }
    const std::vector<uint8_t> bytes = w.bytes();
    zpbtest::TempDir dir;
    const std::string path = dir.write("page.zpb", bytes);
    zone_s* plain = zonecreate();
    const binpage_s* fromFile = loadbinpage(path.c_str(), plain);
    ASSERT_NE(fromFile, nullptr);
    zone_s* piped = zonecreate();
    const binpage_s* fromPipe = loadThroughPipe(bytes, piped);
    ASSERT_NE(fromPipe, nullptr);
    EXPECT_EQ(describe(fromFile), describe(fromPipe));
    // The head is the last property: its name is the value of the one before it.
    const binprop_s* last = fromFile->sets[0]->props;
    ASSERT_NE(last->next, nullptr);
    EXPECT_EQ(last->name, last->next->value);
    zonedestroy(plain);
    zonedestroy(piped);
  }
}

#endif
