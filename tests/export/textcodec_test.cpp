// textcodec_test.cpp - page texts in each code page, and path names, to UTF-8.
#include "export/textcodec.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zpb::TextEncoding;

// Input bytes, the code page to read them in, and the UTF-8 expected from decodeText.
struct Case {
  const char* name;
  std::string bytes;
  TextEncoding encoding;
  std::string utf8;
};

class Decoding : public ::testing::TestWithParam<Case> {};

TEST_P(Decoding, GivesTheCharacters) {
  EXPECT_EQ(zpb::decodeText(GetParam().bytes, GetParam().encoding), GetParam().utf8);
}

// In Latin-1 a byte is its own code point: E9 becomes U+00E9, written C3 A9. Cp1252 differs in 80
// to 9F, where 80 is the euro sign U+20AC; its five unassigned bytes keep their own number, so 81
// gives U+0081. The bytes F4 90 80 80 would stand for U+110000, just past the last code point, and
// so come out as four separate characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decoding,
    ::testing::Values(
        Case{"asciiControl", "R1 \x01", TextEncoding::Latin1, "R1 \x01"},
        Case{"latin1High", "\x80\xB5\xE9\xFF", TextEncoding::Latin1,
             "\xC2\x80\xC2\xB5\xC3\xA9\xC3\xBF"},
        Case{"cp1252Euro", "\x80 5\xB5", TextEncoding::Cp1252, "\xE2\x82\xAC 5\xC2\xB5"},
        Case{"cp1252Quotes", "\x93x\x94\x9F", TextEncoding::Cp1252,
             "\xE2\x80\x9Cx\xE2\x80\x9D\xC5\xB8"},
        Case{"cp1252Unassigned", "\x81\x8D\x8F\x90\x9D", TextEncoding::Cp1252,
             "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        Case{"utf8Valid", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8C", TextEncoding::Utf8,
             "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8C"},
        // Bytes that start no valid sequence are read as ISO 8859-1, one by one.
        Case{"utf8Stray", "a\xE9z\xC3", TextEncoding::Utf8, "a\xC3\xA9z\xC3\x83"},
        Case{"utf8Overlong", "\xC0\xAF", TextEncoding::Utf8, "\xC3\x80\xC2\xAF"},
        Case{"utf8Surrogate", "\xED\xA0\x80", TextEncoding::Utf8, "\xC3\xAD\xC2\xA0\xC2\x80"},
        Case{"utf8TooHigh", "\xF4\x90\x80\x80", TextEncoding::Utf8,
             "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Names, AreUtf8WhenValidElseLatin1) {
  // The literal is split before the e because a \x escape takes in all hex digits that follow, and
  // e is one.
  EXPECT_EQ(zpb::decodeName("Gr\xC3\xB6\xC3\x9F"
                            "e"),
            "Gr\xC3\xB6\xC3\x9F"
            "e");
  EXPECT_EQ(zpb::decodeName("Gr\xF6\xDF"
                            "e"),
            "Gr\xC3\xB6\xC3\x9F"
            "e");
  EXPECT_EQ(zpb::decodeName("amp"), "amp");
}

// The steps depend on their order: e carries over from one call to the next, and a refused name
// must leave it at the Latin1 set just before.
TEST(Encodings, ParseTheirNamesOnly) {
  TextEncoding e = TextEncoding::Utf8;
  EXPECT_TRUE(zpb::parseTextEncoding("cp1252", e));
  EXPECT_EQ(e, TextEncoding::Cp1252);
  EXPECT_TRUE(zpb::parseTextEncoding("latin1", e));
  EXPECT_EQ(e, TextEncoding::Latin1);
  EXPECT_FALSE(zpb::parseTextEncoding("UTF-8", e));
  EXPECT_EQ(e, TextEncoding::Latin1);
  EXPECT_EQ(zpb::pageTextEncoding(), TextEncoding::Latin1);  // until the tool sets it
  zpb::setPageTextEncoding(TextEncoding::Cp1252);
  EXPECT_EQ(zpb::decodePageText("\x80"), "\xE2\x82\xAC");
  // The page encoding outlives this test, so it is put back for later tests in the same process.
  // The checks above are EXPECTs, so a failed one still reaches this line.
  zpb::setPageTextEncoding(TextEncoding::Latin1);
}

}  // namespace
