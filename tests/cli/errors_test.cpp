// errors_test.cpp - exit statuses and standard error: pages that do not load, outputs that
// cannot be written, usage errors, help and version.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/capture.h"
#include "tests/cli/clitest_util.h"

namespace {

using clitest::readFile;
using clitest::runZpb;

// ---------------------------------------------------------------------------------------
// A page that does not load: exactly the reading module's one line, exit status 1.

struct BadPage {
  // Also the last part of the test's name, so it has to stay unique and made of letters and
  // digits. The test compares it with "missing" to choose what standard output must hold.
  const char* name;
  const char* file;     // file name in the test folder; not created for "missing"
  const char* message;  // what the reading module says after the name
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it a failure would show the struct's raw bytes.
void PrintTo(const BadPage& c, std::ostream* os) { *os << c.name; }

const BadPage kBadPages[] = {
    {"missing", "missing.zpb", "No such file or directory"},
    {"truncated", "truncated.zpb", "premature end of file"},
    {"notAPage", "notapage.zpb", "file does not appear to be a brx binary file"},
};

// The parameter pairs a command with a bad page. GoogleTest builds a new fixture for each test, so
// no two tests share the folder or its files.
class BadPages : public ::testing::TestWithParam<std::tuple<const char*, BadPage>> {
 protected:
  // Writes two of the three files named in kBadPages; missing.zpb is not written, so opening it
  // has to fail.
  void SetUp() override {
    dir_.write("truncated.zpb", clitest::truncatedDivider(300));
    dir_.write("notapage.zpb", std::string("hello, world"));
  }
  zpbtest::TempDir dir_;
};

TEST_P(BadPages, GiveTheReadersOneLineAndStatusOne) {
  const std::string command = std::get<0>(GetParam());
  const BadPage& page = std::get<1>(GetParam());
  // A relative path: the translating commands hand the reader the absolute one.
  clitest::ToolRun run = runZpb({command, page.file}, dir_.dir());
  // These three are expected to name the page by its resolved path, the others as the command line
  // gave it: "json" with truncated.zpb reports the path inside dir_, "dump" reports plain
  // truncated.zpb.
  const bool translates = command == "trace" || command == "json" || command == "svg";
  const std::string shown = translates ? clitest::resolvedIn(dir_.dir(), page.file) : page.file;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, shown + ": " + page.message + "\n");
  if (command == "check") {
    EXPECT_EQ(run.out, "0 pages read, 1 failed\n");
  } else if (command == "info" && std::string(page.name) != "missing") {
    // info still describes a file it could open, so truncated and notAPage both need a status line
    // here; a missing file goes to the last branch and prints nothing.
    EXPECT_NE(run.out.find("Status:        broken at offset"), std::string::npos) << run.out;
  } else if (command == "records" && std::string(page.name) != "missing") {
    // The page line says where it broke; the records read whole follow.
    EXPECT_EQ(run.out.rfind("{\"format\":\"zpb-records\",", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\"complete\":false"), std::string::npos) << run.out;
  } else {
    // Reached by dump, trace, json and svg with each bad page, and by info and records with the
    // missing one: no part of a translation may come out before the failure.
    EXPECT_EQ(run.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllCommands, BadPages,
    ::testing::Combine(::testing::Values("dump", "trace", "json", "svg", "info", "records",
                                         "check"),
                       ::testing::ValuesIn(kBadPages)),
    [](const ::testing::TestParamInfo<std::tuple<const char*, BadPage>>& info) {
      // Joins both parts into names such as dump_missing or check_notAPage; GoogleTest accepts
      // only letters, digits and underscores and needs each name to be unique.
      return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
    });

// With -o FILE, a page that does not load leaves FILE as it was, and no file beside it.
class OutputOfBadPage : public ::testing::TestWithParam<const char*> {};

TEST_P(OutputOfBadPage, IsLeftAsItWas) {
  zpbtest::TempDir dir;
  const std::string page = dir.write("truncated.zpb", clitest::truncatedDivider(300));
  // The output exists beforehand with known text, so truncating it on opening would show up below
  // even though the command fails.
  const std::string out = dir.write("out.txt", std::string("left over from before"));
  clitest::ToolRun run = runZpb({GetParam(), page, "-o", out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // dump names the page as given, which here is what write returned; json and svg name the
  // resolved path.
  const std::string shown =
      std::string(GetParam()) == "dump" ? page : clitest::resolvedIn(dir.dir(), "truncated.zpb");
  EXPECT_EQ(run.err, shown + ": premature end of file\n");
  EXPECT_EQ(readFile(out), "left over from before");
  // The two entries are the page and out.txt; a temporary output file left behind would make
  // three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.dir()), {}), 2);
}

INSTANTIATE_TEST_SUITE_P(Commands, OutputOfBadPage, ::testing::Values("dump", "json", "svg"));

// ---------------------------------------------------------------------------------------
// Outputs that cannot be written.

struct BadOutput {
  const char* name;
  const char* command;
  const char* output;
  const char* err;  // the whole of standard error
};
void PrintTo(const BadOutput& c, std::ostream* os) { *os << c.name; }

class BadOutputs : public ::testing::TestWithParam<BadOutput> {};

// Covers two stages of failure: a path in a folder that does not exist fails at opening, while
// /dev/full opens normally and refuses the data with "No space left on device".
TEST_P(BadOutputs, AreReportedWithStatusOne) {
  const BadOutput& c = GetParam();
  if (std::string(c.output) == "/dev/full" && !std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full here";
  clitest::ToolRun run = runZpb({c.command, clitest::example("divider.zpb"), "-o", c.output});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BadOutputs,
    ::testing::Values(
        BadOutput{"dumpNoFolder", "dump", "/nonexistent-folder/out.txt",
                  "zpb: cannot open /nonexistent-folder/out.txt: No such file or directory\n"},
        BadOutput{"jsonNoFolder", "json", "/nonexistent-folder/out.json",
                  "zpb: cannot open /nonexistent-folder/out.json: No such file or directory\n"},
        BadOutput{"svgNoFolder", "svg", "/nonexistent-folder/out.svg",
                  "zpb: cannot open /nonexistent-folder/out.svg: No such file or directory\n"},
        BadOutput{"dumpFull", "dump", "/dev/full",
                  "zpb: cannot write /dev/full: No space left on device\n"},
        BadOutput{"jsonFull", "json", "/dev/full",
                  "zpb: cannot write /dev/full: No space left on device\n"},
        BadOutput{"svgFull", "svg", "/dev/full",
                  "zpb: cannot write /dev/full: No space left on device\n"}),
    [](const ::testing::TestParamInfo<BadOutput>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// Usage errors: status 2, a message on standard error, nothing on standard output.

struct Usage {
  const char* name;
  std::vector<std::string> args;
};
void PrintTo(const Usage& c, std::ostream* os) { *os << c.name; }

class UsageErrors : public ::testing::TestWithParam<Usage> {};

// Status 2 keeps a wrong command line apart from status 1, a page or output that failed. The
// message only has to exist; its wording is not pinned here.
TEST_P(UsageErrors, GiveStatusTwo) {
  clitest::ToolRun run = runZpb(GetParam().args);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(run.err.empty());
}

// Nothing here creates a.zpb or b.zpb, yet 2 is expected instead of 1: the arguments have to be
// refused before a page is opened. infoOutput holds info to taking no -o, and emptyPage treats an
// empty page name as a usage error.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrors,
    ::testing::Values(Usage{"noSubcommand", {}}, Usage{"unknownSubcommand", {"frobnicate", "x"}},
                      Usage{"missingPage", {"dump"}}, Usage{"twoPages", {"json", "a.zpb", "b.zpb"}},
                      Usage{"unknownOption", {"svg", "--bogus", "a.zpb"}},
                      Usage{"outputWithoutFile", {"dump", "a.zpb", "-o"}},
                      Usage{"emptyPage", {"trace", ""}}, Usage{"checkNothing", {"check"}},
                      Usage{"infoOutput", {"info", "a.zpb", "-o", "x"}}),
    [](const ::testing::TestParamInfo<Usage>& info) { return info.param.name; });

class Help : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Help, GoesToStandardOutputWithStatusZero) {
  clitest::ToolRun run = runZpb(GetParam());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Usage: "), std::string::npos) << run.out;
  // With the one-word line the general help must show the placeholder SUBCOMMAND; with two words
  // the first is the command, so {"json", "-h"} must mention json.
  const std::string subcommand = GetParam().size() > 1 ? GetParam()[0] : "SUBCOMMAND";
  EXPECT_NE(run.out.find(subcommand), std::string::npos) << run.out;
  // Every command that reads a page says that - reads it from standard input.
  if (GetParam().size() > 1) {
    EXPECT_NE(run.out.find("- for standard input"), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, Help,
                         ::testing::Values(std::vector<std::string>{"--help"},
                                           std::vector<std::string>{"dump", "--help"},
                                           std::vector<std::string>{"trace", "--help"},
                                           std::vector<std::string>{"json", "-h"},
                                           std::vector<std::string>{"svg", "--help"},
                                           std::vector<std::string>{"info", "--help"},
                                           std::vector<std::string>{"records", "--help"},
                                           std::vector<std::string>{"nets", "--help"},
                                           std::vector<std::string>{"check", "--help"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                           // A lone --help would give a name with hyphens, which GoogleTest
                           // rejects, so it is called top; the others take the command's name,
                           // which works while each command is listed once.
                           return info.param.size() == 1 ? std::string("top") : info.param[0];
                         });

// Each subcommand's options exist once the command line names it, wherever the name stands.
struct NamedOptions {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> shown;  // in the help that the command line prints
};

class SubcommandOptions : public ::testing::TestWithParam<NamedOptions> {};

TEST_P(SubcommandOptions, AreThoseOfTheSubcommandNamed) {
  clitest::ToolRun run = runZpb(GetParam().args);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& text : GetParam().shown)
    EXPECT_NE(run.out.find(text), std::string::npos) << text << " in:\n" << run.out;
}

// Expected in the general help. A new subcommand has to be added here to be covered by that test.
const std::vector<std::string> kEverySubcommand = {
    "dump", "trace", "json", "svg", "html", "nets", "kicad", "info", "records", "check", "convert"};

// helpBeforeTheName puts --help ahead of json and still expects json's own options; svg names a
// page as well, which must not matter, since x.zpb is not created here and the status has to be 0.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, SubcommandOptions,
    ::testing::Values(
        NamedOptions{"top", {"--help"}, kEverySubcommand},
        NamedOptions{"helpBeforeTheName", {"--help", "json"}, {"--compact", "--encoding"}},
        NamedOptions{"json", {"json", "--help"}, {"--compact", "--encoding", "--output"}},
        NamedOptions{"svg", {"svg", "x.zpb", "--help"}, {"--black-and-white", "--encoding"}},
        NamedOptions{"html", {"html", "--help"}, {"FILE|DIR", "--black-and-white"}},
        NamedOptions{"kicad", {"kicad", "--help"}, {"--scale", "--report", "OUT"}},
        NamedOptions{"check", {"check", "--help"}, {"--translate", "--format", "--jobs"}},
        NamedOptions{"convert", {"convert", "--help"}, {"--to", "--update", "OUTDIR"}}),
    [](const ::testing::TestParamInfo<NamedOptions>& info) { return info.param.name; });

// The rest of the line has no effect: json would fail on a page that cannot be found, but status 0
// and the version alone are expected.
TEST(Version, ComesBeforeTheSubcommandNamedAfterIt) {
  clitest::ToolRun run = runZpb({"--version", "json", "x.zpb"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, std::string("zpb ") + ZPB_VERSION + "\n");
}

TEST(Version, IsTheProjectVersion) {
  clitest::ToolRun run = runZpb({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("zpb ") + ZPB_VERSION + "\n");
}

}  // namespace
