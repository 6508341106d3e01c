// imagebytes.cpp - the read-only segments of this module's image, found once.
#include "imagebytes.h"

#include <array>
#include <cstdint>

#if defined(__has_include)
#if __has_include(<link.h>)
#include <link.h>
#define ZPB_HAVE_PHDR 1
#endif
#endif

namespace zpbpy {

namespace {

struct Segment {
  std::uintptr_t begin, end;
};

// An image has a few loaded segments (headers and constants, code, more constants, data).
constexpr std::size_t kMostSegments = 16;

struct ReadOnlySegments {
  std::array<Segment, kMostSegments> segments{};
  std::size_t count = 0;
};

#ifdef ZPB_HAVE_PHDR
struct Search {
  std::uintptr_t inside;  // an address in this module's image
  ReadOnlySegments* found;
};

int visit(dl_phdr_info* info, std::size_t, void* data) {
  Search& search = *static_cast<Search*>(data);
  bool ours = false;
  for (int k = 0; k < info->dlpi_phnum && !ours; ++k) {
    const auto& h = info->dlpi_phdr[k];
    const std::uintptr_t begin = info->dlpi_addr + h.p_vaddr;
    ours = h.p_type == PT_LOAD && search.inside >= begin && search.inside < begin + h.p_memsz;
  }
  if (!ours) return 0;
  for (int k = 0; k < info->dlpi_phnum; ++k) {
    const auto& h = info->dlpi_phdr[k];
    // Segments made read-only after relocation are writable in their header: left out.
    if (h.p_type != PT_LOAD || (h.p_flags & PF_W) != 0) continue;
    if (search.found->count == kMostSegments) break;
    const std::uintptr_t begin = info->dlpi_addr + h.p_vaddr;
    search.found->segments[search.found->count++] = {begin, begin + h.p_memsz};
  }
  return 1;
}
#endif

const char kInImage = 0;  // a constant of this image, to know it by

ReadOnlySegments findSegments() {
  ReadOnlySegments found;
#ifdef ZPB_HAVE_PHDR
  Search search{reinterpret_cast<std::uintptr_t>(&kInImage), &found};
  dl_iterate_phdr(visit, &search);
#endif
  return found;
}

}  // namespace

bool inReadOnlyImage(const void* at, std::size_t n) {
  static const ReadOnlySegments image = findSegments();
  const auto begin = reinterpret_cast<std::uintptr_t>(at);
  for (std::size_t k = 0; k < image.count; ++k) {
    const Segment& s = image.segments[k];
    if (begin >= s.begin && begin <= s.end && n <= s.end - begin) return true;
  }
  return false;
}

}  // namespace zpbpy
