// zpb convert over trees of pages: outputs equal to the single-page commands, the same files and
// report for any -j, up-to-date outputs skipped, failures reported, SIGINT handled.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "batch/runner.h"
#include "reader/atom.h"
#include "support/capture.h"
#include "support/pagewriter.h"
#include "toolrun.h"

namespace {

namespace fs = std::filesystem;
using clitest::readFile;
using clitest::runZpb;

// A page of n components, each with a PATH, a value, a wire and a signal name.
std::vector<uint8_t> makePage(const std::string& tag, int n) {
  zpbtest::PageWriter w;
  for (int i = 0; i < n; i++) {
    w.comp(10 * i, 0, "RES", {{0, 5}});
    w.prop("PATH", tag + std::to_string(i), 0, 10 * i, 0);
    w.prop("VALUE", std::to_string(i) + "k", 0, 10 * i, 0);
    w.wire(10 * i, 5, 10 * i + 10, 5).prop("SIG_NAME", "N" + tag, 1, 10 * i, 5, 10 * i + 10, 5);
  }
  return w.bytes();
}

// Every file below dir, by its path relative to dir, with its bytes.
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).string()] = readFile(entry.path().string());
  return files;
}

class ConvertTree : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir.path("pages");
    fs::create_directories(src + "/sub/deeper");
    fs::create_directories(src + "/with space/ünïcødé");
    good = {"a.zpb", "sub/b.ZPB", "sub/deeper/c.zpb", "with space/ünïcødé/é page.zpb"};
    for (size_t i = 0; i < good.size(); i++) {
      const std::vector<uint8_t> bytes = makePage("p" + std::to_string(i), 20 + int(i));
      dir.write("pages/" + good[i], bytes);
    }
    std::vector<uint8_t> cut = makePage("broken", 10);
    cut.resize(cut.size() / 2);
    dir.write("pages/sub/broken.zpb", cut);
    dir.write("pages/sub/notes.txt", "not a page");
  }

  zpbtest::TempDir dir;
  std::string src;
  std::vector<std::string> good;
};

TEST_F(ConvertTree, OutputsMirrorTheTreeAndEqualTheSinglePageCommands) {
  const std::string out = dir.path("out");
  const clitest::ToolRun run =
      runZpb({"convert", src, "-o", out, "--to", "json,records,svg,html,dump", "-j", "3"});
  EXPECT_EQ(run.status, 1) << run.err;  // the broken page
  EXPECT_EQ(run.err, src + "/sub/broken.zpb: premature end of file\n");
  EXPECT_EQ(run.out, "5 pages: 4 converted, 0 up to date, 1 failed\n");
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"json", ".json"}, {"records", ".jsonl"}, {"svg", ".svg"}, {"dump", ".dump"}};
  for (const std::string& page : good) {
    const std::string stem = page.substr(0, page.size() - 4);
    for (const auto& [command, ending] : commands) {
      const clitest::ToolRun single = runZpb({command, src + "/" + page});
      ASSERT_EQ(single.status, 0) << page << " " << command << ": " << single.err;
      EXPECT_EQ(readFile(out + "/" + stem + ending), single.out) << page << " as " << command;
    }
    const std::string html = dir.path("single.html");  // html writes files only
    ASSERT_EQ(runZpb({"html", src + "/" + page, "-o", html}).status, 0) << page;
    EXPECT_EQ(readFile(out + "/" + stem + ".html"), readFile(html)) << page << " as html";
  }
  EXPECT_FALSE(fs::exists(out + "/sub/broken.json")) << "a page that does not load writes nothing";

  const nlohmann::json report = nlohmann::json::parse(readFile(out + "/report.json"));
  EXPECT_EQ(report["format"], "zpb-convert");
  ASSERT_EQ(report["pages"].size(), 5u);
  std::vector<std::string> order;
  for (const auto& page : report["pages"]) order.push_back(page["path"]);
  EXPECT_EQ(order, (std::vector<std::string>{src + "/a.zpb", src + "/sub/b.ZPB",
                                             src + "/sub/broken.zpb", src + "/sub/deeper/c.zpb",
                                             src + "/with space/ünïcødé/é page.zpb"}));
  const auto& broken = report["pages"][2];
  EXPECT_EQ(broken["result"], "failed");
  EXPECT_EQ(broken["error"], src + "/sub/broken.zpb: premature end of file");
  EXPECT_EQ(broken["check"]["status"], "failed");
  EXPECT_TRUE(broken["check"]["warnings"].empty()) << "its failure line is its one finding";
  EXPECT_TRUE(broken["outputs"].empty());
  EXPECT_EQ(report["pages"][4]["outputs"][0], "with space/ünïcødé/é page.json");
  EXPECT_EQ(report["pages"][0]["check"]["counts"]["component"][0], 20);
  EXPECT_EQ(report["summary"]["converted"], 4);
  EXPECT_EQ(report["summary"]["failed"], 1);
  EXPECT_EQ(report["summary"]["interrupted"], false);
}

TEST_F(ConvertTree, OneThreadAndEightGiveTheSameFilesAndReport) {
  const clitest::ToolRun one =
      runZpb({"convert", src, "-o", dir.path("one"), "--to", "json,records,dump", "-j", "1"});
  const clitest::ToolRun eight =
      runZpb({"convert", src, "-o", dir.path("eight"), "--to", "json,records,dump", "-j", "8"});
  EXPECT_EQ(one.status, eight.status);
  EXPECT_EQ(one.out, eight.out);
  const auto a = tree(dir.path("one")), b = tree(dir.path("eight"));
  EXPECT_EQ(a.size(), 4u * 3 + 1);
  EXPECT_TRUE(a == b) << "outputs or report depend on -j";
}

// On a terminal the progress line shows pages done, the rate and the time left, and is cleared
// before the summary.
// The run lets its pages' texts go as it goes and at its end, on any number of threads: the text
// table holds what it held before (the pages' texts are all their own).
TEST_F(ConvertTree, TheRunLeavesNoTextOfItsPagesInTheTable) {
  for (int jobs : {1, 2, 3}) {
    atomadvance();
    const size_t before = atomcount();
    zpb::ConvertOptions options;
    options.sources = {src};
    options.outDir = dir.path("texts-" + std::to_string(jobs));
    options.formats = {zpb::Format::Json, zpb::Format::Records};
    options.jobs = jobs;
    const zpb::ConvertSummary summary = zpb::runConvert(options, nullptr);
    EXPECT_EQ(summary.converted, good.size());
    EXPECT_EQ(atomcount(), before) << jobs << " threads";
  }
}

// The pacer starts a text epoch once every twice as many pages as are in flight, over all its
// callers, and every page when one is: a text interned with no hold goes at the sixth page done of
// three in flight, not before, and at each page done of one.
TEST(TextEpochPacer, AnEpochEveryTwiceAsManyPagesAsAreInFlight) {
  zpb::TextEpochPacer pacer;
  atomadvance();
  const size_t before = atomcount();
  for (int round = 0; round < 2; ++round) {
    atom(("a text of round " + std::to_string(round)).c_str());
    for (int page = 0; page < 5; ++page) pacer.pageDone(3);
    EXPECT_EQ(atomcount(), before + 1) << "round " << round;
    pacer.pageDone(3);
    EXPECT_EQ(atomcount(), before) << "round " << round;
  }
  zpb::TextEpochPacer single;
  atom("a text of one page in flight");
  single.pageDone(1);
  EXPECT_EQ(atomcount(), before);
}

TEST_F(ConvertTree, ProgressLineOnATerminal) {
  const clitest::ToolRun run =
      clitest::runZpbOnTerminal({"convert", src, "-o", dir.path("out"), "--to", "json", "-j", "2"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("] 5/5  "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" pages/s  0:00 left"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("5 pages: 4 converted, 0 up to date, 1 failed"), std::string::npos);
}

// check runs on the same pool: its lines, report and status do not depend on -j.
TEST_F(ConvertTree, CheckGivesTheSameOutputOnEightThreads) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--translate"}, {"--format", "json"}}) {
    std::vector<std::string> one = {"check", src, "-j", "1"}, eight = {"check", src, "-j", "8"};
    one.insert(one.end(), options.begin(), options.end());
    eight.insert(eight.end(), options.begin(), options.end());
    const clitest::ToolRun a = runZpb(one), b = runZpb(eight);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.err, a.err);
    EXPECT_EQ(b.err, src + "/sub/broken.zpb: premature end of file\n");
  }
}

TEST_F(ConvertTree, UpToDateOutputsAreSkipped) {
  const std::string out = dir.path("out");
  runZpb({"convert", src, "-o", out, "--to", "json"});
  // One page changes after its output was written: only it is converted again.
  const auto later = fs::last_write_time(out + "/a.json") + std::chrono::seconds(5);
  fs::last_write_time(src + "/a.zpb", later);
  const clitest::ToolRun again = runZpb({"convert", src, "-o", out, "--to", "json", "--update"});
  EXPECT_EQ(again.out, "5 pages: 1 converted, 3 up to date, 1 failed\n");
  const nlohmann::json report = nlohmann::json::parse(readFile(out + "/report.json"));
  EXPECT_EQ(report["pages"][0]["result"], "converted");
  EXPECT_EQ(report["pages"][1]["result"], "up-to-date");
  EXPECT_TRUE(report["pages"][1]["check"].is_null());
}

// Run by root, the tool runs as nobody (setpriv), for whom a file of mode 0 is unreadable.
TEST_F(ConvertTree, UnreadablePageFailsWithTheSystemsLine) {
  const bool root = geteuid() == 0;
  if (root && std::system("setpriv --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "root reads every file, and setpriv is missing";
  const std::string page = src + "/sub/deeper/c.zpb", out = dir.path("out");
  ASSERT_EQ(chmod(page.c_str(), 0), 0);
  clitest::ToolRun run;
  if (root) {
    // nobody may enter the tree and write the outputs.
    fs::create_directories(out);
    for (const auto& entry : fs::recursive_directory_iterator(dir.dir()))
      if (entry.path() != page) chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0644);
    chmod(dir.dir().c_str(), 0755);
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                std::string(ZPB_TOOL) + " convert '" + src + "' -o '" + out +
                                "' --to json >'" + dir.path("stdout") + "' 2>'" +
                                dir.path("stderr") + "'";
    const int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(dir.path("stdout"));
    run.err = readFile(dir.path("stderr"));
  } else {
    run = runZpb({"convert", src, "-o", out, "--to", "json"});
  }
  chmod(page.c_str(), 0644);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(page + ": Permission denied\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "5 pages: 3 converted, 0 up to date, 2 failed\n");
}

// Pages of every kind in one folder, named relative to the working folder: samples in both byte
// orders, pages whose instance names repeat (the full translation) or name the page border, a cut
// page. Each output is the single-page command's, each report entry the check's, and the cut page
// fails with the line a load by its name as given prints.
TEST(ConvertVaried, OutputsAndReportEqualTheSinglePageCommands) {
  zpbtest::TempDir dir;
  fs::create_directories(dir.path("pages"));
  std::vector<std::string> pages;
  for (const char* sample : {"amplifier", "amplifier-be", "divider", "divider-be"}) {
    fs::copy_file(std::string(ZPB_EXAMPLES_DIR) + "/" + sample + ".zpb",
                  dir.path("pages/" + std::string(sample) + ".zpb"));
    pages.push_back(std::string("pages/") + sample + ".zpb");
  }
  zpbtest::PageWriter repeated;  // R1 twice: only the full translation makes this page
  for (int i = 0; i < 3; i++) {
    repeated.comp(20 * i, 0, "RES", {{0, 5}});
    repeated.prop("PATH", i < 2 ? "R1" : "R3", 0, 20 * i, 0);
    repeated.prop("VALUE", std::to_string(i) + "k", 0, 20 * i, 0);
  }
  repeated.writeFile(dir.path("pages/repeated.zpb"));
  zpbtest::PageWriter border;
  border.comp(0, 0, "FRAME").prop("PATH", "page_border", 0, 0, 0);
  border.comp(50, 0, "RES", {{0, 5}}).prop("PATH", "R9", 0, 50, 0);
  border.writeFile(dir.path("pages/border.zpb"));
  std::vector<uint8_t> cut = makePage("cut", 12);
  cut.resize(cut.size() * 2 / 3);
  dir.write("pages/cut.zpb", cut);
  pages.insert(pages.end(), {"pages/repeated.zpb", "pages/border.zpb"});
  std::sort(pages.begin(), pages.end());

  const clitest::ToolRun run =
      runZpb({"convert", "pages", "-o", "out", "--to", "json,records,svg,html,dump", "-j", "2"},
             dir.dir());
  const clitest::ToolRun cutCheck = runZpb({"check", "pages/cut.zpb"}, dir.dir());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, cutCheck.err) << "the cut page's line names it as given";
  EXPECT_NE(run.err.find("pages/cut.zpb: "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(dir.dir()), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "7 pages: 6 converted, 0 up to date, 1 failed\n");
  for (const std::string& page : pages) {
    const std::string stem = "out/" + page.substr(6, page.size() - 10);
    for (const auto& [command, ending] : std::vector<std::pair<std::string, std::string>>{
             {"json", ".json"}, {"records", ".jsonl"}, {"svg", ".svg"}, {"dump", ".dump"}}) {
      const clitest::ToolRun single = runZpb({command, page}, dir.dir());
      ASSERT_EQ(single.status, 0) << page << " " << command << ": " << single.err;
      EXPECT_EQ(readFile(dir.path(stem + ending)), single.out) << page << " as " << command;
    }
    ASSERT_EQ(runZpb({"html", page, "-o", "single.html"}, dir.dir()).status, 0) << page;
    EXPECT_EQ(readFile(dir.path(stem + ".html")), readFile(dir.path("single.html"))) << page;
  }
  for (const char* ending : {".json", ".jsonl", ".svg", ".html", ".dump"})
    EXPECT_FALSE(fs::exists(dir.path(std::string("out/cut") + ending))) << ending;

  // Each page's check entry is the one `zpb check --translate --format json` gives it.
  const nlohmann::json report = nlohmann::json::parse(readFile(dir.path("out/report.json")));
  std::vector<std::string> checkArgs = {"check", "--translate", "--format", "json"};
  for (const auto& page : report["pages"]) checkArgs.push_back(page["path"]);
  const clitest::ToolRun checked = runZpb(checkArgs, dir.dir());
  const nlohmann::json checks = nlohmann::json::parse(checked.out);
  ASSERT_EQ(checks["pages"].size(), report["pages"].size()) << checked.out;
  for (std::size_t i = 0; i < checks["pages"].size(); i++)
    EXPECT_EQ(report["pages"][i]["check"], checks["pages"][i]) << report["pages"][i]["path"];
}

// Two pages whose outputs would be one file: the later in walk order fails, nothing is
// overwritten.
TEST(ConvertClash, PagesWithTheSameOutputsAreNotBothWritten) {
  zpbtest::TempDir dir;
  fs::create_directories(dir.path("pages"));
  dir.write("pages/x.ZPB", makePage("upper", 3));
  dir.write("pages/x.zpb", makePage("lower", 4));
  const std::string src = dir.path("pages"), out = dir.path("out");
  const clitest::ToolRun run = runZpb({"convert", src, "-o", out, "--to", "json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "zpb: " + src + "/x.zpb: its outputs would be those of " + src + "/x.ZPB\n");
  const nlohmann::json doc = nlohmann::json::parse(readFile(out + "/x.json"));
  EXPECT_EQ(doc["instances"].size(), 3u) << "the first page's output stays";
}

TEST(ConvertUsage, UnknownEmptyAndRepeatedFormatsAreUsageErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pdf", "zpb: --to: unknown format 'pdf' (json, records, svg, html, dump)\n"},
      {"json,json", "zpb: --to: format 'json' given twice\n"},
      {"", "zpb: --to: no format given\n"},
  };
  zpbtest::TempDir dir;
  for (const auto& [formats, message] : cases) {
    const clitest::ToolRun run =
        runZpb({"convert", dir.dir(), "-o", dir.path("out"), "--to", formats});
    EXPECT_EQ(run.status, 2) << formats;
    EXPECT_EQ(run.err, message);
  }
}

// SIGINT in the middle of a run: the pages in flight finish, no other starts, every output on
// disk is whole, the report says what was done, and the status is not 0.
TEST(ConvertSignal, InterruptStopsAfterThePagesInFlight) {
  zpbtest::TempDir dir;
  const int pages = 400;
  fs::create_directories(dir.path("pages"));
  for (int i = 0; i < pages; i++)
    dir.write("pages/p" + std::to_string(1000 + i) + ".zpb",
              makePage("q" + std::to_string(i), 300));
  const std::string out = dir.path("out");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execl(ZPB_TOOL, "zpb", "convert", dir.path("pages").c_str(), "-o", out.c_str(), "--to", "json",
          "-j", "2", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Interrupts once the first outputs are there (a harness timeout guards the wait).
  while (!fs::exists(out + "/p1001.json"))
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);

  const nlohmann::json report = nlohmann::json::parse(readFile(out + "/report.json"));
  EXPECT_EQ(report["summary"]["interrupted"], true);
  const int converted = report["summary"]["converted"], notDone = report["summary"]["notDone"];
  EXPECT_GT(notDone, 0) << "the run finished before the signal";
  EXPECT_EQ(converted + notDone, pages);
  size_t files = 0;
  for (const auto& page : report["pages"]) {
    const std::string name = fs::path(page["path"].get<std::string>()).stem().string() + ".json";
    if (page["result"] == "converted") {
      // Whole: the document parses and is the page's.
      const nlohmann::json doc = nlohmann::json::parse(readFile(out + "/" + name));
      EXPECT_EQ(doc["instances"].size(), 300u) << name;
    } else {
      EXPECT_EQ(page["result"], "not-done");
      EXPECT_FALSE(fs::exists(out + "/" + name)) << name;
    }
  }
  for (const auto& entry : fs::directory_iterator(out)) files += entry.is_regular_file();
  EXPECT_EQ(files, static_cast<size_t>(converted) + 1) << "no file but outputs and the report";
}

}  // namespace
