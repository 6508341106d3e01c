// zpb_benchstage: makes the benchmark pages, or runs one stage once and reports its peak memory.
//
//   zpb_benchstage pages DIR
//       makes the benchmark pages in DIR where missing and prints one line per page:
//       COMPONENTS ORDER BYTES RECORDS PATH
//   zpb_benchstage folder DIR COUNT COMPONENTS
//       makes COUNT distinct pages of COMPONENTS components each in DIR (page-NNNNN.zpb, where
//       missing): the benchmark page's records, with every text made the page's own but the
//       property names, so no two pages share a path, a value or a net name
//   zpb_benchstage folderfloor DIR OUT PART PARTS
//       the speed-up's contract floor of `zpb convert --to json` (bench/folderfloor.h): writes
//       OUT/NAME.json, jsonfloor's document, for every page of DIR whose place in the folder's
//       sorted pages is PART modulo PARTS, and prints "folderfloor PAGES"
//   zpb_benchstage STAGE PAGE [OUT]
//       STAGE is floor, load, readpass, dump (to OUT), translate, trace or jsonfloor (to OUT:
//       zpb json's document from one load, bench/jsonfloor.h). Runs it once and prints
//       STAGE BYTES BEFORE_KIB PEAK_KIB
//       BEFORE_KIB is the process's peak resident set just before the stage, PEAK_KIB after
//       it; their difference is what the stage itself needed (for translate, the model is
//       still alive at the end).
//       STAGE may also be loadfloor (the load's contract floor, bench/loadfloor.h), readfloor (the
//       read pass's contract floor, bench/recordstage.h) or modelfloor: the translation's data
//       model calls, recorded first, replayed on the model's contract floor (bench/modelfloor.h),
//       which is kept. The recording's own peak would hide the replay's, so for modelfloor
//       BEFORE_KIB and PEAK_KIB are the resident set (not its peak) before and after the replay,
//       the freed memory of the recording given back to the system first. readfloor + modelfloor is
//       the least a translation's read pass and model can hold at once.
//
// Exit status: 0 on success, 1 when the stage fails, 2 on a usage error.
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "bench/folderfloor.h"
#include "bench/jsonfloor.h"
#include "bench/loadfloor.h"
#include "bench/modelcalls.h"
#include "bench/modelfloor.h"
#include "bench/pagegen.h"
#include "bench/recordstage.h"
#include "bench/stages.h"

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: zpb_benchstage pages DIR\n"
      "       zpb_benchstage folder DIR COUNT COMPONENTS\n"
      "       zpb_benchstage folderfloor DIR OUT PART PARTS\n"
      "       zpb_benchstage "
      "floor|load|loadfloor|readpass|dump|translate|trace|readfloor|modelfloor PAGE [OUT]\n");
  return 2;
}

long peakRssKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The resident set now (Linux), or 0.
long rssKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The modelfloor stage (see the top): BEFORE_KIB and PEAK_KIB are resident sets.
int modelFloorMemory(const std::string& page, long bytes) {
  const zpbbench::ModelCalls calls = zpbbench::ModelCalls::record(page);
  zpbbench::resetAtoms();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  const long before = rssKiB();
  auto floor = std::make_unique<zpbbench::ModelFloor>();
  calls.replayFloor(*floor);
  std::printf("modelfloor %ld %ld %ld\n", bytes, before, rssKiB());
  return 0;
}

int listPages(const std::string& dir) {
  for (int size : zpbbench::benchSizes()) {
    for (zpbtest::Order order : {zpbtest::Order::Little, zpbtest::Order::Big}) {
      const zpbbench::PageInfo page = zpbbench::ensureBenchPage(dir, size, order);
      std::printf("%d %s %zu %zu %s\n", page.components, page.bigEndian ? "be" : "le", page.bytes,
                  page.records, page.path.c_str());
    }
  }
  return 0;
}

int runStage(const std::string& stage, const std::string& page, const std::string& out) {
  FILE* probe = std::fopen(page.c_str(), "rb");
  if (probe == nullptr) {
    std::perror(page.c_str());
    return 1;
  }
  std::fseek(probe, 0, SEEK_END);
  const long bytes = std::ftell(probe);
  std::fclose(probe);

  if (stage == "modelfloor") return modelFloorMemory(page, bytes);
  const long before = peakRssKiB();
  std::unique_ptr<LDSchModel> model;  // kept to the end: the model is part of the peak
  if (stage == "floor") {
    volatile uint64_t sum = zpbbench::floorPass(page, zpbbench::isBigEndianPage(page));
    (void)sum;
  } else if (stage == "load") {
    zpbbench::loadStage(page);
  } else if (stage == "loadfloor") {
    loadfloor::Arena arena;
    if (loadfloor::load(page.c_str(), arena) == nullptr) {
      std::fprintf(stderr, "%s: the floor's load failed\n", page.c_str());
      return 1;
    }
  } else if (stage == "readpass") {
    zpbbench::readPassStage(page);
  } else if (stage == "dump") {
    if (out.empty()) return usage();
    zpbbench::dumpStage(page, out);
  } else if (stage == "translate") {
    model = std::make_unique<LDSchModel>();
    zpbbench::translateStage(page, *model);
  } else if (stage == "trace") {
    zpbbench::traceStage(page);
  } else if (stage == "readfloor") {
    volatile size_t sum = zpbbench::readFloorStage(page);
    (void)sum;
  } else if (stage == "jsonfloor") {
    if (out.empty()) return usage();
    zpbbench::jsonFloorStage(page, out);
  } else {
    return usage();
  }
  std::printf("%s %ld %ld %ld\n", stage.c_str(), bytes, before, peakRssKiB());
  return 0;
}

}  // namespace

// Distinct pages for the folder benchmarks: the records of a benchmark page, each text but the
// property names prefixed with the page's number.
int makeFolder(const std::string& dir, int count, int components) {
  zpbbench::makeFolders(dir);
  for (int k = 0; k < count; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "/page-%05d.zpb", k);
    const std::string path = dir + name;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fclose(f);
      continue;
    }
    zpbtest::PageWriter w;
    const std::string tag = "k" + std::to_string(k) + "-";
    for (int i = 0; i < components; ++i) {
      const int x = 20 * (i % 100), y = 20 * (i / 100);
      w.comp(x, y, i % 5 == 0 ? "RES" : tag + "PART" + std::to_string(i % 40), {{0, 10}, {10, 0}});
      w.prop("PATH", tag + "I" + std::to_string(i), 0, x, y);
      w.prop("REFDES", tag + "R" + std::to_string(i), 0, x, y);
      w.prop("VALUE", tag + std::to_string(i % 97) + "k", 0, x, y);
      w.prop("PINTYPE", "ANALOG", 256, x, y, 0, 10);
      w.wire(x, y + 10, x + 20, y + 10);
      w.prop("SIG_NAME", tag + "N" + std::to_string(i / 3), 1, x, y + 10, x + 20, y + 10);
      if (i % 4 == 0) w.note(x, y + 5, tag + "note " + std::to_string(i));
    }
    w.writeFile(path);
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "folder") == 0) {
    try {
      return makeFolder(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zpb_benchstage: %s\n", e.what());
      return 1;
    }
  }
  if (argc == 6 && std::strcmp(argv[1], "folderfloor") == 0) {
    try {
      const std::size_t done = zpbbench::folderFloor(
          argv[2], argv[3], std::strtoul(argv[4], nullptr, 10), std::strtoul(argv[5], nullptr, 10));
      std::printf("folderfloor %zu\n", done);
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zpb_benchstage: %s\n", e.what());
      return 1;
    }
  }
  if (argc < 3 || argc > 4) return usage();
  try {
    if (std::strcmp(argv[1], "pages") == 0) return argc == 3 ? listPages(argv[2]) : usage();
    return runStage(argv[1], argv[2], argc == 4 ? argv[3] : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zpb_benchstage: %s\n", e.what());
    return 1;
  }
}
