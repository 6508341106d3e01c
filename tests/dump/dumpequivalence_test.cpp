// dumpequivalence_test.cpp - the dump's blocks against one printf per line, on seeded random
// records.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "dump/lazolvaneschtotext.h"
#include "tests/dump/dumptest_util.h"

namespace {

using zolvane_inwire_s = LAZolvaneSchDatatype::zolvane_inwire_s;
using zolvane_inarc_s = LAZolvaneSchDatatype::zolvane_inarc_s;
using zolvane_incomp_s = LAZolvaneSchDatatype::zolvane_incomp_s;
using zolvane_innote_s = LAZolvaneSchDatatype::zolvane_innote_s;
using zolvane_inprop_s = LAZolvaneSchDatatype::zolvane_inprop_s;
using zolvane_inconn_s = LAZolvaneSchDatatype::zolvane_inconn_s;

// Appends fmt formatted by printf rules: the reference writes every line with its own call.
__attribute__((format(printf, 2, 3))) void line(std::string& out, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The first vsnprintf uses args up, so the second pass needs a copy taken before it.
  va_copy(again, args);
  // A null buffer of size 0 makes this a measuring pass: it returns the length without the
  // terminator. An arc X of -5 gives "\nArc X :-5 \n", so n is 12 and the buffer gets 13 bytes.
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), fmt, again);
  va_end(again);
  // Drops the terminator that vsnprintf wrote; left in, it would put a zero byte after each line
  // of the expected text.
  text.resize(static_cast<size_t>(n));
  out += text;
}

// The reference blocks: the labels, formats and named codes of the dump, one line at a time.
void referenceWire(std::string& out, const zolvane_inwire_s& wire) {
  line(out, "\nWire Head :%d \n", wire.head);
  line(out, "\nWire lt :%d \n", wire.lt);
  line(out, "\nWire nUsed :%d \n", wire.nUsed);
  // A named code replaces the number: 1 prints HEAVYWIRE alone, while 0 has no name and prints
  // "Wire pattern : 0". Unlike the lines around it, no form of this line has a space before its
  // newline.
  switch (wire.pattern) {
    case -2:
      line(out, "\nWire pattern : WIRECOLOR\n");
      break;
    case -1:
      line(out, "\nWire pattern : SOLIDWIRE\n");
      break;
    case 1:
      line(out, "\nWire pattern : HEAVYWIRE\n");
      break;
    default:
      line(out, "\nWire pattern : %d\n", wire.pattern);
  }
  line(out, "\nWire soe :%d \n", wire.soe);
  line(out, "\nWire unUsed :%d \n", wire.unUsed);
  line(out, "\nWire X1 :%d \n", wire.x1);
  line(out, "\nWire Y1 :%d \n", wire.y1);
  line(out, "\nWire X2 :%d \n", wire.x2);
  line(out, "\nWire Y2 :%d \n", wire.y2);
  line(out, "\n**************************************\n");
}

void referenceArc(std::string& out, const zolvane_inarc_s& arc) {
  // The first four labels start with a space and the later ones do not. The comparison is byte for
  // byte, so such irregular spacing is part of what is checked here and in the other blocks.
  line(out, "\n Arc Color :%d \n", arc.color);
  line(out, "\n Arc Head :%d \n", arc.head);
  line(out, "\n Arc radius :%d \n", arc.radius);
  line(out, "\n Arc nUsed :%d \n", arc.nUsed);
  line(out, "\nArc soe :%d \n", arc.soe);
  line(out, "\nArc unUsed :%d \n", arc.unUsed);
  line(out, "\nArc Start :%d \n", arc.start);
  line(out, "\nArc Stop :%d \n", arc.stop);
  line(out, "\nArc X :%d \n", arc.x);
  line(out, "\nArc Y :%d \n", arc.y);
  line(out, "\n**************************************\n");
}

void referenceComponent(std::string& out, const zolvane_incomp_s& component) {
  line(out, "\nComponent Name :%s \n", component.name.c_str());
  line(out, "\nComponent Head :%d \n", component.head);
  line(out, "\nComponent nUsed :%d \n", component.nUsed);
  line(out, "\nComponent X :%d \n", component.x);
  line(out, "\nComponent Y :%d \n", component.y);
  line(out, "\nComponent Color :%d \n", component.color);
  line(out, "\nComponent unUsed :%d \n", component.unUsed);
  line(out, "\nComponent Angle :%d \n", component.angle);
  line(out, "\nComponent Version :%d \n", component.version);
  line(out, "\nComponent nondPin :%d \n", component.nondPin);
  // Both pin lines depend on the pointer alone. When it is set it must lead to at least two
  // values, X then Y; when it is null the block goes straight on to soe.
  if (component.pins != nullptr) {
    line(out, "\nComponent Pin X :%d \n", component.pins[0]);
    line(out, "\nComponent Pin Y:%d \n", component.pins[1]);
  }
  line(out, "\nComponent soe :%d \n", component.soe);
  line(out, "\n**************************************\n");
}

void referenceNote(std::string& out, const zolvane_innote_s& note) {
  line(out, "\nNote Note Angle: %d\n", note.angle);
  line(out, "\nNote Note Color: %d\n", note.color);
  line(out, "\nNote Note Font: %d\n", note.font);
  line(out, "\nNote Note Head : %d\n", note.head);
  // A value of 1 therefore yields two lines, CENTERJUST and then 1, while 3 yields only the line
  // with the number.
  switch (note.justification) {  // the name, then the number in every case
    case 0:
      line(out, "\nNote Note Justification: LEFTJUST\n");
      break;
    case 1:
      line(out, "\nNote Note Justification: CENTERJUST\n");
      break;
    case 2:
      line(out, "\nNote Note Justification: RIGHTJUST\n");
      break;
    default:
      break;
  }
  line(out, "\nNote Note Justification: %d\n", note.justification);
  line(out, "\nNote Note nUsed: %d\n", note.nUsed);
  line(out, "\nNote Note Oi: %d\n", note.oi);
  line(out, "\nNote Note Size: %d\n", note.size);
  line(out, "\nNote Note Slant: %d\n", note.slant);
  line(out, "\nNote Note Unused: %d\n", note.unUsed);
  line(out, "\nNote Note Soe: %d\n", note.soe);
  line(out, "\nNote Note Text: %s\n", note.text.c_str());
  line(out, "\n**************************************\n");
}

void referenceProperty(std::string& out, const zolvane_inprop_s& property) {
  line(out, "\nProperty Name :%s \n", property.name.c_str());
  line(out, "\nProperty Value :%s \n", property.value.c_str());
  line(out, "\nProperty Angle :%d \n", property.angle);
  line(out, "\nProperty Color :%d \n", property.color);
  line(out, "\nProperty Font :%d \n", property.font);
  line(out, "\nProperty head :%d \n", property.head);
  line(out, "\nProperty Justification :%d \n", property.justification);
  line(out, "\nProperty nUsed :%d \n", property.nUsed);
  line(out, "\nProperty Oi :%d \n", property.oi);
  line(out, "\nProperty Size :%d \n", property.size);
  line(out, "\nProperty Slant :%d \n", property.slant);
  line(out, "\nProperty Unused :%d \n", property.unUsed);
  // The owner is compared as a whole value: 4 prints PROPOWNS, but 2 or 5 matches no case and
  // prints as a number.
  switch (property.owner) {
    case 0:
      line(out, "\nProperty Owner : BODYOWNS\n");
      break;
    case 1:
      line(out, "\nProperty Owner : WIREOWNS\n");
      break;
    case 4:
      line(out, "\nProperty Owner : PROPOWNS\n");
      break;
    case 256:
      line(out, "\nProperty Owner : ISPINPROP\n");
      break;
    default:
      line(out, "\nProperty Owner : %d\n", property.owner);
  }
  line(out, "\nProperty X1 :%d \n", property.x1);
  line(out, "\nProperty Y1 :%d \n", property.y1);
  line(out, "\nProperty X2 :%d \n", property.x2);
  line(out, "\nProperty Y2 :%d \n", property.y2);
  line(out, "\nProperty soe :%d \n", property.soe);
  // These are exact values too, not bits to be tested one by one. 1025 is 1024 + 1 yet has its own
  // name, VISIBLE, and 257 falls to the default although 256 and 1 are both named.
  switch (property.nvvv) {
    case 0:
      line(out, "\nProperty nvvv : MAYBEDEFPROP\n");
      break;
    case 1:
      line(out, "\nProperty nvvv : VALUVIS\n");
      break;
    case 256:
      line(out, "\nProperty nvvv : NAMEVIS\n");
      break;
    case 512:
      line(out, "\nProperty nvvv : ISDEFPROP\n");
      break;
    case 1024:
      line(out, "\nProperty nvvv : INVISIBLE\n");
      break;
    case 1025:
      line(out, "\nProperty nvvv : VISIBLE\n");
      break;
    default:
      // The numeric form is spaced differently from the named ones: no space before the colon, and
      // one before the newline.
      line(out, "\nProperty nvvv: %d \n", property.nvvv);
  }
  line(out, "\n**************************************\n");
}

void referenceDot(std::string& out, const zolvane_inconn_s& dot) {
  // A null name is replaced by an empty text, because a null pointer for %s is undefined in
  // printf. The expected line keeps its label and spaces.
  line(out, "\nDot Name :%s \n", dot.name != nullptr ? dot.name : "");
  line(out, "\nDot Drawing No :%d \n", dot.drawingNo);
  line(out, "\nDot Head :%d \n", dot.head);
  line(out, "\nDot X :%d \n", dot.x);
  line(out, "\nDot Y :%d \n", dot.y);
  line(out, "\nDot Angle :%d \n", dot.angle);
  line(out, "\nDot Bubbleable :%d \n", dot.bubbleable);
  line(out, "\nDot Default State :%d \n", dot.defaultState);
  line(out, "\nDot F :%d \n", dot.f);
  line(out, "\nDot Justification :%d \n", dot.justification);
  line(out, "\nDot Size :%d \n", dot.size);
  line(out, "\nDot Soe :%d \n", dot.soe);
  line(out, "\nDot X2 :%d \n", dot.x2);
  line(out, "\nDot X3 :%d \n", dot.x3);
  line(out, "\nDot Xdisp :%d \n", dot.xdisp);
  line(out, "\n**************************************\n");
}

// The writer's hooks, called directly with records the test makes; no page is loaded.
class DirectWriter : public LAZolvaneSchToText {
 public:
  // For a stream the test opened itself and closes after the writer is gone.
  explicit DirectWriter(FILE* stream) : LAZolvaneSchToText(LBString(""), stream) {}
  // For a path instead of a stream; the test then gets at the stream through getDumpFile().
  explicit DirectWriter(const std::string& dumpPath)
      : LAZolvaneSchToText(LBString(""), LBString(dumpPath.c_str())) {}
  using LAZolvaneSchToText::processArc;
  using LAZolvaneSchToText::processComponent;
  using LAZolvaneSchToText::processDot;
  using LAZolvaneSchToText::processNote;
  using LAZolvaneSchToText::processProperty;
  using LAZolvaneSchToText::processWire;
};

// Seeded field values: every value of a byte, words biased towards the named codes, the
// extremes and small numbers, texts of every length class with format characters in them.
class RecordSource {
 public:
  // The seed fixes the raw mt19937 sequence, but how uniform_int_distribution maps it to a range
  // is left to the standard library. A failing record can thus be reproduced with the same
  // library, not necessarily with another.
  explicit RecordSource(uint32_t seed) : rng_(seed) {}

  // Draws an int and narrows it, since uniform_int_distribution is not defined for 8-bit types.
  int8_t byte() { return static_cast<int8_t>(pick(-128, 127)); }
  // Six equally likely draws: one for small numbers, one for the edges, one for the given codes
  // and three for the full 16-bit range. Six codes get about 1 in 36 each from their branch, so
  // some 667 properties in 4000 records meet each named nvvv about 18 times.
  int16_t word(std::initializer_list<int> codes = {}) {
    switch (pick(0, 5)) {
      case 0:
        return static_cast<int16_t>(pick(-9, 9));
      case 1: {
        // Mostly values where the number of digits changes, such as 99 and 100, plus both ends of
        // the 16-bit range; -32768 has no positive counterpart in that type. The table has 14
        // entries, and the 13 in the pick below must follow any change to it.
        static const int kEdges[] = {-32768, -32767, -10000, -9999, -1000, -100, -10,
                                     10,     99,     100,    999,   1000,  9999, 32767};
        return static_cast<int16_t>(kEdges[pick(0, 13)]);
      }
      case 2:
        if (codes.size() > 0)
          return static_cast<int16_t>(codes.begin()[pick(0, static_cast<int>(codes.size()) - 1)]);
        // Reached only without codes: the draw is repeated, which spreads this share over the
        // other branches. The repeat recurses again only one time in six.
        return word();
      default:
        return static_cast<int16_t>(pick(-32768, 32767));
    }
  }
  // Bytes 1 to 255 (an LBString holds no zero byte); mostly short, sometimes longer than a
  // page ever holds.
  std::string text() {
    size_t n = 0;
    // One text in ten is empty, one has 200 to 255 bytes, one has 3000 to 9000, and the other
    // seven have 1 to 30.
    switch (pick(0, 9)) {
      case 0:
        n = 0;
        break;
      case 1:
        n = static_cast<size_t>(pick(200, 255));
        break;
      case 2:
        n = static_cast<size_t>(pick(3000, 9000));
        break;
      default:
        n = static_cast<size_t>(pick(1, 30));
    }
    std::string s(n, ' ');
    // About one byte in eight comes from the six characters %, s, d, n, backslash and newline.
    // Sequences such as %s or %n then turn up in names and values, and would change the output if
    // a record's text were ever used as a format. The other bytes start at 1, because a zero would
    // end the text at c_str().
    for (char& c : s)
      c = pick(0, 7) == 0 ? "%sdn\\\n"[pick(0, 5)] : static_cast<char>(pick(1, 255));
    return s;
  }
  // Both ends are included. Every call advances the one generator, so adding, removing or
  // reordering a draw changes all records after it.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

 private:
  std::mt19937 rng_;
};

// Makes one random record of a random kind, hands it to the writer and the reference alike.
class Exercise {
 public:
  Exercise(DirectWriter& writer, std::string& expected, uint32_t seed)
      : writer_(writer), expected_(expected), src_(seed) {}

  // The writer's hook and the reference get the same record object, and the reference appends to
  // the expected text in the order the hooks are called. A new kind needs a case here and a wider
  // pick.
  void one() {
    switch (src_.pick(0, 5)) {
      case 0: {
        zolvane_inwire_s w;
        // The comma operator evaluates from left to right, so the draws happen in the written
        // order. As arguments of one call their order would be unspecified, and the records could
        // differ between compilers.
        w.nUsed = src_.byte(), w.head = src_.byte(), w.lt = src_.byte(), w.unUsed = src_.byte();
        w.x1 = src_.word(), w.y1 = src_.word(), w.x2 = src_.word(), w.y2 = src_.word();
        w.pattern = src_.word({-2, -1, 1}), w.soe = src_.word();
        writer_.processWire(&w);
        referenceWire(expected_, w);
        break;
      }
      case 1: {
        zolvane_inarc_s a{};
        a.nUsed = src_.byte(), a.head = src_.byte(), a.color = src_.byte(), a.unUsed = src_.byte();
        a.x = src_.word(), a.y = src_.word(), a.radius = src_.word(), a.start = src_.word();
        a.stop = src_.word(), a.soe = src_.word();
        writer_.processArc(&a);
        referenceArc(expected_, a);
        break;
      }
      case 2: {
        zolvane_incomp_s c;
        c.nUsed = src_.byte(), c.head = src_.byte(), c.color = src_.byte(), c.unUsed = src_.byte();
        // spare is filled although the reference has no line for it; a dump that printed it would
        // differ.
        c.x = src_.word(), c.y = src_.word(), c.angle = src_.word(), c.spare = src_.word();
        c.name = src_.text().c_str();
        c.version = src_.word(), c.nondPin = src_.word(), c.soe = src_.word();
        // The two values are drawn even when the pins stay null, so the choice below does not
        // shift the draws of later records.
        int16_t pins[2] = {src_.word(), src_.word()};
        if (src_.pick(0, 1) == 0) c.pins = pins;  // the reader never sets them; the dump can
        // The second argument has no place in the reference block, so its text must not show up in
        // the output.
        writer_.processComponent(&c, LBString("ignored"));
        referenceComponent(expected_, c);
        // pins is a local array that goes away before c does. Clearing the pointer means that the
        // destruction of c cannot meet a dangling address, or take the array for memory to be
        // freed.
        c.pins = nullptr;
        break;
      }
      case 3: {
        zolvane_innote_s n{};
        n.nUsed = src_.byte(), n.head = src_.byte(), n.color = src_.byte(), n.unUsed = src_.byte();
        // The codes 0, 1 and 2 survive the narrowing, while wider words wrap: 9999 becomes 15 and
        // 1000 becomes -24. It happens before either side sees the record, so both print the
        // wrapped value.
        n.justification = static_cast<int8_t>(src_.word({0, 1, 2}));
        n.font = src_.byte();
        // x and y are set here but have no line in the reference, so they must not appear in a
        // note's block.
        n.x = src_.word(), n.y = src_.word(), n.angle = src_.word(), n.slant = src_.word();
        n.size = src_.word(), n.oi = src_.word(), n.soe = src_.word();
        n.text = src_.text().c_str();
        writer_.processNote(&n);
        referenceNote(expected_, n);
        break;
      }
      case 4: {
        zolvane_inprop_s p;
        p.nUsed = src_.byte(), p.head = src_.byte(), p.color = src_.byte(), p.unUsed = src_.byte();
        p.justification = src_.byte(), p.font = src_.byte();
        p.angle = src_.word(), p.slant = src_.word(), p.size = src_.word(), p.oi = src_.word();
        p.name = src_.text().c_str();
        p.value = src_.text().c_str();
        // The codes here and for the owner below repeat the cases of referenceProperty. A name
        // added there needs its value here too, or it will rarely be drawn.
        p.nvvv = src_.word({0, 1, 256, 512, 1024, 1025});
        p.owner = src_.word({0, 1, 4, 256});
        p.x1 = src_.word(), p.y1 = src_.word(), p.x2 = src_.word(), p.y2 = src_.word();
        p.soe = src_.word();
        writer_.processProperty(&p);
        referenceProperty(expected_, p);
        break;
      }
      default: {
        zolvane_inconn_s d{};
        d.drawingNo = src_.byte(), d.head = src_.byte();
        d.x = src_.word(), d.y = src_.word(), d.xdisp = src_.word(), d.bubbleable = src_.word();
        d.defaultState = src_.word(), d.x2 = src_.word(), d.x3 = src_.word(), d.f = src_.word();
        d.size = src_.word(), d.angle = src_.word(), d.justification = src_.word();
        d.soe = src_.word();
        // The name is stored even when the next draw picks null, one time in five. Adding to the
        // end of a deque leaves its elements in place, so earlier c_str() pointers stay valid; a
        // vector could move the strings and, for short ones, their bytes.
        names_.push_back(src_.text());
        d.name = src_.pick(0, 4) == 0 ? nullptr : names_.back().c_str();
        writer_.processDot(&d);
        referenceDot(expected_, d);
      }
    }
  }

 private:
  // Both are references, so the writer and the expected text must outlive the Exercise.
  DirectWriter& writer_;
  std::string& expected_;
  RecordSource src_;
  std::deque<std::string> names_;  // the dots' names, kept alive like interned texts
};

// Where the offending bytes are, instead of two dumps of a megabyte each.
std::string firstDifference(const std::string& got, const std::string& want) {
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // Equal only if both texts end here. If one is merely the beginning of the other, at is the
  // shorter length and is reported as the difference.
  if (at == got.size() && at == want.size()) return "";
  // Shows up to 80 bytes before the difference and 80 from it on: at 200 the excerpt covers 120 to
  // 279. The test for small values keeps the unsigned subtraction from wrapping, and from never
  // exceeds at, so substr stays in range for both texts.
  const size_t from = at < 80 ? 0 : at - 80;
  return "first difference at byte " + std::to_string(at) + " of " + std::to_string(got.size()) +
         " (expected " + std::to_string(want.size()) + ")\n got: " + got.substr(from, 160) +
         "\nwant: " + want.substr(from, 160);
}

enum class Stream { Borrowed, Owned };
// googletest finds this overload by the argument's type and prints the name instead of the raw
// value.
void PrintTo(Stream s, std::ostream* os) { *os << (s == Stream::Borrowed ? "Borrowed" : "Owned"); }

class DumpEquivalence : public dumptest::ScratchTest,
                        public ::testing::WithParamInterface<Stream> {};

// Random records of every kind, each followed by a marker the test writes to the same stream:
// every block must equal the per-line reference and be in the stream, whole, before its hook
// returns. Run on a borrowed stream and on one the writer opens (with its own buffer).
TEST_P(DumpEquivalence, RandomRecordsMatchOnePrintfPerLine) {
  const std::string path = at("dump.txt");
  std::string expected;
  {
    // Declared outside the branch because the stream has to be closed after the writer is
    // destroyed; it stays null when the writer opens the path itself.
    FILE* borrowed = nullptr;
    std::unique_ptr<DirectWriter> writer;
    if (GetParam() == Stream::Borrowed) {
      borrowed = std::fopen(path.c_str(), "w+b");
      ASSERT_NE(borrowed, nullptr);
      writer = std::make_unique<DirectWriter>(borrowed);
    } else {
      writer = std::make_unique<DirectWriter>(path);
    }
    FILE* stream = writer->getDumpFile();
    ASSERT_NE(stream, nullptr);
    Exercise exercise(*writer, expected, 301);
    for (int i = 0; i < 4000; i++) {
      exercise.one();
      const std::string marker = "<" + std::to_string(i) + ">";
      // The marker goes through the same FILE as the block. If the writer held back part of record
      // 7 after its hook returned, "<7>" would land ahead of that part and the bytes would differ
      // from there on.
      std::fputs(marker.c_str(), stream);
      expected += marker;
    }
    // The writer goes first, while a borrowed stream is still open, in case its destruction still
    // uses it. The file is read only after this block, when buffered output should have reached
    // it.
    writer.reset();
    if (borrowed != nullptr) {
      // The test still owns the borrowed stream, so the writer must have left it open. A result of
      // 0 also shows that the last flush succeeded.
      EXPECT_EQ(std::fclose(borrowed), 0);
    }
  }
  const std::string got = dumptest::readFile(path);
  // Comparing the short report with an empty text keeps a failure message readable.
  EXPECT_EQ(firstDifference(got, expected), "");
}

INSTANTIATE_TEST_SUITE_P(Streams, DumpEquivalence,
                         ::testing::Values(Stream::Borrowed, Stream::Owned),
                         [](const ::testing::TestParamInfo<Stream>& info) {
                           // The result becomes part of the test's name, where googletest accepts
                           // only letters, digits and underscores.
                           return info.param == Stream::Borrowed ? "Borrowed" : "Owned";
                         });

}  // namespace
