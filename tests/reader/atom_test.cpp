// The atom table: one pointer per text, hashes, shared buckets.
#include "reader/atom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// The entry points that take the length, the batch and the reservation give what atom() gives:
// texts of every length (the long ones past the length the slots tell apart), texts that share
// a prefix, new texts and known ones, more texts than one batch.
TEST(Atom, LengthBatchAndReservationAgreeWithAtom) {
  std::vector<std::string> texts;
  for (size_t n : {0, 1, 7, 8, 9, 16, 17, 254, 255, 256, 300, 1500}) {
    texts.push_back(std::string(n, 'q'));
    texts.push_back(std::string(n, 'q') + "r");  // one longer, the same prefix
  }
  for (int i = 0; i < 100; i++) texts.push_back("batched text " + std::to_string(i % 70));
  const size_t before = atomcount();
  atomreserve(5000);
  EXPECT_EQ(atomcount(), before) << "a reservation interns nothing";

  std::vector<const char*> pointers(texts.size());
  std::vector<size_t> lengths;
  for (const std::string& t : texts) lengths.push_back(t.size());
  std::vector<const char*> raw;
  for (const std::string& t : texts) raw.push_back(t.c_str());
  atomnmany(raw.data(), lengths.data(), pointers.data(), texts.size());
  for (size_t i = 0; i < texts.size(); i++) {
    EXPECT_STREQ(pointers[i], texts[i].c_str());
    EXPECT_NE(pointers[i], texts[i].c_str()) << "an interned copy";
    EXPECT_EQ(pointers[i], atom(texts[i].c_str())) << texts[i].size();
    EXPECT_EQ(pointers[i], atomn(texts[i].c_str(), texts[i].size()));
    atommemo_s memo{};
    EXPECT_EQ(pointers[i], atommemon(&memo, texts[i].c_str(), texts[i].size()));
    EXPECT_EQ(pointers[i], atommemon(&memo, texts[i].c_str(), texts[i].size())) << "from the memo";
  }
  atomreserve(100000);  // a larger table keeps every text where atom() finds it
  for (size_t i = 0; i < texts.size(); i++) EXPECT_EQ(atom(texts[i].c_str()), pointers[i]);
  atomnmany(nullptr, nullptr, nullptr, 0);  // nothing to do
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

// A text's room belongs to the thread that interned it: freed by a sweep on another thread, it
// goes back to that thread, whose next texts of its size take it, so that the table's memory
// follows the texts alive whichever thread sweeps.
TEST(AtomEpochs, RoomsFreedByAnotherThreadsSweepGoBackToTheirThread) {
  atomadvance();
  const size_t base = atomcount();
  std::promise<void> interned, swept;
  std::future<void> sweptDone = swept.get_future();
  std::set<const char*> first;
  std::vector<const char*> second;
  std::thread worker([&] {
    char text[96];
    for (int i = 0; i < 500; ++i) {
      std::snprintf(text, sizeof text, "room of round one, text %0*d", 1 + i % 40, i);
      first.insert(atom(text));
    }
    interned.set_value();
    sweptDone.wait();
    for (int i = 0; i < 500; ++i) {
      std::snprintf(text, sizeof text, "room of round two, text %0*d", 1 + i % 40, i);
      second.push_back(atom(text));
    }
  });
  interned.get_future().wait();
  EXPECT_EQ(atomcount(), base + 500);
  atomadvance();  // no hold: the worker's texts go, swept on this thread
  EXPECT_EQ(atomcount(), base);
  swept.set_value();
  worker.join();
  size_t reused = 0;
  for (const char* text : second) reused += first.count(text);
  EXPECT_EQ(reused, second.size()) << "rooms freed by the sweep were not taken again";
  atomadvance();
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

// A sweep that frees part of a shard's texts in its own slots (most of them stay, as when other
// pages are in flight) keeps every text that stays where a lookup finds it, under the same
// pointer, whatever the probe runs looked like: texts of both epochs interleaved, of every
// length class, freed in runs and one by one. The freed texts' rooms serve new texts soundly.
TEST(AtomEpochs, APartialSweepKeepsEveryTextThatStaysFindable) {
  atomadvance();
  const size_t base = atomcount();
  const int texts = 6000;  // about a hundred a shard: runs of several slots
  auto name = [](int i) {
    return "partial sweep " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'y');
  };
  const atomepoch_t older = atomhold();
  std::vector<const char*> got(texts);
  for (int i = 0; i < texts; i += 2) got[i] = atom(name(i).c_str());
  atomadvance();
  const atomepoch_t newer = atomhold();
  for (int i = 1; i < texts; i += 2) got[i] = atom(name(i).c_str());
  for (int i = 0; i < texts; i += 6) EXPECT_EQ(atom(name(i).c_str()), got[i]);  // kept too
  atomadvance();
  atomrelease(older);  // the even texts go, but every third of them, interned again
  const size_t left = atomcount() - base;
  EXPECT_EQ(left, static_cast<size_t>(texts / 2 + texts / 6));
  for (int i = 0; i < texts; i++) {
    if (i % 2 == 0 && i % 6 != 0) continue;
    ASSERT_EQ(atom(name(i).c_str()), got[i]) << name(i);
    ASSERT_STREQ(got[i], name(i).c_str());
  }
  EXPECT_EQ(atomcount() - base, left) << "every text that stayed was found";
  std::vector<const char*> again;
  for (int i = 0; i < texts; i += 2) again.push_back(atom(("new " + name(i)).c_str()));
  for (int i = 0, k = 0; i < texts; i += 2, k++) {
    ASSERT_STREQ(again[static_cast<size_t>(k)], ("new " + name(i)).c_str());
    if (i % 6 == 0) {
      ASSERT_STREQ(got[i], name(i).c_str()) << "a room served two texts";
    }
  }
  atomadvance();
  atomrelease(newer);
  atomadvance();
  EXPECT_EQ(atomcount(), base);
}

// The storage of a torn-down table (chunks and slot arrays) serves the next one, and a shard's
// slots shrunk by a sweep come back when it grows again: no room may serve two texts, no slot
// of the old table may answer a lookup. Rounds 1 and 3 first reserve a table as large as a big
// page's, whose slot arrays and texts come from the huge-page pieces, given back and taken again
// by the rounds after. Returns what went wrong, or an empty text.
std::string internRounds() {
  const int texts = 30000;  // every shard grows through several slot arrays and chunks
  auto name = [](int round, int i) {
    return "round " + std::to_string(round) + " text " + std::to_string(i) +
           std::string(static_cast<size_t>(i % 40), 'x');
  };
  for (int round = 0; round < 4; round++) {
    if (round == 2) atomadvance();  // the sweep shrinks every shard to nothing
    if (round != 2) atomteardown();
    if (atomcount() != 0) return "round " + std::to_string(round) + ": the table is not empty";
    if (round % 2 == 1) atomreserve(300000);
    std::vector<const char*> got;
    for (int i = 0; i < texts; i++) got.push_back(atom(name(round, i).c_str()));
    if (atomcount() != static_cast<size_t>(texts)) return "a lookup found a text of before";
    for (int i = texts - 1; i >= 0; i--) {
      const std::string want = name(round, i);
      if (want != got[static_cast<size_t>(i)]) return "overwritten: " + want;
      if (atom(want.c_str()) != got[static_cast<size_t>(i)]) return "two pointers: " + want;
    }
  }
  return "";
}

// In a child process: tearing the table down would pull the texts from under other tests.
TEST(AtomTeardownDeathTest, TheNextTableReusesTheStorageSoundly) {
  EXPECT_EXIT(
      {
        const std::string fault = internRounds();
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::exit(fault.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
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
