// reliability.cpp - loads with their report, the built pages and sample pages of the tests.
#include "reliability.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "reader/binpage.h"
#include "reader/zone.h"
#include "support/capture.h"

namespace zpbrel {
namespace {

// Reads every byte of a text, so that a memory checker sees a text that is not one.
size_t touch(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

// Follows each chain of one set to its end and reads something from every record and pin, so that
// a bad link or pointer shows up during the walk. The sum itself means nothing; it only ties the
// reads together. The set must not be null, while empty chains add nothing.
size_t walk(const binset_s* set) {
  size_t n = 0;
  for (const binwire_s* w = set->wires; w != nullptr; w = w->next) n += w->w[0];
  for (const binarc_s* a = set->arcs; a != nullptr; a = a->next) n += a->w[0];
  for (const bincomp_s* c = set->comps; c != nullptr; c = c->next) {
    n += touch(c->name);
    for (const binpin_s* p = c->pins; p != nullptr; p = p->next) n += p->x;
  }
  for (const binnote_s* o = set->notes; o != nullptr; o = o->next) n += touch(o->text);
  for (const binprop_s* p = set->props; p != nullptr; p = p->next)
    n += touch(p->name) + touch(p->value);
  for (const binconn_s* d = set->conns; d != nullptr; d = d->next) n += touch(d->name);
  return n;
}

// The letters cycle with a period of 26: starting from 'A', index 25 gives 'Z' and index 26 gives
// 'A' again.
std::string repeat(size_t n, char first) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(first + i % 26);
  return s;
}

// 255 bytes of every value but zero.
std::string allBytes255() {
  std::string s(255, ' ');
  // Index 0 gives 1 and index 254 gives 255. Zero is left out because it would end the text early
  // for strlen.
  for (size_t i = 0; i < 255; i++) s[i] = static_cast<char>(1 + i);
  return s;
}

}  // namespace

// Hands back only the outcome and the captured text, both of which outlive the zone; no pointer
// into the page leaves this function.
Loaded loadFile(const std::string& path) {
  Loaded result;
  zone_s* zone = zonecreate();
  result.err = zpbtest::captureStderr([&] {
    const binpage_s* page = loadbinpage(path.c_str(), zone);
    result.ok = page != nullptr;
    if (page != nullptr) {
      // The volatile store keeps the compiler from dropping the walk, whose result nobody uses.
      volatile size_t sink = walk(page->sets[0]) + walk(page->sets[1]);
      (void)sink;
    }
  });
  // Must come after the walk, which still follows pointers into the loaded page.
  zonedestroy(zone);
  return result;
}

bool isFormatFailureLine(const std::string& err, const std::string& path) {
  const std::string head = path + ": ";
  // Asks for at least one character between the prefix and the newline. The size test comes first,
  // so back() is never called on an empty string.
  if (err.size() <= head.size() + 1 || err.compare(0, head.size(), head) != 0 || err.back() != '\n')
    return false;
  const std::string message = err.substr(head.size(), err.size() - head.size() - 1);
  if (message == "premature end of file" ||
      message == "file does not appear to be a brx binary file" ||
      message == "Trying to open two byte zpb file. Please delete the zpb file.")
    return true;
  const std::string keyword = "file is corrupt - unknown keyword ";
  if (message.compare(0, keyword.size(), keyword) != 0) return false;
  const std::string number = message.substr(keyword.size());
  char* end = nullptr;
  const long value = std::strtol(number.c_str(), &end, 10);
  // strtol gives 0 for an empty string with end at the terminator, hence the separate empty test.
  // Text after the number, such as a second line, leaves end short of the terminator and fails.
  // The range takes a 16-bit word printed either signed or unsigned.
  return !number.empty() && *end == '\0' && value >= -32768 && value <= 65535;
}

const std::vector<BuiltPage>& builtPages() {
  using zpbtest::PageWriter;
  // Built once, on the first call, so the returned reference stays valid. The entries hold
  // functions, and each call of one makes a fresh writer that the caller may change.
  static const std::vector<BuiltPage> pages = {
      {"Empty", [] { return PageWriter(); }},
      {"EveryKind",
       [] {
         PageWriter w;
         w.wire(0, 0, 100, 0).arc(1, 2, 3, 4, 5).comp(120, -40, "RESISTOR", {{1, 2}, {3, 4}});
         w.note(1, 2, "note text").prop("PATH", "I7", 0, 120, -40).dot(5, 5, "N");
         return w;
       }},
      {"BothSets",
       [] {
         PageWriter w;
         zpbtest::Wire wire{1, 2, 3, 4};
         wire.second = true;
         zpbtest::Comp comp{7, 8};
         comp.name = "SECOND";
         comp.pins = {{1, 1}};
         comp.second = true;
         zpbtest::Dot dot{9, 9, "D"};
         dot.second = true;
         // The second set's records precede the first set's, so the sets are interleaved against
         // their numbering.
         w.add(wire).add(comp).add(dot).wire(1, 2, 3, 4).comp(7, 8, "FIRST");
         w.prop("PATH", "F1", 0, 7, 8);
         return w;
       }},
      {"LongStrings",
       [] {
         PageWriter w;
         const std::string a = repeat(255, 'A'), b = allBytes255();
         w.comp(10, 10, a, {{1, 1}}).note(0, 0, b).prop(a, b, 0, 10, 10).dot(1, 1, a);
         return w;
       }},
      {"PinCounts",
       [] {
         PageWriter w;
         zpbtest::Comp negative{1, 1};
         negative.name = "NEG";
         // A negative count with an empty pin list, placed between a component without pins and
         // one with six.
         negative.nondPin = -1;
         w.comp(0, 0, "NONE").add(negative);
         w.comp(2, 2, "MANY", {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}});
         return w;
       }},
      {"StringLengths",
       [] {
         PageWriter w;
         w.filler(0xEE);
         w.note(0, 0, "").note(0, 0, "a").note(0, 0, "ab").note(0, 0, "abc");
         // The explicit length 7 keeps the zero byte inside the string; built from the bare
         // literal it would stop at "mid".
         w.note(0, 0, std::string("mid\0dle", 7)).dot(0, 0, "\xff\x80");
         return w;
       }},
      {"TailAfterTrailer",
       [] {
         PageWriter w;
         w.header(0x02FF, 0xFFFF).wire(5, 5, 6, 6).trailerIgnored(0x1234);
         w.tail({0x05, 0x00, 0xFF, 0xFF, 0x0B});
         return w;
       }},
      {"HeadBytes",
       [] {
         PageWriter w;
         zpbtest::Wire wire{1, 1, 2, 2};
         // With head 2 a wire's first word is 6 | 2 << 8 = 0x0206. A component would get 0x0205,
         // the word that ends a page.
         wire.head = 2;
         zpbtest::Note note{0, 0};
         note.text = "n";
         note.head = 0xFF;
         w.header(0x0207).add(wire).add(note);
         return w;
       }},
  };
  return pages;
}

std::vector<uint8_t> swapWords(std::vector<uint8_t> bytes) {
  // Swaps bytes pair by pair, string bytes included. An odd last byte stays put: of five bytes, 0
  // and 1 swap, 2 and 3 swap, and 4 is untouched.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

std::vector<std::string> samplePaths() {
  std::vector<std::string> paths;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(ZPB_EXAMPLES_DIR, ec))
    if (e.is_regular_file() && e.path().extension() == ".zpb") paths.push_back(e.path().string());
  // Directory order is unspecified; sorting makes the list repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zpbrel
