// report_test.cpp - records, the page JSON's new keys and the check report, end to end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/capture.h"
#include "support/pagewriter.h"
#include "tests/cli/clitest_util.h"

namespace {

using clitest::example;
using clitest::readFile;
using clitest::runZpb;
using Json = nlohmann::json;

// Parses each line as a document of its own; a malformed line makes parse throw, which GoogleTest
// reports as a failure of the calling test.
std::vector<Json> jsonLines(const std::string& text) {
  std::vector<Json> out;
  for (const std::string& line : clitest::lines(text)) out.push_back(Json::parse(line));
  return out;
}

TEST(Records, ListsThePageThenEveryRecordToStandardOutputOrAFile) {
  clitest::ToolRun run = runZpb({"records", example("amplifier-be.zpb")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<Json> lines = jsonLines(run.out);
  ASSERT_GT(lines.size(), 1u);
  EXPECT_EQ(lines[0]["byteOrder"], "big");
  // The first line describes the page and is not a record, hence the minus one.
  EXPECT_EQ(lines[0]["records"].get<std::size_t>(), lines.size() - 1);
  EXPECT_EQ(lines[0]["fileSize"], readFile(example("amplifier-be.zpb")).size());
  // Starting at 0 also demands that the first record lies past the start of the file; the strict
  // comparison rules out two lines with one offset.
  long previous = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_GT(lines[i]["offset"].get<long>(), previous);  // file order
    previous = lines[i]["offset"].get<long>();
  }

  zpbtest::TempDir dir;
  const std::string out = dir.path("records.jsonl");
  clitest::ToolRun toFile = runZpb({"records", example("amplifier-be.zpb"), "-o", out});
  EXPECT_EQ(toFile.status, 0);
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(readFile(out), run.out);
}

TEST(PageJson, SignalsComeFromSigNamePropertiesAndPinsArePlaced) {
  clitest::ToolRun run = runZpb({"json", example("divider.zpb")});
  ASSERT_EQ(run.status, 0);
  Json doc = Json::parse(run.out);
  EXPECT_EQ(doc["version"], 2);
  // Reverse file order: the VOUT wire was the file's last.
  EXPECT_EQ(doc["wires"][0]["signal"], "VOUT");
  EXPECT_TRUE(doc["wires"][1]["signal"].is_null());  // a wire with no SIG_NAME property
  EXPECT_EQ(doc["wires"][2]["signal"], "VIN");
  EXPECT_EQ(doc["pinRule"]["rule"], "relative");
  const Json& r2 = doc["instances"][0];
  // Stops the test if another instance comes first; the pin positions below belong to I2 alone.
  ASSERT_EQ(r2["name"], "I2");
  EXPECT_EQ(r2["pins"][1]["x"], 300);
  EXPECT_EQ(r2["pins"][1]["y"], 250);
  EXPECT_EQ(r2["pins"][1]["properties"][0]["value"], "ANALOG");
  ASSERT_EQ(doc["dots"].size(), 1u);
  EXPECT_EQ(doc["warnings"][0]["code"], "dot");
  EXPECT_EQ(doc["warnings"][0]["offset"], doc["dots"][0]["offset"]);
}

// Gives each test three pages of its own: one that loads without warnings, one that loads with one
// warning, and one that does not load. The tests pass them to check in different mixes and compare
// the report.
class CheckReport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The PATH property is what makes this component an instance; without it the page would draw
    // the same kind of warning as warned.zpb.
    clean_ = dir_.write("clean.zpb",
                        zpbtest::fromText("comp 0 0 \"R\"\nprop \"PATH\" \"I1\" at=0,0\n").bytes());
    warned_ = dir_.write("warned.zpb", zpbtest::fromText("comp 5 5 \"LONE\"\n").bytes());
    // Cut at 100, inside the record that starts at 84, so the failure has a known offset.
    broken_ = dir_.write("broken.zpb", clitest::truncatedDivider(100));
  }
  zpbtest::TempDir dir_;
  std::string clean_, warned_, broken_;
};

TEST_F(CheckReport, TranslateListsWarningsAndFailOnWarningsChangesTheStatus) {
  clitest::ToolRun run = runZpb({"check", "--translate", clean_, warned_});
  EXPECT_EQ(run.status, 0);
  // Warnings come first and the summary last. clean_ adds no line, only its share of the count: 2
  // read, 0 failed, 1 warning.
  EXPECT_EQ(run.out, warned_ +
                         ": offset 4: component-without-path: component \"LONE\" at 5,5 has no "
                         "PATH property and is not the page border: no instance\n"
                         "2 pages read, 0 failed, 1 warning\n");
  // The same two pages gave 0 above; the flag turns the one warning into status 1, even without
  // --translate on the line.
  EXPECT_EQ(runZpb({"check", "--fail-on-warnings", clean_, warned_}).status, 1);
  EXPECT_EQ(runZpb({"check", "--fail-on-warnings", clean_}).status, 0);
  // Without a report flag the output is the plain count.
  EXPECT_EQ(runZpb({"check", clean_, warned_}).out, "2 pages read, 0 failed\n");
}

TEST_F(CheckReport, JsonReportHasEveryPageWithItsFailureLineAndOffset) {
  clitest::ToolRun run = runZpb({"check", "--format", "json", "--translate", clean_, broken_});
  EXPECT_EQ(run.status, 1);
  // The JSON report does not replace the line on standard error; both must carry the same text.
  EXPECT_EQ(run.err, broken_ + ": premature end of file\n");
  Json doc = Json::parse(run.out);
  ASSERT_EQ(doc["pages"].size(), 2u);
  EXPECT_EQ(doc["pages"][0]["status"], "ok");
  EXPECT_TRUE(doc["pages"][0]["translated"].get<bool>());
  // clean.zpb has a single prop, which makes the first number 1 and leaves the second at 0.
  EXPECT_EQ(doc["pages"][0]["counts"]["property"], Json::parse("[1, 0]"));
  const Json& broken = doc["pages"][1];
  EXPECT_EQ(broken["status"], "failed");
  EXPECT_EQ(broken["failure"]["line"], broken_ + ": premature end of file");
  EXPECT_EQ(broken["failure"]["offset"], 84);  // the R1 component that the cut goes through
  EXPECT_EQ(doc["summary"]["failed"], 1);
}

TEST_F(CheckReport, AFailedPageIsNamedAsGivenWhateverTheTranslatorLoadedItAs) {
  // The translation loads a page by its absolute path: the failure line and the report must
  // still name it as the user did, on one thread or more.
  const std::string folder = std::filesystem::path(broken_).parent_path().filename().string();
  for (const std::string& name :
       std::vector<std::string>{"broken.zpb", "./broken.zpb", "../" + folder + "/broken.zpb"})
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(name + " -j " + jobs);
      clitest::ToolRun text =
          runZpb({"check", "--translate", "-j", jobs, "clean.zpb", name}, dir_.path("."));
      EXPECT_EQ(text.status, 1);
      EXPECT_EQ(text.err, name + ": premature end of file\n");
      EXPECT_EQ(text.out, "1 page read, 1 failed, 0 warnings\n");
      // The broken page is now first on the command line and must be first in pages too, whichever
      // job ends first.
      clitest::ToolRun json =
          runZpb({"check", "--format", "json", "--translate", "-j", jobs, name, "clean.zpb"},
                 dir_.path("."));
      EXPECT_EQ(json.err, name + ": premature end of file\n");
      Json doc = Json::parse(json.out);
      EXPECT_EQ(doc["pages"][0]["path"], name);
      EXPECT_EQ(doc["pages"][0]["failure"]["line"], name + ": premature end of file");
      EXPECT_FALSE(doc["pages"][0]["translated"].get<bool>());
      EXPECT_TRUE(doc["pages"][1]["translated"].get<bool>());
    }
  clitest::ToolRun missing = runZpb({"check", "--translate", "gone.zpb"}, dir_.path("."));
  EXPECT_EQ(missing.err, "gone.zpb: No such file or directory\n");
}

TEST_F(CheckReport, TextLinesShowControlBytesEscapedOneLinePerWarning) {
  // The doubled backslashes hand the escapes to fromText as text. In the output the escape byte
  // and the newline are shown as \x1b and \n, while byte e9, é in Latin-1, comes out as its UTF-8
  // form c3 a9.
  std::string odd = dir_.write(
      "odd.zpb",
      zpbtest::fromText("comp 5 5 \"L\\x1b[31m\\nY\\xe9\"\narc 1 1 5 0 90 second\n").bytes());
  clitest::ToolRun run = runZpb({"check", "--translate", odd});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, odd +
                         ": offset 4: component-without-path: component \"L\\x1b[31m\\nY\xc3\xa9\" "
                         "at 5,5 has no PATH property and is not the page border: no instance\n" +
                         odd +
                         ": offset 32: second-set: an arc of the second record set: the reader "
                         "hands out the first set only\n"
                         "1 page read, 0 failed, 2 warnings\n");
}

TEST_F(CheckReport, APageThatDoesNotLoadHasOnlyItsFailure) {
  // The cut comes right after R2's component record: its PATH is not read, yet R2 is no
  // component without one.
  std::string cut = dir_.write("cut.zpb", clitest::truncatedDivider(300));
  clitest::ToolRun run = runZpb({"check", "--format", "json", "--translate", cut});
  EXPECT_EQ(run.status, 1);
  Json doc = Json::parse(run.out);
  EXPECT_EQ(doc["pages"][0]["failure"]["offset"], 274);
  EXPECT_EQ(doc["pages"][0]["warnings"], Json::array());
  EXPECT_EQ(doc["summary"]["warnings"], 0);
  EXPECT_EQ(runZpb({"check", "--translate", cut}).out, "0 pages read, 1 failed, 0 warnings\n");
}

TEST_F(CheckReport, FindingNoPageFails) {
  // The folder exists but holds no page, so status 1 comes from finding nothing, not from a bad
  // path.
  std::filesystem::create_directories(dir_.path("empty"));
  clitest::ToolRun run = runZpb({"check", dir_.path("empty")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zpb: no page found (no .zpb file in the paths given)\n");
  clitest::ToolRun json = runZpb({"check", "--format", "json", dir_.path("empty")});
  EXPECT_EQ(json.status, 1);
  // JSON output stays a complete document even then, with 0 pages, so a program reading it can
  // still parse it.
  EXPECT_EQ(Json::parse(json.out)["summary"]["pages"], 0);
}

}  // namespace
