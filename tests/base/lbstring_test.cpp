// lbstring_test.cpp - LBString text operations, case by case.
#include "base/lbstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// left/right: source, n, expected text.
struct SliceCase {
  const char* name;
  const char* text;
  int n;
  const char* left;
  const char* right;
};

class SliceTest : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceTest, IntoOtherTarget) {
  const SliceCase& c = GetParam();
  const LBString s(c.text);
  LBString target("previous content");
  EXPECT_EQ(&s.left(c.n, target), &target);
  EXPECT_STREQ(target, c.left);
  EXPECT_EQ(&s.right(c.n, target), &target);
  EXPECT_STREQ(target, c.right);
  EXPECT_STREQ(s, c.text);  // the source is untouched
}

TEST_P(SliceTest, IntoItself) {
  const SliceCase& c = GetParam();
  LBString s(c.text);
  EXPECT_EQ(&s.left(c.n, s), &s);
  EXPECT_STREQ(s, c.left);
  s = c.text;
  EXPECT_EQ(&s.right(c.n, s), &s);
  EXPECT_STREQ(s, c.right);
}

INSTANTIATE_TEST_SUITE_P(Cases, SliceTest,
                         ::testing::Values(SliceCase{"Middle", "dir/page.zpb", 3, "dir", "zpb"},
                                           SliceCase{"Zero", "abc", 0, "", ""},
                                           SliceCase{"Whole", "abc", 3, "abc", "abc"},
                                           SliceCase{"PastEnd", "abc", 10, "abc", "abc"},
                                           SliceCase{"Negative", "abc", -1, "", ""},
                                           SliceCase{"EmptySource", "", 2, "", ""}),
                         [](const ::testing::TestParamInfo<SliceCase>& info) {
                           return std::string(info.param.name);
                         });

// reverseFind of a character and of a text.
struct FindCase {
  const char* name;
  const char* text;
  const char* needle;  // one character long for the char overload
  bool ignoreCase;
  int expected;
};

class ReverseFindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(ReverseFindTest, Text) {
  const FindCase& c = GetParam();
  EXPECT_EQ(LBString(c.text).reverseFind(c.needle, c.ignoreCase), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverseFindTest,
                         ::testing::Values(FindCase{"LastOfTwo", "a.zpb.zpb", ".zpb", false, 5},
                                           FindCase{"AtStart", "abcdef", "abc", false, 0},
                                           FindCase{"AtEnd", "page.zpb", ".zpb", false, 4},
                                           FindCase{"Absent", "page.txt", ".zpb", false, -1},
                                           FindCase{"CaseCounts", "PAGE.ZPB", ".zpb", false, -1},
                                           FindCase{"IgnoreCase", "PAGE.ZPB", ".zpb", true, 4},
                                           FindCase{"LongerThanText", "ab", "abc", false, -1},
                                           FindCase{"EmptyNeedle", "abc", "", false, -1},
                                           FindCase{"EmptyText", "", "a", false, -1},
                                           FindCase{"Overlapping", "aaaa", "aa", false, 2}),
                         [](const ::testing::TestParamInfo<FindCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LBStringReverseFind, Character) {
  EXPECT_EQ(LBString("c:/dir/sub/page.zpb").reverseFind('/'), 10);
  EXPECT_EQ(LBString("/x").reverseFind('/'), 0);
  EXPECT_EQ(LBString("page").reverseFind('/'), -1);
  EXPECT_EQ(LBString("").reverseFind('/'), -1);
  EXPECT_EQ(LBString("abc").reverseFind(nullptr), -1);
}

struct QuoteCase {
  const char* name;
  const char* text;
  char quote;
  const char* expected;
};

class StripQuotesTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(StripQuotesTest, Strips) {
  const QuoteCase& c = GetParam();
  LBString s(c.text);
  EXPECT_EQ(&s.stripQuotes(c.quote), &s);
  EXPECT_STREQ(s, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StripQuotesTest,
                         ::testing::Values(QuoteCase{"Both", "\"VCC\"", '"', "VCC"},
                                           QuoteCase{"OnlyQuotes", "\"\"", '"', ""},
                                           QuoteCase{"LoneQuote", "\"", '"', "\""},
                                           QuoteCase{"StartOnly", "\"VCC", '"', "\"VCC"},
                                           QuoteCase{"EndOnly", "VCC\"", '"', "VCC\""},
                                           QuoteCase{"None", "VCC", '"', "VCC"},
                                           QuoteCase{"OneLevelOnly", "\"\"x\"\"", '"', "\"x\""},
                                           QuoteCase{"OtherQuoteChar", "'a'", '\'', "a"},
                                           QuoteCase{"DifferentQuote", "'a'", '"', "'a'"},
                                           QuoteCase{"Empty", "", '"', ""}),
                         [](const ::testing::TestParamInfo<QuoteCase>& info) {
                           return std::string(info.param.name);
                         });

struct CompareCase {
  const char* name;
  const char* a;
  const char* b;
  int sign;  // -1, 0 or 1
};

class CompareNoCaseTest : public ::testing::TestWithParam<CompareCase> {};

int sign(int v) { return (v > 0) - (v < 0); }

TEST_P(CompareNoCaseTest, Sign) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(sign(LBString(c.a).compareNoCase(c.b, false)), c.sign);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareNoCaseTest,
    ::testing::Values(CompareCase{"Same", "PATH", "PATH", 0},
                      CompareCase{"MixedCase", "Page_Border", "PAGE_BORDER", 0},
                      CompareCase{"Less", "abc", "ABD", -1}, CompareCase{"Greater", "b", "A", 1},
                      CompareCase{"PrefixIsLess", "PAT", "path", -1},
                      CompareCase{"LongerIsGreater", "paths", "PATH", 1},
                      CompareCase{"BothEmpty", "", "", 0},
                      CompareCase{"NullIsEmpty", "", nullptr, 0},
                      CompareCase{"TextAgainstNull", "a", nullptr, 1},
                      // '_' lies between the upper and lower letters: compared after lowering
                      CompareCase{"UnderscoreAfterLetters", "_", "A", -1},
                      // bytes above 127 compare as unsigned and are not case-folded
                      CompareCase{"HighByte", "\xC4", "a", 1},
                      CompareCase{"HighByteNotFolded", "\xC4", "\xE4", -1}),
    [](const ::testing::TestParamInfo<CompareCase>& info) { return std::string(info.param.name); });

TEST(LBStringFormat, ReplacesContent) {
  LBString s("old text that is longer");
  EXPECT_EQ(&s.format("%d.%d.%d.%d", 10, -20, 30, 32767), &s);
  EXPECT_STREQ(s, "10.-20.30.32767");
  EXPECT_EQ(s.getLength(), 15);
  s.format("%s", "");
  EXPECT_TRUE(s.isEmpty(false));
}

TEST(LBStringFormat, LongOutputIsComplete) {
  const std::string big(100000, 'x');
  LBString s;
  s.format("[%s|%05d]", big.c_str(), 42);
  EXPECT_EQ(s.str(), "[" + big + "|00042]");
}

TEST(LBStringFormat, MayUseItsOwnText) {
  LBString s("abc");
  s.format("%s-%s", s.c_str(), s.c_str());
  EXPECT_STREQ(s, "abc-abc");
  const std::string longText(300, 'q');  // long enough to need more than a small first buffer
  s = longText.c_str();
  s.format("%s-%s", s.c_str(), s.c_str());
  EXPECT_EQ(s.str(), longText + "-" + longText);
}

// Every length from a few bytes to a few KiB, around the sizes a formatter would try first:
// the text is complete and ends exactly where it should, whatever the string held before.
class LBStringFormatLength : public ::testing::TestWithParam<int> {};

TEST_P(LBStringFormatLength, TextIsCompleteAtEveryLength) {
  const int n = GetParam();
  std::string expected;
  for (int i = 0; i < n; i++) expected += static_cast<char>('a' + i % 26);
  const std::string body = expected.substr(0, static_cast<size_t>(n > 2 ? n - 2 : 0));
  for (const char* before : {"", "a longer text that was there before"}) {
    LBString s(before);
    if (n >= 2)
      s.format("%s%c%c", body.c_str(), expected[static_cast<size_t>(n - 2)],
               expected[static_cast<size_t>(n - 1)]);
    else
      s.format("%s", expected.c_str());
    EXPECT_EQ(s.str(), expected) << "before: " << before;
    EXPECT_EQ(s.getLength(), n);
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LBStringFormatLength,
                         ::testing::Values(0, 1, 15, 16, 63, 64, 127, 128, 254, 255, 256, 257, 511,
                                           512, 1023, 1024, 4095, 4096, 4097));

TEST(LBString, ConstructionAssignmentAndEmpty) {
  LBString fromNull(nullptr);
  EXPECT_TRUE(fromNull.isEmpty());
  EXPECT_STREQ(fromNull, "");

  LBString a("text");
  LBString b(a);
  a = "changed";
  EXPECT_STREQ(b, "text");  // deep copy
  b = a;
  EXPECT_STREQ(b, "changed");
  b = static_cast<const char*>(nullptr);
  EXPECT_TRUE(b.isEmpty());

  a = a.c_str() + 3;  // assign from a tail of itself
  EXPECT_STREQ(a, "nged");
  LBString fresh;
  fresh = fresh.c_str();  // an empty string from its own text
  EXPECT_TRUE(fresh.isEmpty());
  fresh = "a text longer than a small string buffer";  // into an empty string, then over it
  EXPECT_STREQ(fresh, "a text longer than a small string buffer");
  fresh = "short";
  EXPECT_STREQ(fresh, "short");
  EXPECT_EQ(fresh.getLength(), 5);
  a.empty();
  EXPECT_EQ(a.getLength(), 0);
  EXPECT_STREQ(a.c_str(), "");
}

TEST(LBString, ComparesTextsNotPointers) {
  const LBString a("x.y");
  char buffer[] = "x.y";
  EXPECT_TRUE(a == buffer);
  EXPECT_TRUE(buffer == a);
  EXPECT_TRUE(a == LBString("x.y"));
  EXPECT_TRUE(a != "x.z");
  EXPECT_FALSE(a == nullptr);
  EXPECT_TRUE(LBString() == nullptr);
}

TEST(LBString, ObjectSide) {
  const LBString a("abc");
  const LBString b("abc");
  const LBObject plain;
  EXPECT_TRUE(a.isEqual(&b));
  EXPECT_FALSE(a.isEqual(&plain));
  EXPECT_FALSE(a.isEqual(nullptr));
  LBObject* copy = a.clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isEqual(&a));
  delete copy;
  EXPECT_STREQ(a.toString(), "abc");
}

}  // namespace

namespace {

// A shared string reads like an owned one, its copies share the same text, and every change
// leaves the shared text itself untouched.
TEST(LBStringShare, ReadsLikeACopyAndNeverWritesTheText) {
  static const char kText[] = "\"Quoted Shared Text, longer than a small string\"";
  LBString s;
  s.share(kText);
  EXPECT_EQ(s.c_str(), kText);  // viewed, not copied
  EXPECT_EQ(s.getLength(), static_cast<int>(sizeof kText - 1));
  EXPECT_TRUE(s == kText);
  EXPECT_TRUE(s == LBString(kText));
  EXPECT_EQ(s.compareNoCase("\"QUOTED shared TEXT, longer than a small string\""), 0);
  EXPECT_EQ(s.reverseFind('e'), static_cast<int>(std::string(kText).rfind('e')));
  EXPECT_EQ(s.reverseFind("SMALL", true), static_cast<int>(std::string(kText).rfind("small")));

  LBString copy(s);
  EXPECT_EQ(copy.c_str(), kText);
  LBString moved(std::move(copy));
  EXPECT_EQ(moved.c_str(), kText);
  EXPECT_TRUE(copy.isEmpty());  // NOLINT: a moved-from string is empty

  LBString part;
  s.left(7, part);
  EXPECT_STREQ(part, "\"Quoted");
  s.right(7, s);  // into itself
  EXPECT_STREQ(s, "string\"");
  EXPECT_NE(s.c_str(), kText + sizeof kText - 8);  // a copy of its own now

  moved.stripQuotes('"');
  EXPECT_STREQ(moved, "Quoted Shared Text, longer than a small string");
  EXPECT_STREQ(kText, "\"Quoted Shared Text, longer than a small string\"");

  LBString formatted;
  formatted.share(kText);
  formatted.format("[%s]", formatted.c_str());  // its own text as the argument
  EXPECT_EQ(formatted.str(), std::string("[") + kText + "]");

  LBString owned;
  owned.share(kText + 1);
  EXPECT_EQ(owned.str(), kText + 1);  // str() makes a copy of its own
  EXPECT_NE(owned.c_str(), kText + 1);
  owned = owned.c_str() + 7;  // assigned a part of its own text
  EXPECT_STREQ(owned, "Shared Text, longer than a small string\"");

  LBString none;
  none.share(nullptr);
  EXPECT_TRUE(none.isEmpty());
  EXPECT_STREQ(none, "");
}

// Copies, assignments and moves between the forms of a string (empty, sharing a text, sharing
// it with its length, owning one): each target reads the source's text, owns its own copy of an
// owned text (a change of either leaves the other alone) and shares a shared one.
TEST(LBStringShare, EveryFormToEveryForm) {
  static const char kShared[] = "a shared text, longer than a small string buffer";
  enum Form { Empty, Shared, SharedLength, Owned };
  auto make = [](Form f) {
    LBString s;
    if (f == Shared) s.share(kShared);
    if (f == SharedLength) s.share(kShared, sizeof kShared - 1);
    if (f == Owned) s = "an owned text, also longer than a small string buffer";
    EXPECT_EQ(s.holdsStorage(), f == Owned);
    return s;
  };
  for (Form from : {Empty, Shared, SharedLength, Owned}) {
    for (Form to : {Empty, Shared, SharedLength, Owned}) {
      SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
      const LBString source = make(from);
      const std::string text(source.c_str());
      const bool shared = from == Shared || from == SharedLength;

      LBString copied(source);
      EXPECT_EQ(copied.view(), text);
      EXPECT_EQ(copied.c_str() == kShared, shared);
      EXPECT_EQ(copied.holdsStorage(), from == Owned);

      LBString assigned = make(to);
      assigned = source;
      EXPECT_EQ(assigned.view(), text);
      EXPECT_EQ(assigned.isEmpty(), text.empty());
      EXPECT_EQ(assigned.c_str() == kShared, shared);
      EXPECT_EQ(assigned.holdsStorage(), from == Owned);
      if (from == Owned) {
        EXPECT_NE(assigned.c_str(), source.c_str());
      }
      assigned.format("%s!", assigned.c_str());  // a change of the copy
      EXPECT_EQ(source.view(), text);
      EXPECT_STREQ(kShared, "a shared text, longer than a small string buffer");

      LBString moved = make(to);
      LBString donor(source);
      moved = std::move(donor);
      EXPECT_EQ(moved.view(), text);
      EXPECT_TRUE(donor.isEmpty());  // NOLINT: a moved-from string is empty
      EXPECT_STREQ(donor.c_str(), "");

      LBString byText = make(to);
      byText = source.c_str();  // a text is always copied
      EXPECT_EQ(byText.view(), text);
      EXPECT_NE(byText.c_str(), kShared);
      byText.share(kShared);
      EXPECT_EQ(byText.c_str(), kShared);
      EXPECT_EQ(byText.str(), kShared);  // a copy of its own again
      EXPECT_NE(byText.c_str(), kShared);
      EXPECT_TRUE(byText.holdsStorage());
    }
  }
  LBString none;
  EXPECT_TRUE(none.str().empty());
  EXPECT_TRUE(none.isEmpty());
}

// Texts around the longest one a string keeps inside itself, in every way a string gets a text:
// each reads back whole, copies are independent, and a change built from its own text (a tail,
// a slice, a format of itself) sees that text before it is overwritten.
TEST(LBString, TextsAroundTheInsideLengthSurviveEveryChange) {
  const std::string longest(LBString::kMostInline, 'x');
  for (size_t n : {size_t(0), size_t(1), LBString::kMostInline - 1, LBString::kMostInline,
                   LBString::kMostInline + 1, size_t(40)}) {
    SCOPED_TRACE(n);
    std::string text;
    for (size_t i = 0; i < n; i++) text.push_back(static_cast<char>('a' + i % 26));
    LBString s(text.c_str());
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(std::strlen(s.c_str()), n);  // zero-terminated right after the text
    LBString copy(s);
    LBString assigned("previous, longer than the inside of a string");
    assigned = s;
    s.format("%s%s", s.c_str(), "!");  // a format of its own text, one longer
    EXPECT_EQ(s.view(), text + "!");
    EXPECT_EQ(copy.view(), text);
    EXPECT_EQ(assigned.view(), text);
    s = s.c_str() + 1;  // a tail of itself
    EXPECT_EQ(s.view(), (text + "!").substr(1));
    copy.right(static_cast<int>(n / 2), copy);
    EXPECT_EQ(copy.view(), text.substr(n - n / 2));
    assigned.assign(longest.c_str(), n < longest.size() ? n : longest.size());
    EXPECT_EQ(assigned.view(), longest.substr(0, n));
    EXPECT_EQ(assigned.str(), longest.substr(0, n));  // a std::string of its own, same text
    LBString moved(std::move(assigned));
    EXPECT_EQ(moved.view(), longest.substr(0, n));
    EXPECT_TRUE(assigned.isEmpty());  // NOLINT: a moved-from string is empty
  }
}

// A lent text is read in place; every copy of it is a copy of its own, valid after the lender
// is gone; a change of the borrower never writes the lender's text.
TEST(LBStringLend, CopiesOutliveTheLender) {
  for (const char* text : {"short", "a lent text longer than the inside of a string"}) {
    SCOPED_TRACE(text);
    auto lender = std::make_unique<std::string>(text);
    LBString lent;
    lent.lend(lender->c_str(), lender->size());
    EXPECT_EQ(lent.c_str(), lender->c_str());
    EXPECT_EQ(lent.view(), text);
    EXPECT_EQ(lent.getLength(), static_cast<int>(std::strlen(text)));
    LBString copied(lent);
    LBString assigned("previous");
    assigned = lent;
    EXPECT_NE(copied.c_str(), lender->c_str());
    EXPECT_NE(assigned.c_str(), lender->c_str());
    lent.format("%s!", lent.c_str());
    EXPECT_EQ(*lender, text);  // the lender's text is untouched
    lender.reset();
    EXPECT_STREQ(copied, text);
    EXPECT_STREQ(assigned, text);
    EXPECT_EQ(lent.view(), std::string(text) + "!");
  }
}

// A string is two pointers beside its object part: sharing a text takes no storage of its own.
TEST(LBStringShare, SharingHoldsNoStorage) {
  EXPECT_LE(sizeof(LBString), sizeof(LBObject) + 2 * sizeof(void*));
}

// A text shared with its length reads in place at every length, also past what a string keeps
// inside; a change makes a copy of its own and leaves the text alone.
TEST(LBStringShare, WithItsLengthReadsInPlace) {
  const std::string longest(255, 'q');
  for (size_t n :
       {size_t(0), size_t(1), LBString::kMostInline, LBString::kMostInline + 1, size_t(255)}) {
    SCOPED_TRACE(n);
    const std::string text = longest.substr(0, n);
    LBString s;
    s.share(text.c_str(), n);
    EXPECT_EQ(s.view().data(), text.c_str());
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(s.getLength(), static_cast<int>(n));
    EXPECT_EQ(s.c_str(), text.c_str());
    EXPECT_TRUE(s == text.c_str());
    s.format("%s!", s.c_str());
    EXPECT_EQ(s.view(), text + "!");
    EXPECT_EQ(text, longest.substr(0, n));
  }
  LBString none;
  none.share(nullptr, 3);
  EXPECT_TRUE(none.isEmpty());
  EXPECT_EQ(none.getLength(), 0);
}

}  // namespace
