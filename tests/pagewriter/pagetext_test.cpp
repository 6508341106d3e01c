// Page descriptions: each line builds what the matching writer calls build; errors name the line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/capture.h"
#include "support/pagewriter.h"

namespace zpbtest {
namespace {

using Bytes = std::vector<uint8_t>;

// text and build are two routes to the same page: fromText parses the one, and the other is run on
// a fresh PageWriter.
struct TextCase {
  const char* name;
  const char* text;
  std::function<void(PageWriter&)> build;
};

// Makes a failing test print the case's name instead of the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Between them the cases show that fields may come by position or by key, that keys ignore case
// (X2, unused) and that omitted fields keep the builder's defaults. In Escapes a # inside quotes
// is text while the later one starts a comment; its expected string needs the length 8 because of
// the embedded zero byte.
const TextCase kTexts[] = {
    {"WireAllFields", "wire 1 2 3 4 lt=5 unUsed=6 pattern=-1 soe=8",
     [](PageWriter& pw) {
       // The positional order is x1, y1, x2, y2, lt, unUsed, pattern, soe, so a change to the
       // order of Wire's members would break this case.
       pw.add(Wire{1, 2, 3, 4, 5, 6, -1, 8});
     }},
    {"WireByKeysOnly", "wire y2=4 x1=1 X2=3 y1=2", [](PageWriter& pw) { pw.wire(1, 2, 3, 4); }},
    {"SecondAndHead", "wire 0 0 1 1 second head=0x81\narc 0 0 second=1",
     [](PageWriter& pw) {
       // A flag can be a bare word, as on the wire, or be given a value, as in the arc's second=1.
       // The two statements also check that a flag on one line builds the same as setting the
       // member on that record alone.
       Wire w{0, 0, 1, 1};
       w.second = true;
       w.head = 0x81;
       Arc a;
       a.second = true;
       pw.add(w).add(a);
     }},
    {"Arc", "arc 10 20 30 40 50 color=-2 unused=200 soe=7",
     [](PageWriter& pw) {
       pw.add(Arc{10, 20, 30, 40, 50, -2, 200, 7});
     }},
    {"Comp",
     "comp 120 -40 \"RES\" version=2 pins=(10,0)(20,-1) color=3 unUsed=1 angle=90 spare=7 "
     "soe=9",
     [](PageWriter& pw) {
       // The initializers follow the order x, y, color, unUsed, angle, spare, name, version, pins;
       // soe is then set by name.
       Comp c{120, -40, 3, 1, 90, 7, "RES", 2, {{10, 0}, {20, -1}}};
       c.soe = 9;
       pw.add(c);
     }},
    {"CompNondPin", "comp 0 0 name=\"\" nondPin=-1 pins=(5,6)\ncomp 1 1 pins=()",
     [](PageWriter& pw) {
       Comp c;
       c.pins = {{5, 6}};
       // A given nondPin must survive although one pin pair follows it: the page stores -1, not
       // the count 1. The second line checks that pins=() and a missing name give no pairs and an
       // empty name.
       c.nondPin = -1;
       pw.add(c).comp(1, 1, "");
     }},
    {"Note",
     "note 10 20 \"Hi\" color=-1 unUsed=2 angle=90 slant=4 size=10 oi=6 just=1 font=7 soe=3",
     [](PageWriter& pw) {
       // The text key is just, while the member it fills is justification.
       Note n{10, 20, -1, 2, 90, 4, 10, 6, 1, 7, "Hi", 3};
       pw.add(n);
     }},
    {"Prop",
     "prop \"PATH\" \"I7\" at=120,-40,10,0 nvvv=1025 owner=256 w1=11 w2=12 justification=2 "
     "size=8 soe=5\nprop name=\"A\" at=1,2",
     [](PageWriter& pw) {
       // at= fills x1, y1, x2 and y2 in turn. The first line gives all four, with y2 = 0 equal to
       // the default, and the second gives two and leaves the rest at zero. A missing value
       // becomes the empty string.
       Prop p;
       p.w1 = 11;
       p.w2 = 12;
       p.size = 8;
       p.justification = 2;
       p.name = "PATH";
       p.value = "I7";
       p.nvvv = 1025;
       p.owner = 256;
       p.x1 = 120;
       p.y1 = -40;
       p.x2 = 10;
       p.soe = 5;
       pw.add(p).prop("A", "", 0, 1, 2);
     }},
    {"Dot", "dot 5 6 \"N1\" t=1,2,3 t12=13 head=3",
     [](PageWriter& pw) {
       // t=1,2,3 fills the first three entries and t12=13 sets the entry with index 12, the last
       // of the thirteen; those between stay zero.
       Dot d{5, 6, "N1", {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13}, 3};
       pw.add(d);
     }},
    {"Escapes", "note 0 0 \"a\\x00\\xfF\\\"\\\\ #\\n\"  # the comment",
     [](PageWriter& pw) { pw.note(0, 0, std::string("a\0\xff\"\\ #\n", 8)); }},
    {"PageSettings",
     "# a corrupt big-endian page\n"
     "\n"
     "order big\n"
     "header 0x02FF ignored=0x1234\n"
     "trailer 0x0207 9\n"
     "tail aa \"Z\"\n"
     "filler 0xEE\n"
     "str \"AB\"\n"
     "str \"\" len=5\n"
     "word 0x0103 65535 -1\n"
     "bytes 01 02 \"xy\"   # raw\n",
     [](PageWriter& pw) {
       // The writer calls show what the settings mean: tail and bytes take bare two-digit hex
       // mixed with quoted text, str with len=5 declares a length unlike its content, and the
       // words 65535 and -1 both become 0xFFFF.
       pw.setOrder(Order::Big);
       pw.header(0x02FF, 0x1234).trailer(0x0207, 9).tail({0xAA, 'Z'}).filler(0xEE);
       pw.string("AB").string("", 5).words({0x0103, 0xFFFF, 0xFFFF}).bytes({1, 2, 'x', 'y'});
     }},
    {"TrailerFirstOnly", "trailer first-only",
     [](PageWriter& pw) { pw.trailerMode(TrailerMode::FirstWord); }},
    {"TrailerNone", "header-bytes 02 02\ntrailer none",
     [](PageWriter& pw) {
       // header-bytes replaces the whole header, so with no trailer the page is just the two bytes
       // 02 02.
       pw.rawHeader({2, 2}).trailerMode(TrailerMode::None);
     }},
};

class FromText : public testing::TestWithParam<TextCase> {};

// Equal bytes alone would not tell a record from raw words with the same content, since raw words
// are not listed by records(). Comparing the record counts as well catches that.
TEST_P(FromText, MatchesBuilderCalls) {
  PageWriter expected;
  GetParam().build(expected);
  const PageWriter got = fromText(GetParam().text);
  EXPECT_EQ(got.bytes(), expected.bytes());
  EXPECT_EQ(got.records().size(), expected.records().size());
}

INSTANTIATE_TEST_SUITE_P(Statements, FromText, testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  std::string text;
  int line;
  const char* fragment;  // must appear in the message
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The range cases expect the field's name in the message even when the value came by position: in
// "wire 70000" the first value is reported as x1.
const ErrorCase kErrors[] = {
    {"UnknownStatement", "wire 0 0 0 0\nwires 1", 2, "unknown statement 'wires'"},
    {"UnknownField", "\n# c\nwire 0 0 0 0 colour=1", 3, "unknown field 'colour'"},
    {"UnknownFlag", "wire 1 2 3 4 secnd", 1, "unknown flag 'secnd'"},
    {"TooManyValues", "wire 1 2 3 4 5", 1, "too many values"},
    {"NotANumber", "arc 1 0x", 1, "expected a number"},
    {"NumberForString", "dot 0 0 7", 1, "expected a quoted string"},
    {"StringForNumber", "wire x1=\"1\"", 1, "expected a number"},
    {"WordRange", "order big\nwire 70000", 2, "x1 = 70000 does not fit in a word"},
    {"ByteRange", "note 0 0 font=256", 1, "font = 256 does not fit in a byte"},
    {"Unterminated", "note 0 0 \"abc", 1, "unterminated string"},
    {"BadEscape", "note 0 0 \"\\x4\"", 1, "two hex digits"},
    {"StringTooLong", "dot 0 0 \"" + std::string(256, 'a') + "\"", 1, "at most 255"},
    {"BadPins", "comp 0 0 pins=(1,2", 1, "pins"},
    {"BadByte", "bytes 0x12", 1, "two-digit hex byte"},
    {"BadOrder", "order sideways", 1, "little or big"},
    {"HeaderWithoutWord", "header", 1, "header needs"},
    {"TwoTrailerFlags", "trailer none first-only", 1, "one of none, first-only"},
    {"FillerRange", "filler 256", 1, "filler"},
};

class FromTextError : public testing::TestWithParam<ErrorCase> {};

TEST_P(FromTextError, NamesTheLine) {
  // A plain try block is used because the exception's line and message are both examined. An
  // exception of another type is not caught here and fails the test.
  try {
    fromText(GetParam().text);
    FAIL() << "no error";
  } catch (const TextError& e) {
    EXPECT_EQ(e.line(), GetParam().line);
    const std::string what = e.what();
    // rfind with start position 0 can match only at the beginning, so this checks that the message
    // starts with the line prefix.
    EXPECT_EQ(what.rfind("line " + std::to_string(GetParam().line) + ": ", 0), 0u) << what;
    EXPECT_NE(what.find(GetParam().fragment), std::string::npos) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FromTextError, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// zpbmkpage turns a description file into the page fromText builds.
Bytes readFile(const std::string& path) {
  // Binary mode keeps the bytes as they are on platforms that translate line ends in text mode.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Zpbmkpage, WritesThePageAndHonoursOrder) {
  TempDir dir;
  // The description sets little-endian order explicitly, so the second run proves that --order big
  // overrides the file and does not merely replace a default.
  const std::string text = "order little\nwire 0 0 100 0 pattern=-1\ncomp 1 2 \"R\" pins=(1,1)\n";
  const std::string desc = dir.write("page.txt", text);
  const std::string tool = ZPBMKPAGE;
  ASSERT_EQ(std::system((tool + " " + desc + " " + dir.path("a.zpb")).c_str()), 0);
  EXPECT_EQ(readFile(dir.path("a.zpb")), fromText(text).bytes());

  ASSERT_EQ(std::system((tool + " " + desc + " " + dir.path("b.zpb") + " --order big").c_str()), 0);
  // The expected page comes from the same text with its order changed afterwards, which affects
  // the words already added too.
  PageWriter big = fromText(text);
  big.setOrder(Order::Big);
  EXPECT_EQ(readFile(dir.path("b.zpb")), big.bytes());
}

TEST(Zpbmkpage, ReportsTheFaultyLine) {
  TempDir dir;
  const std::string desc = dir.write("bad.txt", std::string("wire 0 0 0 0\nbogus\n"));
  // std::system passes the command through a shell, so 2> sends the tool's error output to a file
  // the test can read back.
  const std::string cmd =
      std::string(ZPBMKPAGE) + " " + desc + " " + dir.path("out.zpb") + " 2>" + dir.path("err.txt");
  EXPECT_NE(std::system(cmd.c_str()), 0);
  const Bytes err = readFile(dir.path("err.txt"));
  EXPECT_NE(std::string(err.begin(), err.end()).find("line 2: unknown statement"),
            std::string::npos);
}

}  // namespace
}  // namespace zpbtest
