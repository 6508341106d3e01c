// lbpool.cpp - per-thread free lists of 8-byte size classes over 64 KiB chunks.
#include "base/lbpool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__) && !defined(ZPB_ASAN_POISON) && !defined(ZPB_VALGRIND_POOLS)
#include <sys/mman.h>
#define ZPB_POOL_REGIONS 1
#endif

#if defined(ZPB_ASAN_POISON) || defined(ZPB_VALGRIND_POOLS)

// The checkers watch every object on its own.
void* LBPool::allocate(std::size_t size) { return ::operator new(size); }
void LBPool::release(void* p, std::size_t) noexcept { ::operator delete(p); }
void* LBPool::allocateBlock() { return ::operator new(kBlockBytes); }
void LBPool::releaseBlock(void* block) noexcept { ::operator delete(block); }

#else

namespace {

constexpr std::size_t kGrain = 8;
constexpr std::size_t kClasses = LBPool::kLargest / kGrain;  // class c serves (c + 1) * 8 bytes
constexpr std::size_t kChunkBytes = LBPool::kBlockBytes;     // a chunk is one block

struct FreeNode {
  FreeNode* next;
};

std::size_t classOf(std::size_t size) { return size == 0 ? 0 : (size - 1) / kGrain; }

// A region handed out by bumping a pointer; a new chunk when it runs out.
struct Bump {
  unsigned char* at = nullptr;
  unsigned char* end = nullptr;
};

// What threads share: storage of ended threads, the chunk list, and the region that threads
// whose own lists are gone (during their exit) allocate from. Made once, never destroyed, so
// that a thread ending after the static destructors still finds it.
struct Shared {
  std::mutex lock;
  std::atomic<bool> hasReserve{false};
  // Per size class: the free lists of ended threads, each handed over whole.
  std::vector<FreeNode*> reserve[kClasses];
  std::vector<void*> chunks;      // every chunk (or region of chunks), for the life of the process
  std::vector<void*> freeChunks;  // released blocks, for the next block or chunk
  Bump late;
  std::size_t made = 0;  // bytes of chunks taken from the system so far
  Bump region;           // the large region new chunks are carved from (see chunkLocked)
};

Shared& shared() {
  static Shared* s = new Shared;
  return *s;
}

#ifdef ZPB_POOL_REGIONS
// Once a process holds this much, new chunks come from regions of kRegionBytes aligned to the
// system's large pages and marked for them: a page's records fill fresh memory by the hundred
// megabytes, and a large page faults in once where 512 small ones fault one by one (about a
// fifth of the time). Small processes stay on small pages, so that their resident memory does
// not grow by whole large pages.
constexpr std::size_t kRegionsAfter = std::size_t{32} << 20;
constexpr std::size_t kLargePage = std::size_t{2} << 20;
constexpr std::size_t kRegionBytes = 2 * kLargePage;
static_assert(kRegionBytes % kChunkBytes == 0, "regions hold whole chunks");

// A chunk carved from the current region, a new region when it is used up; null when the system
// has no aligned region to give (the caller falls back to a chunk of its own).
unsigned char* regionChunkLocked(Shared& s) {
  if (s.region.at == s.region.end) {
    if (s.chunks.size() == s.chunks.capacity()) s.chunks.reserve(2 * s.chunks.size() + 16);
    void* region = std::aligned_alloc(kLargePage, kRegionBytes);
    if (region == nullptr) return nullptr;
    madvise(region, kRegionBytes, MADV_HUGEPAGE);  // a hint: without it, small pages serve
    s.chunks.push_back(region);                    // room made: cannot throw
    s.region.at = static_cast<unsigned char*>(region);
    s.region.end = s.region.at + kRegionBytes;
  }
  unsigned char* chunk = s.region.at;
  s.region.at += kChunkBytes;
  return chunk;
}
#endif

// A released chunk, else a new one. Called with shared().lock held.
unsigned char* chunkLocked(Shared& s) {
  if (!s.freeChunks.empty()) {
    void* chunk = s.freeChunks.back();
    s.freeChunks.pop_back();
    return static_cast<unsigned char*>(chunk);
  }
#ifdef ZPB_POOL_REGIONS
  if (s.made >= kRegionsAfter) {
    if (unsigned char* chunk = regionChunkLocked(s)) return chunk;
  }
#endif
  if (s.chunks.size() == s.chunks.capacity()) s.chunks.reserve(2 * s.chunks.size() + 16);
  auto* chunk = static_cast<unsigned char*>(::operator new(kChunkBytes));
  s.chunks.push_back(chunk);  // room made: cannot throw
  s.made += kChunkBytes;
  return chunk;
}

// Called with shared().lock held.
unsigned char* carveLocked(Shared& s, Bump& bump, std::size_t bytes) {
  if (bump.at == nullptr || static_cast<std::size_t>(bump.end - bump.at) < bytes) {
    unsigned char* chunk = chunkLocked(s);
    bump.at = chunk;
    bump.end = chunk + kChunkBytes;
  }
  unsigned char* p = bump.at;
  bump.at += bytes;
  return p;
}

// On Windows the per-thread lists are not used: every thread takes the shared lists under the
// lock, as a thread whose lists are gone does elsewhere. With MinGW's emulated thread-local
// storage a thread's storage can be freed before the destructors of its thread_local objects
// run, so a Cache destroyed at thread exit wrote into freed memory and corrupted the heap.
#ifdef _WIN32
constexpr bool cacheGone = true;
#else
thread_local bool cacheGone = false;
#endif

struct Cache {
  FreeNode* heads[kClasses] = {};
  Bump bump;

  ~Cache() {
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    bool any = false;
    for (std::size_t c = 0; c < kClasses; ++c) {
      if (heads[c] == nullptr) continue;
      any = true;
      s.reserve[c].push_back(heads[c]);  // the whole list at once: no walk over its nodes
      heads[c] = nullptr;
    }
    if (any) s.hasReserve.store(true, std::memory_order_release);
#ifndef _WIN32
    cacheGone = true;
#endif
  }

  void* refill(std::size_t c) {
    Shared& s = shared();
    const std::size_t bytes = (c + 1) * kGrain;
    if (s.hasReserve.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> hold(s.lock);
      if (!s.reserve[c].empty()) {
        FreeNode* list = s.reserve[c].back();
        s.reserve[c].pop_back();
        heads[c] = list->next;
        return list;
      }
    }
    if (bump.at != nullptr && static_cast<std::size_t>(bump.end - bump.at) >= bytes) {
      void* p = bump.at;
      bump.at += bytes;
      return p;
    }
    std::lock_guard<std::mutex> hold(s.lock);
    return carveLocked(s, bump, bytes);
  }
};

thread_local Cache cache;

}  // namespace

void* LBPool::allocate(std::size_t size) {
  if (size > LBPool::kLargest) return ::operator new(size);
  const std::size_t c = classOf(size);
  if (cacheGone) {
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.reserve[c].empty()) {
      FreeNode*& list = s.reserve[c].back();
      FreeNode* node = list;
      list = node->next;
      if (list == nullptr) s.reserve[c].pop_back();
      return node;
    }
    return carveLocked(s, s.late, (c + 1) * kGrain);
  }
  Cache& own = cache;
  if (FreeNode* node = own.heads[c]) {
    own.heads[c] = node->next;
    return node;
  }
  return own.refill(c);
}

void* LBPool::allocateBlock() {
  Shared& s = shared();
  std::lock_guard<std::mutex> hold(s.lock);
  return chunkLocked(s);
}

void LBPool::releaseBlock(void* block) noexcept {
  if (block == nullptr) return;
  Shared& s = shared();
  std::lock_guard<std::mutex> hold(s.lock);
  try {
    s.freeChunks.push_back(block);
  } catch (...) {
    // No room to note it: the block stays in the chunk list, unused, as any chunk is kept.
  }
}

void LBPool::release(void* p, std::size_t size) noexcept {
  if (p == nullptr) return;
  if (size > LBPool::kLargest) {
    ::operator delete(p);
    return;
  }
  const std::size_t c = classOf(size);
  auto* node = static_cast<FreeNode*>(p);
  if (cacheGone) {
    Shared& s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.reserve[c].empty()) {
      node->next = s.reserve[c].back();
      s.reserve[c].back() = node;
    } else {
      node->next = nullptr;
      s.reserve[c].push_back(node);
    }
    s.hasReserve.store(true, std::memory_order_release);
    return;
  }
  Cache& own = cache;
  node->next = own.heads[c];
  own.heads[c] = node;
}

#endif
