// The tool's heap for a large page: grown once by the padding and advised for huge pages; left
// alone for anything else. Each test runs in a process of its own (the heap is the process's).
#include "cli/heapsetup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define ZPB_TEST_HEAP 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ZPB_TEST_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZPB_TEST_OWN_ALLOCATOR 1
#endif
#endif

namespace {

#if ZPB_TEST_HEAP

std::string scratch(const std::string& name) {
  const char* dir = std::getenv("ZPB_TEST_TMP");
  std::string folder = dir != nullptr ? dir : "/tmp";
  mkdir(folder.c_str(), 0755);
  return folder + "/heapsetup-" + std::to_string(getpid()) + "-" + name;
}

// A file of `bytes` bytes, holes only: the setup looks at the size alone.
std::string fileOf(const std::string& name, off_t bytes) {
  const std::string path = scratch(name);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, bytes), 0);
  close(fd);
  return path;
}

std::uintptr_t heapEnd() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

#if !ZPB_TEST_OWN_ALLOCATOR
// The flags ("VmFlags:" of /proc/self/smaps) of the mapping holding address.
std::string flagsAt(std::uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-' &&
        line.find(' ') == line.find_first_of(" \t")) {
      inside = from <= address && address < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return "";
}
#endif

TEST(HeapSetup, LargePageGrowsTheHeapOnceForHugePages) {
#if ZPB_TEST_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator has no heap to set up";
#else
  const off_t file = off_t(8) << 20;
  const std::string page = fileOf("large.zpb", file);
  const std::uintptr_t before = heapEnd();
  ASSERT_TRUE(zpb::prepareHeapFor(page));
  const std::uintptr_t after = heapEnd();
  // Six times the file, less what the heap's top held already.
  EXPECT_GE(after - before, std::uintptr_t(6) * file - (std::uintptr_t(1) << 20));
  const std::string flags = flagsAt(before + (after - before) / 2);
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;

  // The heap serves what the command asks for out of the growth: 16 MiB in small pieces,
  // every byte touched, and no further growth.
  std::vector<char*> pieces;
  for (int i = 0; i < 512; ++i) {
    pieces.push_back(static_cast<char*>(std::malloc(32 * 1024)));
    ASSERT_NE(pieces.back(), nullptr);
    for (int k = 0; k < 32 * 1024; k += 512) pieces.back()[k] = static_cast<char>(i);
  }
  EXPECT_EQ(heapEnd(), after);
  for (int i = 0; i < 512; ++i) EXPECT_EQ(pieces[i][512], static_cast<char>(i));
  for (char* piece : pieces) std::free(piece);
  std::remove(page.c_str());
#endif
}

TEST(HeapSetup, AnythingElseLeavesTheHeapAlone) {
  const std::string small = fileOf("small.zpb", (off_t(1) << 20) - 1);
  const std::string folder = scratch("folder");
  mkdir(folder.c_str(), 0755);
  const std::string cases[] = {small, "-", folder, scratch("missing.zpb"), ""};
  for (const std::string& path : cases) {
    const std::uintptr_t before = heapEnd();
    EXPECT_FALSE(zpb::prepareHeapFor(path)) << path;
    EXPECT_EQ(heapEnd(), before) << path;
  }
  std::remove(small.c_str());
  rmdir(folder.c_str());
}

#else

TEST(HeapSetup, NothingWithoutTheMeans) { EXPECT_FALSE(zpb::prepareHeapFor("any.zpb")); }

#endif

}  // namespace
