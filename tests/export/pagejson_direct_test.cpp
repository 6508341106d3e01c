// The page JSON made from the page view alone against the one made from the translation, and
// the text writer's own layouts against the same events through the sink interface, byte for
// byte, on every kind of page the tests make: samples in both byte orders, built pages,
// pages crafted against the owners' rules, cut and mutated pages, repeated names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/pageitems.h"
#include "analysis/translatedpage.h"
#include "analysis/translation.h"
#include "datamodel/ldschmodel.h"
#include "export/output.h"
#include "export/pagejson.h"
#include "export/textcodec.h"
#include "reliability/reliability.h"
#include "support/pagewriter.h"

namespace {

using zpbtest::Order;
using zpbtest::PageWriter;

std::string scratch(const std::string& name) {
  const char* dir = std::getenv("ZPB_TEST_TMP");
  std::string base = dir != nullptr ? dir : "/tmp";
  std::error_code error;
  std::filesystem::create_directories(base, error);
  // Each test its own files: CTest runs the tests side by side.
  return base + "/pagejson_direct_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a writer gives, through a file, as the tool writes it.
template <typename Write>
std::string written(Write write) {
  const std::string path = scratch("out.json");
  {
    zpb::OutputFile out(path);
    write(out);
    out.close();
  }
  return slurp(path);
}

struct Document {
  bool loaded = false;
  bool direct = false;
  std::string pretty, compact;
  // The same through the sink interface (as zpb.read's sink takes it), not the text writer's
  // own layouts.
  std::string sinkPretty, sinkCompact;
};

// The page translated in full, its document from the data model.
Document viaTranslation(const std::string& path) {
  LDSchModel model;
  zpb::PageView view;
  const zpb::TranslationResult result = zpb::translatePage(path, model, view, path);
  Document d;
  d.loaded = result.loaded;
  if (!d.loaded) return d;
  const LDPage* page = model.pages().empty() ? nullptr : model.pages().at(0);
  const zpb::PageOwners owners = zpb::findOwners(view);
  for (bool pretty : {true, false})
    (pretty ? d.pretty : d.compact) = written(
        [&](zpb::OutputFile& out) { zpb::writePageJson(out, result, page, view, owners, pretty); });
  return d;
}

// As `zpb json` and zpb.read make it: from the view where that is exact.
Document viaSource(const std::string& path) {
  zpb::PageSource source;
  zpb::translateForDocument(path, source, path);
  Document d;
  d.loaded = source.result.loaded;
  d.direct = source.direct;
  // The view's way is never taken where the owners find a name made twice.
  EXPECT_FALSE(source.direct && source.owners.repeatedNames);
  if (!d.loaded) return d;
  for (bool pretty : {true, false}) {
    (pretty ? d.pretty : d.compact) =
        written([&](zpb::OutputFile& out) { zpb::writePageJson(out, source, pretty); });
    zpb::JsonTextWriter writer(pretty);
    zpb::emitPageJson(static_cast<zpb::JsonSink&>(writer), source);
    writer.raw("\n");
    (pretty ? d.sinkPretty : d.sinkCompact) = std::string(writer.text());
  }
  return d;
}

// Both ways give the same bytes; returns whether the view's way was taken.
bool expectSame(const std::string& path, const std::string& label) {
  const Document t = viaTranslation(path);
  const Document s = viaSource(path);
  EXPECT_EQ(t.loaded, s.loaded) << label;
  EXPECT_EQ(t.pretty, s.pretty) << label;
  EXPECT_EQ(t.compact, s.compact) << label;
  EXPECT_EQ(s.sinkPretty, s.pretty) << label;
  EXPECT_EQ(s.sinkCompact, s.compact) << label;
  if (t.loaded) {
    EXPECT_FALSE(t.pretty.empty()) << label;
  } else {
    EXPECT_FALSE(s.direct) << label;  // a page that did not load is never made from the view
  }
  return s.direct;
}

bool expectSame(const std::vector<uint8_t>& bytes, const std::string& label) {
  const std::string path = scratch("page.zpb");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return expectSame(path, label);
}

bool expectSame(PageWriter w, const std::string& label) {
  bool direct = false;
  for (Order order : {Order::Little, Order::Big}) {
    w.setOrder(order);
    direct = expectSame(w.bytes(), label + (order == Order::Big ? " (be)" : " (le)")) || direct;
  }
  return direct;
}

// A page that walks every rule the translator applies to what it places: PATH names at
// components (one at no component, one of another owner kind), the page border (skipped at a
// supply, taken at the next; a PATH name that spells it in other case), properties of every
// owner kind found and not found, quoted texts, every visibility, wires sharing their ends, a
// signal name in other case, arcs of every radius sign and colours out of range, notes at each
// angle with odd and negative sizes, a second set.
PageWriter ownersPage() {
  PageWriter w;
  w.comp(10, 10, "RES", {{1, 2}, {3, 4}}).comp(20, 20, "CAP", {{5, 6}});
  w.comp(10, 10, "SHADOW").comp(30, 30, "supply_0").comp(40, 40, "FRAME");
  w.comp(50, 50, "BORDERISH").comp(60, 60, "NONAME", {{7, 7}});
  w.prop("PATH", "R1", 0, 10, 10).prop("path", "\"C1\"", 0, 20, 20);
  w.prop("PATH", "NOWHERE", 0, 99, 99).prop("PATH", "WIRED", 1, 10, 10);
  w.prop("PATH", "Page_Border", 0, 50, 50);
  w.prop("COMMENT_BODY", "TRUE", 0, 30, 30).prop("comment_body", "true", 0, 40, 40);
  w.prop("COMMENT_BODY", "TRUE", 0, 40, 40);
  w.prop("\"VALUE\"", "\"10k\"", 0, 10, 10).prop("\"", "\"\"", 0, 10, 10);
  w.prop("PART", "R", 0, 20, 20).prop("TOL", "5%", 0, 99, 98);
  // Texts that need escapes, long and short, with bytes above 0x7F.
  w.prop("DESC", "a \"quoted\" \\ value\twith \xe9 bytes, over sixteen", 0, 10, 10);
  w.prop("N\xe9", "\x01\"", 0, 20, 20).prop("PINNAME", "\xb5 pin \"one\" \\", 256, 10, 10, 1, 2);
  w.prop("PINNAME", "A", 256, 10, 10, 1, 2).prop("PINNAME", "B", 256, 10, 10, 3, 4);
  w.prop("PINNAME", "X", 256, 10, 10, -3, 9).prop("PINNAME", "LOST", 256, 77, 77, 1, 2);
  w.prop("NOTE", "other owner", 2, 10, 10).prop("ODD", "unknown owner", 7, 10, 10);
  w.wire(0, 0, 100, 0).wire(0, 0, 100, 0).wire(-5, -6, 7, 8);
  w.prop("Sig_Name", "\"NET1\"", 1, 0, 0, 100, 0).prop("SIG_NAME", "NET2", 1, 0, 0, 100, 0);
  w.prop("REMARK", "a wire's \"long\" remark\\ \xe9", 1, -5, -6, 7, 8);
  w.prop("WIDTH", "2", 1, -5, -6, 7, 8).prop("SIG_NAME", "NONE", 1, 1, 1, 2, 2);
  // Names one byte off the ones the rules look for (a DEL where the '_' is, which shares its
  // low five bits, a control byte for a letter), a prefix, a longer name, a value one byte off:
  // none of them names, borders or signals anything.
  w.prop("SIG\177NAME", "NOT1", 1, -5, -6, 7, 8).prop("SIG_NAMES", "NOT2", 1, -5, -6, 7, 8);
  w.prop("PATHS", "NOT3", 0, 60, 60).prop("PAT", "NOT4", 0, 60, 60).prop("P\001TH", "X", 0, 60, 60);
  w.prop("COMMENT\177BODY", "TRUE", 0, 60, 60).prop("COMMENT_BODY", "TRUE\001", 0, 60, 60);
  const int visibilities[] = {0, 1, 256, 512, 1024, 2, 257, -1};
  for (int nvvv : visibilities) {
    zpbtest::Prop p;
    p.name = "VIS";
    p.value = std::to_string(nvvv);
    p.nvvv = nvvv;
    p.x1 = 20;
    p.y1 = 20;
    w.add(p);
  }
  w.arc(1, 2, 0, 0, 90).arc(1, 2, -3, 0, 90).arc(3, 4, 5, -90, 360);
  zpbtest::Arc coloured{5, 6, 7, 8, 9};
  for (int color : {-1, 0, 99, 100, 127}) {
    coloured.color = color;
    w.add(coloured);
  }
  const int angles[] = {0, 90, 180, 270, -90, 45};
  const int sizes[] = {10, 7, -7, 0};
  for (int angle : angles)
    for (int size : sizes) {
      zpbtest::Note n{100, -100};
      n.angle = angle;
      n.size = size;
      n.color = angle == 90 ? 150 : 3;
      n.justification = size < 0 ? -1 : 2;
      n.text = angle == 45 ? "a \"long\" note \\ \xe9\t over sixteen bytes"
                           : "label " + std::to_string(angle);
      w.add(n);
    }
  w.dot(5, 5, "N1");
  zpbtest::Comp second{10, 10};
  second.name = "SECONDSET";
  second.second = true;
  w.add(second);
  zpbtest::Prop secondPath;
  secondPath.name = "PATH";
  secondPath.value = "S1";
  secondPath.x1 = secondPath.y1 = 10;
  secondPath.second = true;
  w.add(secondPath);
  return w;
}

// Instance names made more than once: U1 at two components, and the page border's name given
// by a PATH property too; each with properties that the data model sends to the latest.
PageWriter repeatedNamesPage() {
  PageWriter w;
  w.comp(10, 10, "A").comp(20, 20, "B").comp(30, 30, "FRAME");
  w.prop("PATH", "U1", 0, 10, 10).prop("PATH", "U1", 0, 20, 20);
  w.prop("PATH", "PAGE_BORDER", 0, 30, 30).prop("COMMENT_BODY", "TRUE", 0, 20, 20);
  w.prop("VALUE", "at A", 0, 10, 10).prop("VALUE", "at B", 0, 20, 20);
  w.prop("PIN", "p", 256, 10, 10, 1, 1);
  return w;
}

TEST(PageJsonDirect, SamplesInBothByteOrders) {
  const std::vector<std::string> samples = zpbrel::samplePaths();
  ASSERT_FALSE(samples.empty());
  for (const std::string& path : samples) {
    EXPECT_TRUE(expectSame(path, path)) << path;
    EXPECT_TRUE(expectSame(zpbrel::swapWords(zpbrel::readFile(path)), path + " swapped"));
  }
}

TEST(PageJsonDirect, BuiltPagesTakeTheViewAndMatch) {
  for (const zpbrel::BuiltPage& page : zpbrel::builtPages()) {
    const bool direct = expectSame(page.build(), page.name);
    // Every built page loads whole and names no instance twice.
    EXPECT_TRUE(direct) << page.name;
  }
}

TEST(PageJsonDirect, EveryOwnerRuleMatches) { EXPECT_TRUE(expectSame(ownersPage(), "owners")); }

TEST(PageJsonDirect, EveryTextEncodingMatches) {
  for (zpb::TextEncoding encoding : {zpb::TextEncoding::Cp1252, zpb::TextEncoding::Utf8}) {
    zpb::setPageTextEncoding(encoding);
    EXPECT_TRUE(expectSame(ownersPage(), "owners, encoding " + std::to_string(int(encoding))));
  }
  zpb::setPageTextEncoding(zpb::TextEncoding::Latin1);
}

TEST(PageJsonDirect, NamesThatMayRepeatAreTranslated) {
  // Names made twice, and names that only might be (a repeated PATH value at no component, a
  // PATH value spelling the page border's name with no border): the translation's way.
  PageWriter atNoComponent, borderName;
  atNoComponent.comp(10, 10, "A").prop("PATH", "U1", 0, 10, 10).prop("PATH", "U1", 0, 90, 90);
  borderName.comp(10, 10, "A").prop("PATH", "PAGE_BORDER", 0, 10, 10).prop("X", "y", 0, 10, 10);
  EXPECT_FALSE(expectSame(repeatedNamesPage(), "repeated names"));
  EXPECT_FALSE(expectSame(atNoComponent, "a repeated name at no component"));
  EXPECT_FALSE(expectSame(borderName, "the border's name"));
}

TEST(PageJsonDirect, CutPagesMatch) {
  // Every cut of the owners page: most do not load and write nothing either way.
  PageWriter w = ownersPage();
  const std::vector<uint8_t> whole = w.bytes();
  for (std::size_t n = 0; n < whole.size(); n += 2)
    expectSame(w.prefix(n), "cut at " + std::to_string(n));
}

TEST(PageJsonDirect, MutatedPagesMatch) {
  // Each byte of the records changed in turn (its low bit, or its high bit every other byte):
  // kinds, owners, positions, lengths and texts move, and the two ways must still agree byte
  // for byte, on whichever way each page takes.
  const std::vector<uint8_t> whole = ownersPage().bytes();
  std::size_t direct = 0, translated = 0;
  for (std::size_t at = 4; at < whole.size(); ++at) {
    std::vector<uint8_t> mutated = whole;
    const uint8_t flip = at % 4 < 2 ? 0x01 : 0x80;
    mutated[at] ^= flip;
    ++(expectSame(mutated, "byte " + std::to_string(at) + " ^ " + std::to_string(flip))
           ? direct
           : translated);
    if (::testing::Test::HasFailure()) return;
  }
  // The sweep reaches both ways.
  EXPECT_GT(direct, 0u);
  EXPECT_GT(translated, 0u);
}

}  // namespace
