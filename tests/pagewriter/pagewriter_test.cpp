// Byte layouts the page writer produces, checked against hand-computed words and bytes.
#include "support/pagewriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "support/capture.h"

namespace zpbtest {
namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

// Joins byte pairs into words: 05 02 read as little-endian gives 0x0205, which is 517. A last byte
// without a partner is dropped.
Words wordsOf(const Bytes& b, Order order) {
  Words out;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    out.push_back(order == Order::Little ? b[i] | b[i + 1] << 8 : b[i] << 8 | b[i + 1]);
  }
  return out;
}

// The bytes between the default 4-byte header and the 4-byte trailer.
Bytes body(const PageWriter& pw) {
  // Holds only for pages that keep the default header and trailer. With a shorter frame the
  // iterators would cut into the content or run past the end.
  const Bytes all = pw.bytes();
  return Bytes(all.begin() + 4, all.end() - 4);
}

const char* orderName(Order o) { return o == Order::Little ? "Little" : "Big"; }

// --- Records: every field at a distinct value, so a misplaced field shows. ---------------

struct LayoutCase {
  const char* name;
  std::function<void(PageWriter&)> build;
  Kind kind;
  Words words;  // the record, w0 first
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// Has an odd-length name, two pins and a negative coordinate, so string packing, the pair count
// and sign handling are all exercised. The offset and range tests use it too, and their sums
// depend on these pins and this name.
Comp resistor() {
  Comp c;
  c.x = 120;
  c.y = -40;
  c.color = 3;
  c.unUsed = 1;
  c.angle = 90;
  c.spare = 7;
  c.name = "RES";
  c.version = 2;
  c.pins = {{10, 0}, {20, -1}};
  c.soe = 9;
  return c;
}

// In w0 the low byte holds the kind, with 0x80 added for the second set, and the high byte holds
// head. Negative words appear in two's complement: -40 is 0xFFD8. Byte fields share a word, the
// first in the low half.
const LayoutCase kLayouts[] = {
    {"Wire",
     [](PageWriter& pw) {
       // lt = 5 goes to the low byte and unUsed = 6 to the high byte, giving 0x0605.
       pw.add(Wire{1, 2, 3, 4, 5, 6, -1, 8});
     },
     Kind::Wire,
     {0x0006, 1, 2, 3, 4, 0x0605, 0xFFFF, 8}},
    {"WireShorthand",
     [](PageWriter& pw) { pw.wire(0, 0, 100, 0); },
     Kind::Wire,
     {0x0006, 0, 0, 100, 0, 0, 0, 0}},
    {"WireSecondSetWithHead",
     [](PageWriter& pw) {
       // Kind 6 with the second-set bit 0x80 makes the low byte 0x86, and head = 1 fills the high
       // byte: 0x0186.
       Wire w;
       w.head = 1;
       w.second = true;
       pw.add(w);
     },
     Kind::Wire,
     {0x0186, 0, 0, 0, 0, 0, 0, 0}},
    {"Arc",
     [](PageWriter& pw) {
       // color = -2 is the byte 0xFE and unused 200 is 0xC8, so the shared word is 0xC8FE.
       pw.add(Arc{10, 20, 30, 40, 50, -2, 200, 7});
     },
     Kind::Arc,
     {0x0007, 10, 20, 30, 40, 50, 0xC8FE, 7}},
    {"CompWithPins",
     [](PageWriter& pw) { pw.add(resistor()); },
     Kind::Comp,
     {0x0005, 120, 0xFFD8, 0x0103, 90, 7, 0x0352, 0x4553, 2, 2, 10, 0, 20, 0xFFFF, 9}},
    {"CompNondPinBelowPairs",
     [](PageWriter& pw) {
       // The stored count is -1 (0xFFFF), yet the pair 5, 6 is still written: nondPin changes the
       // count word only. Left unset, as in CompWithPins, the count equals the number of pairs.
       Comp c;
       c.pins = {{5, 6}};
       c.nondPin = -1;
       pw.add(c);
     },
     Kind::Comp,
     {0x0005, 0, 0, 0, 0, 0, 0x0000, 0, 0xFFFF, 5, 6, 0}},
    {"CompNondPinAbovePairs",
     [](PageWriter& pw) {
       Comp c;
       // Here the count says 3 with no pair behind it, so soe follows the count directly. The
       // empty name still takes one word, a zero length and a zero filler.
       c.nondPin = 3;
       pw.add(c);
     },
     Kind::Comp,
     {0x0005, 0, 0, 0, 0, 0, 0x0000, 0, 3, 0}},
    {"Note",
     [](PageWriter& pw) {
       // The text "Hi" packs as 0x0248, 0x6900: length 2 with 'H', then 'i' with a filler byte.
       // font = 7 above justification = 1 gives 0x0701.
       Note n;
       n.x = 10;
       n.y = 20;
       n.color = -1;
       n.unUsed = 2;
       n.angle = 90;
       n.slant = 4;
       n.size = 10;
       n.oi = 6;
       n.justification = 1;
       n.font = 7;
       n.text = "Hi";
       n.soe = 3;
       pw.add(n);
     },
     Kind::Note,
     {0x0008, 10, 20, 0x02FF, 90, 4, 10, 6, 0x0701, 0x0248, 0x6900, 3}},
    {"Prop",
     [](PageWriter& pw) {
       // Name and value are padded separately, so the value starts on a new word: "PATH" takes
       // three words, ending in 0x4800, and "I7" takes two from 0x0249. The two zeros after the
       // color word belong to fields this case leaves unset.
       Prop p;
       p.w1 = 11;
       p.w2 = 12;
       p.color = 2;
       p.size = 8;
       p.oi = 1;
       p.justification = 2;
       p.font = 4;
       p.name = "PATH";
       p.value = "I7";
       p.nvvv = 1025;
       p.owner = 256;
       p.x1 = 120;
       p.y1 = -40;
       p.x2 = 10;
       p.soe = 5;
       pw.add(p);
     },
     Kind::Prop,
     {0x0009, 11,     12,     0x0002, 0,   0,   8,      1,  0x0402, 0x0450, 0x4154,
      0x4800, 0x0249, 0x3700, 1025,   256, 120, 0xFFD8, 10, 0,      5}},
    {"PropShorthand",
     [](PageWriter& pw) { pw.prop("A", "", 1, 1, 2, 3, 4); },
     Kind::Prop,
     {0x0009, 0, 0, 0, 0, 0, 0, 0, 0, 0x0141, 0x0000, 0, 1, 1, 2, 3, 4, 0}},
    {"Dot",
     [](PageWriter& pw) {
       Dot d;
       d.x = 5;
       d.y = 6;
       d.name = "N1";
       // All thirteen values are distinct, so a swapped or skipped entry shows. No soe word
       // follows them, and the record ends with the last one.
       d.t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
       d.head = 3;
       pw.add(d);
     },
     Kind::Dot,
     {0x030A, 5, 6, 0x024E, 0x3100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
};

class RecordLayout : public testing::TestWithParam<std::tuple<LayoutCase, Order>> {};

// Each layout runs in both byte orders against one word list, because the order must change only
// how a word is stored, not its value.
TEST_P(RecordLayout, WordsAndPlace) {
  const auto& [c, order] = GetParam();
  PageWriter pw(order);
  c.build(pw);
  // 517 is 0x0205, the first word of the default header, and the default trailer repeats the same
  // two words.
  Words expected = {517, 0};
  expected.insert(expected.end(), c.words.begin(), c.words.end());
  expected.insert(expected.end(), {517, 0});
  EXPECT_EQ(wordsOf(pw.bytes(), order), expected);

  ASSERT_EQ(pw.records().size(), 1u);
  const RecordInfo r = pw.records()[0];
  EXPECT_EQ(r.kind, c.kind);
  EXPECT_EQ(r.second, (c.words[0] & 0x80) != 0);
  EXPECT_EQ(r.offset, 4u);
  EXPECT_EQ(r.length, 2 * c.words.size());
}

// The test name joins the layout's name and the order, as in ArcBig. Names must stay unique and
// alphanumeric, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(AllKinds, RecordLayout,
                         testing::Combine(testing::ValuesIn(kLayouts),
                                          testing::Values(Order::Little, Order::Big)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  orderName(std::get<1>(info.param));
                         });

// --- Strings: big-endian bytes read L, c1, c2, ...; little-endian swaps each pair. ------

struct StringCase {
  const char* name;
  std::string text;
  Bytes big;  // with filler 0xEE
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

// Runs from 1 to 255 so that each position holds a different byte and the length is the largest
// that one length byte can state.
std::string bytesFrom1To255() {
  std::string s;
  for (int i = 1; i <= 255; ++i) s += static_cast<char>(i);
  return s;
}

// Correct only for an odd length of at most 255: an even one would need a filler byte, and a
// longer one would not fit the first byte.
Bytes lengthThenBytes(const std::string& s) {
  Bytes b = {static_cast<uint8_t>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;  // L odd: no filler
}

// The length byte counts towards the padding, so it is the even lengths, including 0, that gain a
// filler. ZeroBytes gives its length explicitly because the text starts with a zero byte.
const StringCase kStrings[] = {
    {"Empty", "", {0x00, 0xEE}},
    {"One", "A", {0x01, 'A'}},
    {"Two", "AB", {0x02, 'A', 'B', 0xEE}},
    {"Three", "ABC", {0x03, 'A', 'B', 'C'}},
    {"ZeroBytes", std::string("\0\xFF\0", 3), {0x03, 0x00, 0xFF, 0x00}},
    {"Longest", bytesFrom1To255(), lengthThenBytes(bytesFrom1To255())},
};

class StringLayout : public testing::TestWithParam<std::tuple<StringCase, Order>> {};

TEST_P(StringLayout, Bytes) {
  const auto& [c, order] = GetParam();
  PageWriter pw(order);
  pw.filler(0xEE).string(c.text);
  Bytes expected = c.big;
  // "AB" is 02 'A' 'B' EE in big-endian order and 'A' 02 EE 'B' after the swap. The padding makes
  // the size even, so i + 1 stays inside the vector.
  if (order == Order::Little) {
    for (size_t i = 0; i < expected.size(); i += 2) std::swap(expected[i], expected[i + 1]);
  }
  EXPECT_EQ(body(pw), expected);
  // Ties stringBytes to the real output, since the offset test below relies on it for its sums.
  EXPECT_EQ(expected.size(), stringBytes(c.text.size()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, StringLayout,
                         testing::Combine(testing::ValuesIn(kStrings),
                                          testing::Values(Order::Little, Order::Big)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  orderName(std::get<1>(info.param));
                         });

TEST(StringLayout, LongestTakes128Words) {
  EXPECT_EQ(body(PageWriter().string(std::string(255, 'x'))).size(), 256u);
}

// The declared length goes into the first byte only, while the padding follows the bytes really
// given: "AB" declared as 200 still takes 4 bytes, and "ABCD" declared as 1 takes 6.
TEST(StringLayout, DeclaredLengthDiffersFromBytes) {
  EXPECT_EQ(body(PageWriter(Order::Big).filler(0xEE).string("AB", 200)),
            (Bytes{200, 'A', 'B', 0xEE}));
  EXPECT_EQ(body(PageWriter(Order::Big).filler(0xEE).string("", 5)), (Bytes{5, 0xEE}));
  EXPECT_EQ(body(PageWriter(Order::Big).string("ABCD", 1)), (Bytes{1, 'A', 'B', 'C', 'D', 0}));
}

TEST(StringLayout, RefusesMoreThan255Bytes) {
  PageWriter pw;
  EXPECT_THROW(pw.string(std::string(256, 'x')), std::invalid_argument);
  // The declared length has the same limit as the text, as it too must fit in one byte.
  EXPECT_THROW(pw.string("x", 256), std::invalid_argument);
  EXPECT_THROW(pw.note(0, 0, std::string(256, 'x')), std::invalid_argument);
  EXPECT_EQ(pw.bytes(), PageWriter().bytes());  // nothing half-written
}

// --- Header, trailer and what follows. -------------------------------------------------

struct FrameCase {
  const char* name;
  Order order;
  std::function<void(PageWriter&)> setup;
  Bytes bytes;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// Each row lists the whole file. A trailer that is not set repeats the header's first word but not
// its second: after header(0x02FF, 0x1234) it is 0x02FF, 0. Replacing the header by raw bytes
// leaves the trailer at its default.
const FrameCase kFrames[] = {
    {"DefaultLittle", Order::Little, [](PageWriter&) {}, {0x05, 0x02, 0, 0, 0x05, 0x02, 0, 0}},
    {"DefaultBig", Order::Big, [](PageWriter&) {}, {0x02, 0x05, 0, 0, 0x02, 0x05, 0, 0}},
    {"TrailerFollowsHeader",
     Order::Little,
     [](PageWriter& pw) { pw.header(0x02FF, 0x1234); },
     {0xFF, 0x02, 0x34, 0x12, 0xFF, 0x02, 0, 0}},
    {"OwnTrailer",
     Order::Big,
     [](PageWriter& pw) { pw.trailer(0x0207, 9); },
     {0x02, 0x05, 0, 0, 0x02, 0x07, 0, 9}},
    {"TrailerFirstWordOnly",
     Order::Little,
     [](PageWriter& pw) { pw.trailerMode(TrailerMode::FirstWord); },
     {0x05, 0x02, 0, 0, 0x05, 0x02}},
    {"NoTrailer",
     Order::Little,
     [](PageWriter& pw) { pw.trailerMode(TrailerMode::None); },
     {0x05, 0x02, 0, 0}},
    {"Tail",
     Order::Big,
     [](PageWriter& pw) {
       pw.tail({0xAA, 0xBB, 0xCC});
     },
     {0x02, 0x05, 0, 0, 0x02, 0x05, 0, 0, 0xAA, 0xBB, 0xCC}},
    {"RawHeader",
     Order::Little,
     [](PageWriter& pw) {
       pw.rawHeader({0x02, 0x02});
     },
     {0x02, 0x02, 0x05, 0x02, 0, 0}},
    {"EmptyFile",
     Order::Little,
     [](PageWriter& pw) { pw.rawHeader({}).trailerMode(TrailerMode::None); },
     {}},
    {"RawBytesIgnoreOrder",
     Order::Big,
     [](PageWriter& pw) {
       // Three raw bytes make the content odd, so the trailer starts at offset 7: nothing is
       // padded to a word boundary.
       pw.bytes({0x01, 0x02, 0x03});
     },
     {0x02, 0x05, 0, 0, 0x01, 0x02, 0x03, 0x02, 0x05, 0, 0}},
    {"RawWordsFollowOrder",
     Order::Big,
     [](PageWriter& pw) {
       pw.words({0x0103, 0xFF00});
     },
     {0x02, 0x05, 0, 0, 0x01, 0x03, 0xFF, 0x00, 0x02, 0x05, 0, 0}},
};

class Frame : public testing::TestWithParam<FrameCase> {};

TEST_P(Frame, Bytes) {
  PageWriter pw(GetParam().order);
  GetParam().setup(pw);
  EXPECT_EQ(pw.bytes(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Options, Frame, testing::ValuesIn(kFrames),
                         [](const auto& info) { return std::string(info.param.name); });

// The order is applied to what was added earlier, so the two pages must differ only by a swap
// within each pair. That comparison needs a page made of whole words, which is why no raw bytes
// are added.
TEST(PageWriter, OrderCanChangeAfterRecordsAreAdded) {
  PageWriter pw(Order::Little);
  pw.add(resistor()).note(1, 2, "xyz");
  const Bytes little = pw.bytes();
  pw.setOrder(Order::Big);
  Bytes swapped = little;
  for (size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  EXPECT_EQ(pw.bytes(), swapped);
}

// --- Offsets, cuts and patches. --------------------------------------------------------

TEST(PageWriter, RecordsListWhereEachRecordStarts) {
  PageWriter pw;
  // The wire takes 8 words, so the component starts at 4 + 16 = 20. The raw word moves later
  // offsets by 2 but gets no entry of its own.
  pw.wire(0, 0, 1, 1).add(resistor()).word(0x0103);
  Note n;
  n.second = true;
  n.text = "ab";
  pw.add(n);
  const std::vector<RecordInfo> r = pw.records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].offset, 4u);
  EXPECT_EQ(r[0].length, 16u);
  EXPECT_EQ(r[1].kind, Kind::Comp);
  EXPECT_EQ(r[1].offset, 20u);
  // Six fixed words, 4 bytes for "RES", version and count, two pairs, and soe: 12 + 4 + 4 + 8 + 2
  // = 30. The note therefore starts at 20 + 30 + 2 = 52.
  EXPECT_EQ(r[1].length, 12u + stringBytes(3) + 4 + 4 * 2 + 2);
  EXPECT_EQ(r[2].kind, Kind::Note);
  EXPECT_TRUE(r[2].second);
  EXPECT_EQ(r[2].offset, 20u + r[1].length + 2);  // after the raw word
  EXPECT_EQ(r[2].length, 18u + stringBytes(2) + 2);
  // offset() is where the next item would go, here 52 + 24 = 76; the trailer's 4 bytes are not
  // part of it.
  EXPECT_EQ(pw.offset(), r[2].offset + r[2].length);
  EXPECT_EQ(pw.bytes().size(), pw.offset() + 4);

  pw.rawHeader({0x05});  // offsets follow the header as it stands
  EXPECT_EQ(pw.records()[0].offset, 1u);
}

TEST(PageWriter, PrefixCutsThePage) {
  PageWriter pw;
  pw.wire(1, 2, 3, 4);
  const Bytes all = pw.bytes();
  // Three bytes into the record is the middle of its second word, so the cut need not fall on a
  // word boundary. A length beyond the end returns the whole page.
  const size_t cut = pw.records()[0].offset + 3;
  EXPECT_EQ(pw.prefix(cut), Bytes(all.begin(), all.begin() + cut));
  EXPECT_EQ(pw.prefix(all.size() + 10), all);
  EXPECT_TRUE(pw.prefix(0).empty());
}

TEST(PageWriter, StoreWordPatchesInOrder) {
  Bytes page = PageWriter(Order::Big).wire(0, 0, 0, 0).bytes();
  // The position is a byte offset, and 4 is the first word after the default header. The order is
  // passed in because a plain byte vector does not carry one.
  storeWord(page, 4, 0x0103, Order::Big);
  EXPECT_EQ(page[4], 0x01);
  EXPECT_EQ(page[5], 0x03);
  storeWord(page, 4, 0x0103, Order::Little);
  EXPECT_EQ(page[4], 0x03);
  EXPECT_EQ(page[5], 0x01);
  // Only one byte is left at that position, and a word needs two.
  EXPECT_THROW(storeWord(page, page.size() - 1, 0, Order::Big), std::out_of_range);
}

// --- Ranges. ---------------------------------------------------------------------------

TEST(PageWriter, FieldRanges) {
  PageWriter pw;
  const Bytes before = pw.bytes();
  // A word field takes -32768 to 65535 and a byte field -128 to 255, so signed and unsigned
  // readings both fit. Each bad value is put back to 0 before the next is tried, so each throw has
  // a single cause.
  Wire w;
  w.x1 = 65536;
  EXPECT_THROW(pw.add(w), std::invalid_argument);
  w.x1 = -32769;
  EXPECT_THROW(pw.add(w), std::invalid_argument);
  w.x1 = 0;
  w.lt = 256;
  EXPECT_THROW(pw.add(w), std::invalid_argument);
  w.lt = 0;
  w.head = -129;
  EXPECT_THROW(pw.add(w), std::invalid_argument);
  Comp c = resistor();
  c.pins.push_back({0, 70000});  // fails after most of the record is laid out
  EXPECT_THROW(pw.add(c), std::invalid_argument);
  EXPECT_EQ(pw.bytes(), before);
  EXPECT_TRUE(pw.records().empty());

  // These are the extreme values still accepted: 65535 is stored as 0xFFFF and -32768 as 0x8000,
  // while lt = -128 under unUsed = 255 gives 0xFF80. head = 255 above kind 6 gives 0xFF06.
  w.x1 = 65535;
  w.y1 = -32768;
  w.lt = -128;
  w.unUsed = 255;
  w.head = 255;
  pw.add(w);
  EXPECT_EQ(wordsOf(body(pw), Order::Little), (Words{0xFF06, 0xFFFF, 0x8000, 0, 0, 0xFF80, 0, 0}));
}

TEST(PageWriter, WriteFile) {
  TempDir dir;
  PageWriter pw(Order::Big);
  pw.dot(1, 2, "N");
  pw.writeFile(dir.path("p.zpb"));
  std::ifstream in(dir.path("p.zpb"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), pw.bytes());
  // writeFile does not create the missing folder but reports the failure by throwing.
  EXPECT_THROW(pw.writeFile(dir.path("missing/p.zpb")), std::runtime_error);
}

}  // namespace
}  // namespace zpbtest
