// zpb_hostile_measure: times and peak memory of loads and whole passes over hostile pages.
//
//   zpb_hostile_measure [SCRATCH-FOLDER]
//
// Writes the pages, then runs each case in a fresh process (this program again, with --run)
// and prints one line per case: the page, its size, what was run, the time and the peak
// resident memory of that process. A measurement, not a test: nothing is asserted; the
// figures are for reading (does time grow with the square of the page?).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "datamodel/ldschmodel.h"
#include "dump/lazolvaneschtotext.h"
#include "reader/atom.h"
#include "reader/binpage.h"
#include "reader/keymap.h"
#include "reader/zone.h"
#include "support/pagewriter.h"
#include "translate/lazolvaneschtodm.h"

namespace {

using zpbtest::PageWriter;

std::string scratch = "/tmp";

// The peak resident memory of this process image, from /proc (getrusage would also count
// the parent's image that this process was forked from before its exec).
long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

void loadOnly(const std::string& path) {
  zone_s* zone = zonecreate();
  if (loadbinpage(path.c_str(), zone) == nullptr) std::_Exit(3);
  zonedestroy(zone);
}

void wholePass(const std::string& path) {
  LBString text(path.c_str());
  {
    LDSchModel model;
    LBStatus status;
    LAZolvaneSchToDM translator(&text, &model);
    translator.init(&status);
    translator.read(&status);
    translator.close(&status);
    if (!status.isSuccess()) std::_Exit(3);
  }
  LBStatus status;
  LAZolvaneSchToText writer(text, LBString((scratch + "/hostile-dump.txt").c_str()));
  LAZolvaneSchParser& parser = writer;
  parser.init(&status);
  parser.read(&status);
  parser.close(&status);
  if (!status.isSuccess()) std::_Exit(3);
}

// Runs this program again as `--run WHAT PATH NAME` and waits for it.
void measure(const char* self, const std::string& name, const std::string& path, const char* what) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, "--run", what, path.c_str(), name.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::printf("%-28s %s FAILED (status %d)\n", name.c_str(), what, status);
}

// The --run side: one case in this fresh process.
int runCase(const std::string& what, const std::string& path, const std::string& name) {
  const auto start = std::chrono::steady_clock::now();
  if (what == "load")
    loadOnly(path);
  else
    wholePass(path);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::printf("%-28s %10lld bytes  %-5s %8.3f s  peak %8ld KB\n", name.c_str(),
              static_cast<long long>(in.tellg()), what.c_str(), s, peakKb());
  return 0;
}

std::string write(const char* name, const PageWriter& w) {
  const std::string path = scratch + "/" + name + ".zpb";
  w.writeFile(path);
  return path;
}

PageWriter wires(long n) {
  PageWriter w;
  for (long i = 0; i < n; i++) w.wire(static_cast<int>(i % 30000), 1, 2, 3);
  return w;
}

// Tiny records of all six kinds in turn, with empty strings.
PageWriter mixed(long n) {
  PageWriter w;
  for (long i = 0; i < n; i++) {
    const int x = static_cast<int>(i % 30000);
    switch (i % 6) {
      case 0:
        w.wire(x, 0, x, 1);
        break;
      case 1:
        w.arc(x, 0, 5, 0, 90);
        break;
      case 2:
        w.comp(x, x, "");
        break;
      case 3:
        w.note(x, 0, "");
        break;
      case 4:
        w.prop("PATH", "", 0, x, x);
        break;
      default:
        w.dot(x, 0, "");
        break;
    }
  }
  return w;
}

// Notes with distinct short texts, in counting order.
PageWriter countingNotes(long n) {
  PageWriter w;
  for (long i = 0; i < n; i++) w.note(0, 0, "N" + std::to_string(i));
  return w;
}

// Notes with distinct texts whose scrambled hashes rise in file order: the order that makes
// an unbalanced search tree over scrambled hashes a list.
PageWriter risingTreeNotes(long n) {
  std::vector<std::pair<uint32_t, std::string>> texts;
  for (long i = 0; i < n; i++) {
    std::string t = "T" + std::to_string(i);
    texts.emplace_back(keymapscramble(atomhash(t.c_str())), t);
  }
  std::sort(texts.begin(), texts.end());
  PageWriter w;
  for (const auto& t : texts) w.note(0, 0, t.second);
  return w;
}

// n distinct texts with one atomhash, so that a table keyed by it puts them all in one chain:
// pairs of equal-length blocks with equal hashes, concatenated in every combination.
PageWriter oneBucketNotes(long n) {
  std::mt19937 rng(301);
  std::vector<std::pair<std::string, std::string>> pairs;
  int bits = 0;
  while ((1L << bits) < n) bits++;
  for (int k = 0; k < bits; k++) {
    std::unordered_map<uint32_t, std::string> seen;
    for (;;) {
      std::string s(6, 'a');
      for (char& c : s) c = static_cast<char>('a' + rng() % 26);
      uint32_t p = 0;  // the hash without its leading term, equal for equal-length texts
      for (unsigned char c : s) p = p * 257u + c;
      auto [it, fresh] = seen.emplace(p, s);
      if (!fresh && it->second != s) {
        pairs.emplace_back(it->second, s);
        break;
      }
    }
  }
  PageWriter w;
  for (long i = 0; i < n; i++) {
    std::string t;
    for (int k = 0; k < bits; k++) t += (i >> k & 1) ? pairs[k].second : pairs[k].first;
    w.note(0, 0, t);
  }
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--run") return runCase(argv[2], argv[3], argv[4]);
  if (argc > 1) scratch = argv[1];
  const char* self = argv[0];
  std::printf("%-28s %16s  %-5s %10s  %s\n", "page", "size", "run", "time", "memory");
  for (long n : {500000L, 1000000L}) {
    const std::string name = "wires-" + std::to_string(n);
    const std::string path = write(name.c_str(), wires(n));
    measure(self, name, path, "load");
    measure(self, name, path, "pass");
  }
  for (long n : {500000L, 1000000L}) {
    const std::string name = "mixed-tiny-" + std::to_string(n);
    const std::string path = write(name.c_str(), mixed(n));
    measure(self, name, path, "load");
    measure(self, name, path, "pass");
  }
  const std::string notes = write("counting-notes-1000000", countingNotes(1000000));
  measure(self, "counting-notes-1000000", notes, "load");
  measure(self, "counting-notes-1000000", notes, "pass");
  for (long n : {20000L, 40000L, 80000L}) {
    const std::string name = "rising-hash-" + std::to_string(n);
    measure(self, name, write(name.c_str(), risingTreeNotes(n)), "load");
  }
  for (long n : {4096L, 8192L, 16384L, 32768L}) {
    const std::string name = "one-hash-" + std::to_string(n);
    measure(self, name, write(name.c_str(), oneBucketNotes(n)), "load");
  }
  return 0;
}
