// heapsetup.cpp - see heapsetup.h.
#include "cli/heapsetup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(M_TOP_PAD) && defined(MADV_HUGEPAGE)
#define ZPB_HEAPSETUP 1
#endif
#endif

namespace zpb {

#if ZPB_HEAPSETUP
namespace {

constexpr std::size_t kSmallestPage = std::size_t(1) << 20;
constexpr std::size_t kHeapPerFileByte = 6;
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
constexpr std::size_t kMostPad = std::size_t(1) << 30;
constexpr std::size_t kProbe = 64 * 1024;  // below the allocator's least mapping threshold
constexpr int kMostProbes = 16;

std::uintptr_t heapEnd() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

}  // namespace
#endif

bool prepareHeapFor(const std::string& path) {
#if ZPB_HEAPSETUP
  struct stat st;
  if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::size_t file = static_cast<std::size_t>(st.st_size);
  if (file < kSmallestPage) return false;
  std::size_t pad = file > kMostPad / kHeapPerFileByte ? kMostPad : file * kHeapPerFileByte;
  pad = (pad + kHugePage - 1) / kHugePage * kHugePage;
  // The allocator grows its heap by the request and this padding whenever it grows it. An
  // allocator that is not glibc's own (a memory checker's) refuses the setting.
  if (mallopt(M_TOP_PAD, static_cast<int>(pad)) == 0) return false;
  // Small requests until the heap grows once: with the padding it grows by all of it at once.
  // Freed, they go back to the heap's top, which keeps the padding.
  const std::uintptr_t start = heapEnd();
  void* probes[kMostProbes];
  int n = 0;
  while (n < kMostProbes && heapEnd() == start) {
    probes[n] = std::malloc(kProbe);
    if (probes[n] == nullptr) break;
    ++n;
  }
  for (int i = 0; i < n; ++i) std::free(probes[i]);
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = heapEnd() & ~(kHugePage - 1);
  if (to <= from) return false;
  // A hint: where the system says no, 4 KiB pages serve as before.
  return madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
#else
  (void)path;
  return false;
#endif
}

}  // namespace zpb
