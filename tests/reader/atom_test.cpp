// The atom table: one pointer per text, hashes, shared buckets.
#include "reader/atom.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// Epochs: texts held together share one pointer; once every hold of the epochs that interned a
// text is gone and its epoch has ended, the text is freed.
TEST(AtomEpochs, TextsGoWhenTheirEpochsAreReleasedAndEnded) {
  atomadvance();  // texts of the tests before are no one's now
  const size_t base = atomcount();
  const atomepoch_t first = atomhold();
  const char* shared = atom("epoch shared text");
  const char* own = atom("epoch first only");
  atomadvance();
  const atomepoch_t second = atomhold();
  EXPECT_EQ(atom("epoch shared text"), shared) << "holds alive together share texts";
  const char* later = atom("epoch second only");
  EXPECT_EQ(atomcount(), base + 3);

  atomrelease(first);  // "first only" goes; "shared" stays: the second epoch interned it too
  EXPECT_EQ(atomcount(), base + 2);
  EXPECT_STREQ(shared, "epoch shared text");
  EXPECT_EQ(atom("epoch second only"), later);

  atomadvance();  // the second epoch has ended, but is held
  EXPECT_EQ(atomcount(), base + 2);
  atomrelease(second);
  EXPECT_EQ(atomcount(), base);
  (void)own;
}

TEST(AtomEpochs, RetainedHoldsCountAndTheCurrentEpochKeepsItsTexts) {
  atomadvance();
  const size_t base = atomcount();
  const atomepoch_t hold = atomhold();
  atomretain(hold);
  atom("retained text");
  atomadvance();
  atomrelease(hold);
  EXPECT_EQ(atomcount(), base + 1) << "one hold is left";
  atomrelease(hold);
  EXPECT_EQ(atomcount(), base);
  atom("unheld text of the current epoch");
  atomrelease(0);
  EXPECT_EQ(atomcount(), base + 1) << "the current epoch has not ended";
  atomadvance();
  EXPECT_EQ(atomcount(), base);
}

#if defined(ZPB_ASAN_POISON)
// A freed text's room is poisoned until a later text takes it: a use after the release is caught.
TEST(AtomEpochsDeathTest, ReadingAFreedTextIsCaught) {
  atomadvance();
  const atomepoch_t hold = atomhold();
  const char* text = atom("a text read after it was freed, long enough for its room");
  atomadvance();
  atomrelease(hold);
  EXPECT_DEATH(std::printf("%c\n", text[12]), "use-after-poison");
}
#endif

}  // namespace
