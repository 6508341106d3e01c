// The atom table: one pointer per text, hashes, shared buckets.
#include "reader/atom.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AtomHash, KnownTexts) {
  EXPECT_EQ(atomhash(""), 1u);
  EXPECT_EQ(atomhash("a"), 354u);
  EXPECT_EQ(atomhash("abc"), 23406631u);
  EXPECT_EQ(atomhash("\xff"), 257u + 255u);  // bytes count as unsigned
}

TEST(Atom, EqualTextsShareOnePointer) {
  std::string a = "RES", b = "RES";
  const char* p = atom(a.c_str());
  EXPECT_EQ(p, atom(b.c_str()));
  EXPECT_NE(p, a.c_str());
  EXPECT_STREQ(p, "RES");
  EXPECT_NE(atom("res"), p);  // case counts
  EXPECT_STREQ(atom(""), "");
  EXPECT_EQ(atom(""), atom(""));
}

TEST(Atom, TextsWithOneHashGetTheirOwnEntries) {
  ASSERT_EQ(atomhash("aqiskmf"), atomhash("dfxipjg"));
  const char* first = atom("aqiskmf");
  const char* second = atom("dfxipjg");
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "aqiskmf");
  EXPECT_STREQ(second, "dfxipjg");
  EXPECT_EQ(atom("aqiskmf"), first);
  EXPECT_EQ(atom("dfxipjg"), second);
}

}  // namespace
