// Allocation failures: the system allocator fails at each allocation of a load in turn, and
// under a low address-space limit. Each time the process reports "malloc" through perror,
// prints nothing else and ends with status -1.
//
// This binary is linked with --wrap=malloc and --wrap=calloc: every call of malloc or calloc
// from the library's objects (and this file's) goes through the wrappers below, which can be
// told to fail one of them. Allocations inside the C and C++ runtimes are not wrapped.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "datamodel/ldschmodel.h"
#include "reader/binpage.h"
#include "reader/zone.h"
#include "support/capture.h"
#include "support/pagewriter.h"
#include "translate/lazolvaneschtodm.h"

extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);

namespace {

// The number of wrapped allocations still to go before the one that fails; 0: none fails.
long allocationsBeforeFailure = 0;

// True when this allocation is the one that must fail (errno set as the allocator sets it).
bool failNow() {
  if (allocationsBeforeFailure > 0 && --allocationsBeforeFailure == 0) {
    errno = ENOMEM;
    return true;
  }
  return false;
}

}  // namespace

extern "C" void* __wrap_malloc(size_t size) { return failNow() ? nullptr : __real_malloc(size); }

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  return failNow() ? nullptr : __real_calloc(count, size);
}

namespace {

constexpr bool kAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

const char kMallocLine[] = "malloc: Cannot allocate memory\n";

// A page whose load grows its zone and the atom table over several blocks each.
std::string writeGrowingPage(const zpbtest::TempDir& dir) {
  zpbtest::PageWriter w;
  for (int i = 0; i < 1500; i++) {
    w.wire(i, 0, i, 1);
    w.comp(i, i, "component-name-" + std::to_string(i), {{1, 2}});
  }
  return dir.write("growing.zpb", w.bytes());
}

void loadAlone(const std::string& path) {
  zone_s* zone = zonecreate();
  if (loadbinpage(path.c_str(), zone) == nullptr) std::exit(3);
  zonedestroy(zone);
}

void translate(const std::string& path) {
  LDSchModel model;
  LBString text(path.c_str());
  LBStatus status;
  LAZolvaneSchToDM translator(&text, &model);
  translator.init(&status);
  translator.read(&status);
  translator.close(&status);
  if (!status.isSuccess()) std::exit(3);
}

struct Consumer {
  const char* name;
  void (*run)(const std::string& path);
};

void PrintTo(const Consumer& c, std::ostream* os) { *os << c.name; }

class FailingAllocation : public ::testing::TestWithParam<Consumer> {};

// Fails the first, the second, ... allocation in a child each, until the pass needs fewer.
TEST_P(FailingAllocation, EveryFailurePointReportsMallocAndExits) {
  zpbtest::TempDir dir;
  const std::string path = writeGrowingPage(dir);
  long failurePoints = 0;
  for (long k = 1; k < 1000; k++) {
    const zpbtest::ChildResult child = zpbtest::runInChild([&] {
      allocationsBeforeFailure = k;
      GetParam().run(path);
    });
    if (child.exited && child.exitStatus == 0) break;  // the k-th allocation was never made
    failurePoints++;
    EXPECT_TRUE(child.exited) << "allocation " << k << ": killed by signal " << child.exitStatus;
    EXPECT_EQ(child.exitStatus, 255) << "allocation " << k;
    EXPECT_EQ(child.err, kMallocLine) << "allocation " << k;
    if (HasFailure()) break;
  }
  // The zone's first block, the atom table's zone and slots, and the growth of each.
  EXPECT_GT(failurePoints, 10);
  RecordProperty("failure_points", static_cast<int>(failurePoints));
}

INSTANTIATE_TEST_SUITE_P(Consumers, FailingAllocation,
                         ::testing::Values(Consumer{"Load", loadAlone},
                                           Consumer{"Translate", translate}),
                         [](const ::testing::TestParamInfo<Consumer>& info) {
                           return std::string(info.param.name);
                         });

// The process's address space in bytes, from /proc/self/statm.
long addressSpace() {
  long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  if (std::fscanf(f, "%ld", &pages) != 1) pages = -1;
  std::fclose(f);
  return pages < 0 ? -1 : pages * sysconf(_SC_PAGESIZE);
}

// A page of a million wires, 24 MB of nodes from a 16 MB file. Streamed to the file so that
// the test process keeps no large free heap that the child's load could reuse.
std::string writeMillionWires(const zpbtest::TempDir& dir) {
  const std::vector<uint8_t> one = zpbtest::PageWriter().wire(1, 2, 3, 4).bytes();
  const std::string path = dir.path("million.zpb");
  std::ofstream out(path, std::ios::binary);
  const char* bytes = reinterpret_cast<const char*>(one.data());
  out.write(bytes, 4);  // header
  for (int i = 0; i < 1000000; i++) out.write(bytes + 4, 16);
  out.write(bytes + 20, 4);  // trailer
  out.close();
  EXPECT_TRUE(out.good());
  return path;
}

TEST(AddressSpaceLimit, LoadBeyondTheLimitReportsMallocAndExits) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more than any low limit";
  zpbtest::TempDir dir;
  const std::string path = writeMillionWires(dir);
  const zpbtest::ChildResult child = zpbtest::runInChild([&] {
    const long used = addressSpace();
    if (used < 0) std::exit(4);
    const rlim_t limit = static_cast<rlim_t>(used) + 8 * 1024 * 1024;
    const rlimit r = {limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) std::exit(4);
    loadAlone(path);
  });
  ASSERT_NE(child.exitStatus, 4) << "cannot read or set the address-space limit";
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exitStatus, 255);
  EXPECT_EQ(child.err, kMallocLine);
}

}  // namespace
