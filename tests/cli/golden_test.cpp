// golden_test.cpp - the bundled samples: up to date, golden dump/trace/json, every subcommand.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "support/capture.h"
#include "tests/cli/clitest_util.h"

namespace {

using clitest::example;
using clitest::golden;
using clitest::readFile;
using clitest::runZpb;
using zpbtest::Order;

// ---------------------------------------------------------------------------------------
// Each committed page is what its description makes in its byte order.

struct ExampleCase {
  // Several pages can share one description: amplifier.txt gives both amplifier.zpb and
  // amplifier-be.zpb, with the order as the only difference.
  const char* description;
  const char* page;
  Order order;
};
void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.page; }

class ExampleFiles : public ::testing::TestWithParam<ExampleCase> {};

// Rebuilds each page from its text and compares it byte by byte with the committed file, so a
// change to the description or the writer's output fails here until the pages are made again.
TEST_P(ExampleFiles, MatchTheirDescriptions) {
  const ExampleCase& c = GetParam();
  std::vector<uint8_t> made = zpbtest::fromText(readFile(example(c.description)), c.order).bytes();
  std::string committed = readFile(example(c.page));
  EXPECT_EQ(std::string(made.begin(), made.end()), committed)
      << c.page << " is stale: run scripts/make-examples.sh";
}

INSTANTIATE_TEST_SUITE_P(
    Samples, ExampleFiles,
    ::testing::Values(ExampleCase{"amplifier.txt", "amplifier.zpb", Order::Little},
                      ExampleCase{"amplifier.txt", "amplifier-be.zpb", Order::Big},
                      ExampleCase{"divider.txt", "divider.zpb", Order::Little},
                      ExampleCase{"divider.txt", "divider-be.zpb", Order::Big}));

// ---------------------------------------------------------------------------------------
// Golden outputs of the divider sample, worked out by hand from its description. The
// big-endian copy gives the same output; only its page name differs.

struct GoldenCase {
  const char* name;
  const char* command;
  const char* page;
  const char* golden;
  const char* from;  // text of the golden file to replace for this page, or null
  // Read only when from is not null, so both are set or both are null.
  const char* to;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, StandardOutputIsTheGoldenFile) {
  const GoldenCase& c = GetParam();
  clitest::ToolRun run = runZpb({c.command, example(c.page)});
  std::string expected = readFile(golden(c.golden));
  // A trace or page JSON carries the page's name, a dump does not, so only the former need this
  // for the big-endian page. The quotes in the pattern keep it to a whole JSON string: "divider"
  // becomes "divider-be".
  if (c.from != nullptr) expected = clitest::replaceAll(expected, c.from, c.to);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Divider, Golden,
    ::testing::Values(
        GoldenCase{"dump", "dump", "divider.zpb", "divider.dump.txt", nullptr, nullptr},
        GoldenCase{"dumpBig", "dump", "divider-be.zpb", "divider.dump.txt", nullptr, nullptr},
        GoldenCase{"trace", "trace", "divider.zpb", "divider.trace.jsonl", nullptr, nullptr},
        GoldenCase{"traceBig", "trace", "divider-be.zpb", "divider.trace.jsonl", "\"divider\"",
                   "\"divider-be\""},
        GoldenCase{"json", "json", "divider.zpb", "divider.json", nullptr, nullptr},
        GoldenCase{"jsonBig", "json", "divider-be.zpb", "divider.json", "\"divider\"",
                   "\"divider-be\""}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

// The output file already has content, so this also shows that a successful run replaces it
// instead of appending. GoogleTest keeps it apart from the parameterized tests, which run as
// Divider/Golden.
TEST(Golden, DumpToFileWritesTheSameBytes) {
  zpbtest::TempDir dir;
  const std::string out = dir.write("dump.txt", std::string("stale content"));
  clitest::ToolRun run = runZpb({"dump", example("divider.zpb"), "-o", out});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(out), readFile(golden("divider.dump.txt")));
}

TEST(Golden, CompactJsonIsTheSameDocumentOnOneLine) {
  zpbtest::TempDir dir;
  const std::string out = dir.path("page.json");
  clitest::ToolRun run = runZpb({"json", "--compact", example("divider.zpb"), "-o", out});
  ASSERT_EQ(run.status, 0);
  const std::string compact = readFile(out);
  // Needed before the next check: on an empty file find gives npos and size() - 1 wraps to the
  // same value, so the comparison would pass.
  ASSERT_FALSE(compact.empty());
  EXPECT_EQ(compact.find('\n'), compact.size() - 1);
  // ordered_json keeps the keys in file order and compares them in that order, so --compact may
  // change spacing but not the order of keys.
  auto parsed = nlohmann::ordered_json::parse(compact);
  EXPECT_EQ(parsed, nlohmann::ordered_json::parse(readFile(golden("divider.json"))));
}

// ---------------------------------------------------------------------------------------
// Every subcommand on every sample page; the outputs agree with each other and with the
// page's description.

class EverySample : public ::testing::TestWithParam<const char*> {
 protected:
  std::string page() const { return example(GetParam()); }
};

TEST_P(EverySample, EverySubcommandSucceedsQuietly) {
  for (const char* command : {"dump", "trace", "json", "svg", "info", "check"}) {
    clitest::ToolRun run = runZpb({command, page()});
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_EQ(run.err, "") << command;
    EXPECT_FALSE(run.out.empty()) << command;
  }
}

// Ties two outputs together: the number of add calls in the trace must match the number of entries
// in the page JSON, which also covers the amplifier, for which no golden file is used.
TEST_P(EverySample, JsonHoldsWhatTheTraceAdded) {
  clitest::ToolRun trace = runZpb({"trace", page()});
  clitest::ToolRun json = runZpb({"json", page()});
  ASSERT_EQ(trace.status, 0);
  ASSERT_EQ(json.status, 0);
  // operator[] gives 0 for a call that did not occur, so a page without arcs is expected to have
  // an empty arcs list.
  std::map<std::string, size_t> calls;
  for (const std::string& line : clitest::lines(trace.out))
    ++calls[nlohmann::json::parse(line).at("call").get<std::string>()];
  auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["instances"].size(), calls["addInstance"]);
  EXPECT_EQ(doc["wires"].size(), calls["addWire"]);
  EXPECT_EQ(doc["arcs"].size(), calls["addArc"]);
  EXPECT_EQ(doc["texts"].size(), calls["addText"]);
  // Properties are nested in the instances while the trace counts them for the whole page, so the
  // sums are compared, not the count of any one instance.
  size_t properties = 0;
  size_t pinProperties = 0;
  for (const auto& i : doc["instances"]) {
    properties += i["properties"].size();
    pinProperties += i["pinProperties"].size();
  }
  EXPECT_EQ(properties, calls["addInstanceProperty"]);
  EXPECT_EQ(pinProperties, calls["addPinProperty"]);
  EXPECT_EQ(doc["messages"].size(), 0u);
}

TEST_P(EverySample, InfoListsEveryRecordOfTheDescription) {
  const std::string name = GetParam();
  // Cuts at the first hyphen or dot: amplifier-be.zpb and amplifier.zpb both lead to
  // amplifier.txt.
  const std::string description = name.substr(0, name.find_first_of("-.")) + ".txt";
  // No order is passed, even for the -be pages: the writer is used only for its number of records,
  // which does not depend on byte order.
  zpbtest::PageWriter writer = zpbtest::fromText(readFile(example(description)));
  clitest::ToolRun run = runZpb({"info", page()});
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Records:       " + std::to_string(writer.records().size()) + "\n"),
            std::string::npos)
      << run.out;
  const bool big = name.find("-be") != std::string::npos;
  EXPECT_NE(run.out.find(big ? "Byte order:    big-endian\n" : "Byte order:    little-endian\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Samples, EverySample,
                         ::testing::Values("amplifier.zpb", "amplifier-be.zpb", "divider.zpb",
                                           "divider-be.zpb"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // Turns amplifier-be.zpb into amplifier_be, because a test name may
                           // hold neither dots nor hyphens.
                           name = name.substr(0, name.find('.'));
                           return clitest::replaceAll(name, "-", "_");
                         });

TEST(Samples, BothByteOrdersOfTheAmplifierTranslateAlike) {
  clitest::ToolRun little = runZpb({"trace", example("amplifier.zpb")});
  clitest::ToolRun big = runZpb({"trace", example("amplifier-be.zpb")});
  // Once the page name is put back, the traces must match exactly; the dumps are compared as they
  // are, since they hold no page name.
  EXPECT_EQ(clitest::replaceAll(big.out, "\"amplifier-be\"", "\"amplifier\""), little.out);
  EXPECT_EQ(runZpb({"dump", example("amplifier-be.zpb")}).out,
            runZpb({"dump", example("amplifier.zpb")}).out);
}

}  // namespace
