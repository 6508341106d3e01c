// sexpr_test.cpp - the S-expression writer and reader: quoting, layout, round trips, errors.
#include "export/sexpr.h"

#include <gtest/gtest.h>

#include <random>

namespace zpb::sexpr {
namespace {

// One text and the exact form quote() must give it, surrounding quotes included. The name becomes
// the suffix of the gtest name, so it has to be unique in the table and hold only letters, digits
// and underscores.
struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

class QuoteTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, QuotesAndReadsBack) {
  const QuoteCase& c = GetParam();
  EXPECT_EQ(quote(c.text), c.quoted);
  Node root = makeList("t");
  root.str(c.text);
  Node back = parse(write(root));
  // Fatal on purpose: items[1] below would be read out of range if the string were lost.
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_TRUE(back.items[1].isString());
  // Invalid UTF-8 comes back as U+FFFD, everything else as it was.
  if (c.quoted.find("\xEF\xBF\xBD") == std::string::npos) {
    EXPECT_EQ(back.items[1].text, c.text);
  }
}

// Bytes that form no valid UTF-8 are replaced one for one, so the three bytes of the surrogate
// give three U+FFFD. In hexThenDigit the output \x019 must read back as byte 1 and then the digit
// 9, so the reader may take no more than two hex digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuoteTest,
    testing::Values(QuoteCase{"plain", "R1", "\"R1\""}, QuoteCase{"empty", "", "\"\""},
                    QuoteCase{"quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
                    QuoteCase{"backslash", "a\\b\\", "\"a\\\\b\\\\\""},
                    QuoteCase{"newline", "one\ntwo\r\n", "\"one\\ntwo\\r\\n\""},
                    QuoteCase{"tab", "a\tb", "\"a\\tb\""},
                    QuoteCase{"controls", std::string("\x01\x1f\x7f", 3), "\"\\x01\\x1F\\x7F\""},
                    QuoteCase{"hexThenDigit",
                              "\x01"
                              "9",
                              "\"\\x019\""},
                    QuoteCase{"parens", "(a) ;b", "\"(a) ;b\""},
                    QuoteCase{"utf8",
                              "\xC2\xB5"
                              "F \xE2\x82\xAC \xF0\x9F\x98\x80",
                              "\"\xC2\xB5"
                              "F \xE2\x82\xAC \xF0\x9F\x98\x80\""},
                    QuoteCase{"loneHighByte", "a\xE9z", "\"a\xEF\xBF\xBDz\""},
                    QuoteCase{"truncatedSequence", "\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    QuoteCase{"overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
                    QuoteCase{"surrogate", "\xED\xA0\x80",
                              "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const testing::TestParamInfo<QuoteCase>& info) { return info.param.name; });

// A list made with true starts on a line of its own, two spaces deeper than its parent. Its
// closing parenthesis gets its own line only when it holds such a list: wire does, uuid does not
// and closes at once.
TEST(SexprWrite, BlocksBreakLinesAndInlineListsStay) {
  Node root = makeList("kicad_sch", true);
  root.list("version").atom("20211123");
  Node& wire = root.list("wire", true);
  wire.list("pts").list("xy").atom("1.27");
  wire.list("uuid", true).atom("x");
  EXPECT_EQ(write(root),
            "(kicad_sch (version 20211123)\n"
            "  (wire (pts (xy 1.27))\n"
            "    (uuid x)\n"
            "  )\n"
            ")\n");
}

TEST(SexprParse, ReadsKiCadEscapesAtomsAndNesting) {
  // Octal 101 is 65, an A, and hex 42 is 66, a B. Blanks around the root list are accepted.
  Node n = parse(" (a b \"c\\\"d\" (e \"\\101\\x42\\a\") 1.5) \n");
  ASSERT_EQ(n.items.size(), 5u);
  EXPECT_EQ(n.head(), "a");
  EXPECT_TRUE(n.items[1].isAtom());
  EXPECT_EQ(n.textAt(2), "c\"d");
  ASSERT_NE(n.find("e"), nullptr);
  EXPECT_EQ(n.find("e")->textAt(1), "AB\a");
  EXPECT_EQ(n.textAt(4), "1.5");
  EXPECT_EQ(n.findAll("e").size(), 1u);
  EXPECT_EQ(n.find("zz"), nullptr);
}

// The offset points at where the broken construct starts, not where reading stopped: the unclosed
// string in (a "b) is reported at its opening quote, 3, and a bad escape at its backslash, 4.
TEST(SexprParse, RefusesBrokenTextWithItsOffset) {
  struct Bad {
    const char* text;
    size_t offset;
  } cases[] = {{"", 0},        {"a", 0},           {"(a", 0},          {"(a \"b)", 3},
               {"(a) (b)", 4}, {"(a \"\\q\")", 4}, {"(a \"\\x\")", 4}, {")", 0}};
  for (const Bad& c : cases) {
    try {
      parse(c.text);
      ADD_FAILURE() << "parsed: " << c.text;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.offset(), c.offset) << c.text << ": " << e.what();
    }
  }
  // The parentheses balance, so a missing one cannot account for the error.
  std::string deep(1000, '(');
  deep += std::string(1000, ')');
  EXPECT_THROW(parse(deep), ParseError);
}

// Random bytes in every position of a tree always come out as text the reader takes back.
TEST(SexprRoundTrip, RandomBytesInStrings) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rnd(301);
  for (int round = 0; round < 200; ++round) {
    Node root = makeList("r", true);
    std::vector<std::string> texts;
    for (int i = 0; i < 5; ++i) {
      std::string text;
      // Lengths run from 0 to 39, so empty strings come up too.
      int length = static_cast<int>(rnd() % 40);
      for (int k = 0; k < length; ++k) text += static_cast<char>(rnd() % 128);  // ASCII: exact
      texts.push_back(text);
      // Even rounds of i make block lists and odd ones inline lists, so both layouts are read
      // back.
      root.list("s", i % 2 == 0).str(text);
    }
    Node back = parse(write(root));
    ASSERT_EQ(back.findAll("s").size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back.findAll("s")[i]->textAt(1), texts[i]);
  }
}

}  // namespace
}  // namespace zpb::sexpr
