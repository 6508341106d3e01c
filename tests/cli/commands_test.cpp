// commands_test.cpp - what each subcommand says about pages made for the purpose: names from
// relative paths, texts as bytes, the info listing, check over folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "support/capture.h"
#include "tests/cli/clitest_util.h"

namespace {

namespace fs = std::filesystem;
using clitest::readFile;
using clitest::runZpb;
using zpbtest::Order;
using zpbtest::PageWriter;

// The UTF-8 text decoded back into bytes, each code point (all below 256) one byte.
std::string latin1Bytes(const std::string& utf8) {
  std::string bytes;
  // One byte is taken for an ASCII character and two for the rest: the increment inside the else
  // branch skips the continuation byte.
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else {
      // Code points 0x80 to 0xFF have only the lead bytes C2 and C3. EXPECT records a failure but
      // does not stop the loop, so a longer sequence still yields bytes, and the comparison in the
      // caller fails as well.
      EXPECT_TRUE((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) << "not Latin-1: " << utf8;
      // The lead byte gives the top two bits and the continuation byte the lower six: C3 A9
      // becomes 0xC0 | 0x29 = 0xE9.
      bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (utf8[++i] & 0x3F)));
    }
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------
// Relative paths reach the translator absolute, so the directory is the real folder's.

struct RelativeCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits or underscores.
  const char* name;
  const char* cwd;   // inside the test folder
  const char* path;  // as typed
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const RelativeCase& c, std::ostream* os) { *os << c.name; }

class RelativePaths : public ::testing::TestWithParam<RelativeCase> {};

// Builds one small tree with two links and reads the same page through each spelling of its path.
// The expected answer never changes: folder amp, page stage1.
TEST_P(RelativePaths, NameTheRealFolder) {
  zpbtest::TempDir dir;
  fs::create_directories(dir.path("proj/amp"));
  // The copy gets a new name, so the page name checked below can come only from the path, not from
  // the sample's file name.
  fs::copy_file(clitest::example("divider.zpb"), dir.path("proj/amp/stage1.zpb"));
  // A relative link target is resolved from the folder that holds the link, so this one leads to
  // proj/amp.
  fs::create_directory_symlink("amp", dir.path("proj/link"));
  // ".." after this link leads to amp, where the text alone would say proj.
  fs::create_directories(dir.path("proj/amp/inner"));
  // For inner-link/../stage1.zpb the system goes to proj/amp/inner and up to proj/amp, where the
  // page is. Dropping "inner-link/.." as text would leave proj/stage1.zpb, which does not exist.
  fs::create_directory_symlink("amp/inner", dir.path("proj/inner-link"));

  clitest::ToolRun json = runZpb({"json", GetParam().path}, dir.path(GetParam().cwd));
  ASSERT_EQ(json.status, 0) << json.err;
  auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["directory"], "amp");
  EXPECT_EQ(doc["page"], "stage1");

  clitest::ToolRun trace = runZpb({"trace", GetParam().path}, dir.path(GetParam().cwd));
  ASSERT_EQ(trace.status, 0) << trace.err;
  // The whole first line is compared, so the context call must come before any other call and must
  // carry the resolved folder's name.
  EXPECT_EQ(clitest::lines(trace.out).front(), R"({"call":"setObjContext","args":[17,"amp"]})");
}

// In linkThenUp the working folder is itself reached through the link: the process stands in
// proj/amp, its ".." is proj, and the path goes through the link a second time.
INSTANTIATE_TEST_SUITE_P(
    Paths, RelativePaths,
    ::testing::Values(RelativeCase{"fileOnly", "proj/amp", "stage1.zpb"},
                      RelativeCase{"dotSlash", "proj/amp", "./stage1.zpb"},
                      RelativeCase{"subfolder", "proj", "amp/stage1.zpb"},
                      RelativeCase{"upAndBack", "proj/amp", "../amp/stage1.zpb"},
                      RelativeCase{"throughLink", "proj", "link/stage1.zpb"},
                      RelativeCase{"linkThenUp", "proj/link", "../link/./stage1.zpb"},
                      RelativeCase{"upOutOfALink", "proj", "inner-link/../stage1.zpb"}),
    [](const ::testing::TestParamInfo<RelativeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Texts are bytes: every byte comes out as the character of the same code.

class ByteTexts : public ::testing::Test {
 protected:
  // Writes one page with odd bytes in each kind of text the tests look at: component name,
  // instance name, property value and note.
  void SetUp() override {
    PageWriter page;
    page.comp(10, 20, kCompName);
    page.prop("PATH", kInstance, 0, 10, 20);
    page.prop("NOTE", kValue, 0, 10, 20);
    page.note(0, 0, kNote);
    path_ = dir_.write("bytes.zpb", page.bytes());
  }

  // Every byte value but zero (which ends a text) and the double quote (stripped from values).
  static std::string allBytes() {
    std::string bytes;
    for (int b = 1; b < 256; ++b)
      if (b != '"') bytes.push_back(static_cast<char>(b));
    // The loop leaves 254 bytes, 1 to 255 less the quote, so this limit cuts nothing off.
    return bytes.substr(0, 255);
  }

  // A hex escape takes in every hex digit that follows it. The S after \xE9 is not one, so the
  // escape ends where it should; a letter from A to F there would change the byte.
  const std::string kCompName = "R\xE9S\xFF";
  const std::string kInstance = "I\x80\x9F";
  // The first 200 bytes run from 0x01 to 0xC9, with 0x22 left out, so line feed, carriage return
  // and the other controls are among them. Higher values are covered by the E9 and FF in the
  // component name.
  const std::string kValue = allBytes().substr(0, 200);
  const std::string kNote = "\x01 tab\there \xB5 <&> \x7F";
  zpbtest::TempDir dir_;
  std::string path_;
};

TEST_F(ByteTexts, JsonDecodesEachByteAsLatin1) {
  clitest::ToolRun run = runZpb({"json", path_});
  ASSERT_EQ(run.status, 0) << run.err;
  auto doc = nlohmann::json::parse(run.out);  // throws on invalid UTF-8
  // at() throws when the array is empty, where [] on a document that is not const would add a null
  // element and hide the missing instance.
  const auto& instance = doc["instances"].at(0);
  EXPECT_EQ(latin1Bytes(instance["name"]), kInstance);
  EXPECT_EQ(latin1Bytes(instance["component"]), kCompName);
  // The first property listed is NOTE: the PATH text is expected as the instance's name, not as an
  // entry ahead of it here.
  EXPECT_EQ(latin1Bytes(instance["properties"].at(0)["value"]), kValue);
  EXPECT_EQ(latin1Bytes(doc["texts"].at(0)["text"]), kNote);
}

TEST_F(ByteTexts, TraceDecodesEachByteAsLatin1) {
  clitest::ToolRun run = runZpb({"trace", path_});
  ASSERT_EQ(run.status, 0) << run.err;
  // The checks in the loop run only for calls that occur. These flags make the test fail when a
  // trace has no such call at all.
  bool sawText = false;
  bool sawProperty = false;
  for (const std::string& line : clitest::lines(run.out)) {
    auto call = nlohmann::json::parse(line);
    if (call["call"] == "addText") {
      EXPECT_EQ(latin1Bytes(call["args"][0]), kNote);
      sawText = true;
    }
    if (call["call"] == "addInstanceProperty") {
      // This holds for each property call in the trace, so a call that passed PATH on as a
      // property would fail here.
      EXPECT_EQ(latin1Bytes(call["args"][1]), kValue);
      sawProperty = true;
    }
  }
  EXPECT_TRUE(sawText);
  EXPECT_TRUE(sawProperty);
}

TEST_F(ByteTexts, SvgEscapesMarkupAndReplacesControls) {
  clitest::ToolRun run = runZpb({"svg", path_});
  ASSERT_EQ(run.status, 0) << run.err;
  // Of the note's bytes, 0x01 becomes U+FFFD (EF BF BD), the tab and 0x7F stay as they are, B5
  // becomes C2 B5, and the three markup characters become entities.
  EXPECT_NE(run.out.find(">\xEF\xBF\xBD tab\there \xC2\xB5 &lt;&amp;&gt; \x7F</text>"),
            std::string::npos)
      << run.out;
  // The title is the instance name, a space and the component name. The codes 0x80 and 0x9F are
  // kept as characters, not replaced as 0x01 is.
  EXPECT_NE(run.out.find("<title>I\xC2\x80\xC2\x9F R\xC3\xA9S\xC3\xBF</title>"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// info lists every record where the page writer put it.

// Counts the listing rows: "OFFSET LENGTH SET KIND 0xWORD".
struct Row {
  long offset;
  long length;
  // 0 or 1; the tests expect 1 for a record written with second set to true.
  int set;
  std::string kind;
};

// Skips everything up to the column heading, then keeps the lines that scan as all five fields.
// Other lines are passed over, so a changed row format shows up as a row count that is too low.
std::vector<Row> listing(const std::string& out) {
  std::vector<Row> rows;
  bool inTable = false;
  for (const std::string& line : clitest::lines(out)) {
    if (line.find("  Offset  Length") == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    Row row;
    char kind[32];
    unsigned word = 0;
    // The width 31 leaves room for the terminating zero in kind. The word is scanned only to prove
    // the row complete and is not kept.
    if (std::sscanf(line.c_str(), "%ld %ld %d %31s 0x%x", &row.offset, &row.length, &row.set, kind,
                    &word) == 5) {
      row.kind = kind;
      rows.push_back(row);
    }
  }
  return rows;
}

// The names must match the listing's KIND column exactly. The switch has no default, so a compiler
// that checks enum switches can point out a kind added later.
const char* kindName(zpbtest::Kind kind) {
  switch (kind) {
    case zpbtest::Kind::Comp:
      return "component";
    case zpbtest::Kind::Wire:
      return "wire";
    case zpbtest::Kind::Arc:
      return "arc";
    case zpbtest::Kind::Note:
      return "note";
    case zpbtest::Kind::Prop:
      return "property";
    case zpbtest::Kind::Dot:
      return "dot";
  }
  return "?";
}

// Each test runs once per byte order, with the page built anew by page() from the parameter.
class Info : public ::testing::TestWithParam<Order> {
 protected:
  // The order of the calls matters: the tests compare the listing with the writer's records by
  // position, and one of them cuts the page inside the fourth. The header word and the wire and
  // component counts are also repeated as literals in the expected text.
  PageWriter page() const {
    PageWriter page(GetParam());
    page.header(0x02A1);
    page.wire(0, 0, 100, 0);
    page.comp(50, 50, "OPAMP", {{1, 2}, {3, 4}, {5, 6}});
    page.add(zpbtest::Wire{1, 2, 3, 4, 0, 0, 1, 0, 0, /*second=*/true});
    page.prop("PATH", "I1", 0, 50, 50);
    page.note(5, 5, "odd");
    page.dot(100, 0, "N$1");
    page.arc(0, 0, 10, 0, 90);
    return page;
  }
  zpbtest::TempDir dir_;
};

TEST_P(Info, ListsEveryRecordWithItsOffsetKindSetAndLength) {
  PageWriter writer = page();
  const std::string path = dir_.write("page.zpb", writer.bytes());
  clitest::ToolRun run = runZpb({"info", path});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string& out = run.out;
  EXPECT_NE(out.find(GetParam() == Order::Big ? "Byte order:    big-endian\n"
                                              : "Byte order:    little-endian\n"),
            std::string::npos);
  EXPECT_NE(out.find("Header word:   0x02a1 (673)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("File size:     " + std::to_string(writer.bytes().size()) + " bytes\n"),
            std::string::npos);
  EXPECT_NE(out.find("Status:        complete, trailer at offset " +
                     std::to_string(writer.offset()) + "\n"),
            std::string::npos)
      << out;
  // The two columns count the first and the second set: page() writes one wire in each, but its
  // component only in the first.
  EXPECT_NE(out.find("wire            1      1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("component       1      0\n"), std::string::npos) << out;

  std::vector<Row> rows = listing(out);
  std::vector<zpbtest::RecordInfo> records = writer.records();
  // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
  ASSERT_EQ(rows.size(), records.size()) << out;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].offset, static_cast<long>(records[i].offset)) << i;
    EXPECT_EQ(rows[i].length, static_cast<long>(records[i].length)) << i;
    EXPECT_EQ(rows[i].set, records[i].second ? 1 : 0) << i;
    EXPECT_EQ(rows[i].kind, kindName(records[i].kind)) << i;
  }
}

TEST_P(Info, ShowsWhereABrokenPageBroke) {
  PageWriter writer = page();
  std::vector<zpbtest::RecordInfo> records = writer.records();
  // Five bytes are two whole 16-bit words and one byte over. With the record at offset 100 the
  // file has 105 bytes and the tool reports 104 read.
  const size_t cut = records[3].offset + 5;  // inside the fourth record
  const std::string path = dir_.write("broken.zpb", writer.prefix(cut));
  clitest::ToolRun run = runZpb({"info", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, path + ": premature end of file\n");
  // The three records ahead of the cut are still listed, although the run fails.
  EXPECT_EQ(listing(run.out).size(), 3u) << run.out;
  // Words are read whole: the last odd byte is never consumed.
  EXPECT_NE(run.out.find("Status:        broken at offset " + std::to_string(records[3].offset) +
                         ", after " + std::to_string(cut - 1) + " bytes read\n"),
            std::string::npos)
      << run.out;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Info, ::testing::Values(Order::Little, Order::Big),
                         [](const ::testing::TestParamInfo<Order>& info) {
                           return info.param == Order::Big ? "big" : "little";
                         });

// With no header word to recognise, the byte order is unknown, yet the info text is still printed
// beside the error line.
TEST(InfoHeader, OfAFileThatIsNoPageIsUnknown) {
  zpbtest::TempDir dir;
  const std::string path = dir.write("text.zpb", std::string("plain text"));
  clitest::ToolRun run = runZpb({"info", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, path + ": file does not appear to be a brx binary file\n");
  EXPECT_NE(run.out.find("Byte order:    unknown (no header word)\n"), std::string::npos);
  EXPECT_NE(run.out.find("Status:        broken at offset 0,"), std::string::npos) << run.out;
}

// ---------------------------------------------------------------------------------------
// check: files and folders, searched for *.zpb at any depth.

class Check : public ::testing::Test {
 protected:
  // Three files count as pages: good1.zpb, GOOD2.ZPB, whose ending is in capitals, and bad.zpb,
  // which is cut after 100 bytes. The counts expected in the tests below rest on this set, so a
  // page added here changes them all.
  void SetUp() override {
    const std::string good = readFile(clitest::example("divider.zpb"));
    fs::create_directories(dir_.path("pages/sub/deeper"));
    dir_.write("pages/good1.zpb", good);
    dir_.write("pages/sub/GOOD2.ZPB", good);
    dir_.write("pages/sub/deeper/bad.zpb", clitest::truncatedDivider(100));
    dir_.write("pages/sub/notes.txt", std::string("not a page, not looked at"));
    dir_.write("pages/sub/page.zpb.bak", std::string("not a page either"));
  }
  zpbtest::TempDir dir_;
};

TEST_F(Check, FolderWithGoodAndBrokenPages) {
  clitest::ToolRun run = runZpb({"check", "pages"}, dir_.dir());
  EXPECT_EQ(run.status, 1);
  // "Read" counts only pages that loaded, so the three found give 2 and 1, not 3 and 1.
  EXPECT_EQ(run.out, "2 pages read, 1 failed\n");
  EXPECT_EQ(run.err, "pages/sub/deeper/bad.zpb: premature end of file\n");
}

TEST_F(Check, GoodFilesOnly) {
  clitest::ToolRun run = runZpb({"check", "pages/good1.zpb", "pages/sub/GOOD2.ZPB"}, dir_.dir());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "2 pages read, 0 failed\n");
  EXPECT_EQ(run.err, "");
}

// A missing file counts as a failed page and does not end the run: good1.zpb, named after it, is
// still read. The failure lines follow the order of the arguments.
TEST_F(Check, FilesAndFoldersMixedWithAMissingOne) {
  clitest::ToolRun run = runZpb({"check", "pages/sub", "gone.zpb", "pages/good1.zpb"}, dir_.dir());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "2 pages read, 2 failed\n");
  EXPECT_EQ(run.err,
            "pages/sub/deeper/bad.zpb: premature end of file\n"
            "gone.zpb: No such file or directory\n");
}

TEST_F(Check, LongBatchShowsNoProgressWhenStandardErrorIsAFile) {
  const std::string good = readFile(clitest::example("divider.zpb"));
  // 60 more pages and the 3 from SetUp make 63, of which 62 load. That is enough for a progress
  // bar on a terminal, as the next test shows, so its absence here is due to the redirected error
  // output.
  for (int i = 0; i < 60; ++i) dir_.write("pages/many" + std::to_string(i) + ".zpb", good);
  clitest::ToolRun run = runZpb({"check", "pages"}, dir_.dir());
  EXPECT_EQ(run.out, "62 pages read, 1 failed\n");
  EXPECT_EQ(run.err, "pages/sub/deeper/bad.zpb: premature end of file\n");
}

TEST_F(Check, LongBatchOnATerminalShowsProgressAndClearsItForEachFailure) {
  const std::string good = readFile(clitest::example("divider.zpb"));
  for (int i = 0; i < 60; ++i) dir_.write("pages/many" + std::to_string(i) + ".zpb", good);
  clitest::ToolRun run = clitest::runZpbOnTerminal({"check", "pages"}, dir_.dir());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("\r[#"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("/63"), std::string::npos) << run.out;
  // The failure and the summary each start on a cleared line, and the bar ends cleared.
  EXPECT_NE(run.out.find("\rpages/sub/deeper/bad.zpb: premature end of file\n"), std::string::npos)
      << run.out;
  const std::string summary = "62 pages read, 1 failed\n";
  // Without this guard the subtraction for the character before the summary could wrap around on
  // short output.
  ASSERT_GT(run.out.size(), summary.size());
  EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);
  const char before = run.out[run.out.size() - summary.size() - 1];
  // A carriage return here means that the bar's line was cleared, a line feed that the summary
  // follows a finished line.
  EXPECT_TRUE(before == '\r' || before == '\n') << run.out;
}

// Comparing the whole output, not searching in it, is what proves that no bar and no clearing was
// written for three pages.
TEST_F(Check, ShortBatchOnATerminalShowsNoProgress) {
  clitest::ToolRun run = clitest::runZpbOnTerminal({"check", "pages"}, dir_.dir());
  EXPECT_EQ(run.out,
            "pages/sub/deeper/bad.zpb: premature end of file\n"
            "2 pages read, 1 failed\n");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// A page of 1 MiB or more runs with its heap grown at once and 256 KiB output buffers: what
// goes to standard output and what goes to a file are the same bytes, across many buffers.

TEST(LargePage, StandardOutputAndAFileGetTheSameBytes) {
  PageWriter page;
  // Aims at 1.5 MiB (3 << 19 = 1572864 bytes), well over the 1 MiB the test needs, and looks at
  // the size once per hundred components. The cap of 20000 ends the loop in any case; the
  // assertion after it then catches a page that stayed too small.
  for (int i = 0; page.bytes().size() < (std::size_t(3) << 19) && i < 20000; i += 100) {
    for (int k = i; k < i + 100; ++k) {
      // Lays the components out in rows of 300, 20 units apart, so that no two share a position: k
      // = 301 lands at x = 20, y = 20.
      const int x = (k % 300) * 20, y = (k / 300) * 20;
      page.comp(x, y, "RESISTOR_" + std::to_string(k % 7));
      page.prop("PATH", "R" + std::to_string(k), 0, x, y);
      page.prop("VALUE", std::to_string(k) + "k", 0, x, y + 5);
    }
  }
  ASSERT_GE(page.bytes().size(), std::size_t(1) << 20);
  zpbtest::TempDir dir;
  const std::string path = dir.write("large.zpb", page.bytes());
  for (const char* command : {"dump", "json", "records"}) {
    const clitest::ToolRun toStdout = clitest::runZpb({command, path});
    // Each command writes to the same file, so the comparison has to come before the next round.
    const clitest::ToolRun toFile = clitest::runZpb({command, path, "-o", dir.path("out")});
    EXPECT_EQ(toStdout.status, 0) << command << ": " << toStdout.err;
    EXPECT_EQ(toFile.status, 0) << command << ": " << toFile.err;
    // More than 1 MiB of output fills a 256 KiB buffer over four times, so the buffer changes are
    // really exercised.
    EXPECT_GT(toStdout.out.size(), std::size_t(1) << 20) << command;
    // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of both texts, as
    // EXPECT_EQ would.
    EXPECT_TRUE(toStdout.out == clitest::readFile(dir.path("out"))) << command;
    EXPECT_EQ(toStdout.err, toFile.err) << command;
  }
}
