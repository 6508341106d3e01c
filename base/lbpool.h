// lbpool.h - fixed-size storage for small objects that are made and deleted by the million.
//
// The record classes (and any class that wants it) route their operator new and delete here:
//
//   static void* operator new(std::size_t n) { return LBPool::allocate(n); }
//   static void operator delete(void* p, std::size_t n) noexcept { LBPool::release(p, n); }
//
// Sizes up to LBPool::kLargest bytes come from free lists of 8-byte size classes carved from
// 64 KiB chunks; larger sizes go to the global operator new. Release must be given the size
// the object was allocated with (the sized delete of a class with a virtual destructor is).
//
// Threads: every thread has its own free lists, so neither call takes a lock in the common
// case. Storage released on another thread than the one that allocated it joins the
// releasing thread's lists. When a thread ends, its free storage goes to a shared reserve that
// every thread draws on before it asks the system for a new chunk. Chunks are kept for the
// life of the process (reachable, so leak checkers do not count them) and reused. On Linux, once
// a process holds 32 MiB of chunks, new ones are carved from 4 MiB regions marked for the
// system's large pages, which fault in far faster than small ones.
//
// Under AddressSanitizer (ZPB_ASAN_POISON) and the valgrind build (ZPB_VALGRIND_POOLS) every
// request goes to the global operator new and delete, so that each object stays visible to
// the checker: a leaked or doubly deleted record is reported as before.
#ifndef ZPB_BASE_LBPOOL_H
#define ZPB_BASE_LBPOOL_H

#include <cstddef>

#include "module/zpb_export.h"

class ZPB_API LBPool {
 public:
  // The largest size served from the pool's own lists.
  static constexpr std::size_t kLargest = 256;

  // size bytes aligned to 8 (to alignof(std::max_align_t) above kLargest): enough for the
  // classes that use the pool, none of which needs more than 8; throws
  // std::bad_alloc like operator new when no memory is left.
  static void* allocate(std::size_t size);
  // Gives back storage from allocate(size); null is ignored.
  static void release(void* p, std::size_t size) noexcept;

  // Whole blocks for storage that lays out many objects itself (aligned to
  // alignof(std::max_align_t)). A released block is kept, like the chunks, and serves the
  // next block or the size classes; under the checkers each block is its own allocation.
  static constexpr std::size_t kBlockBytes = 64 * 1024;
  static void* allocateBlock();
  // Gives back a block from allocateBlock(); null is ignored.
  static void releaseBlock(void* block) noexcept;

  LBPool() = delete;
};

// The members that route a class's new and delete to the pool (with placement new kept, which
// a class operator new would otherwise hide). Put it in the public part of the class.
#define LB_POOLED_STORAGE                                                                       \
  static void* operator new(std::size_t size) { return LBPool::allocate(size); }                \
  static void operator delete(void* p, std::size_t size) noexcept { LBPool::release(p, size); } \
  static void* operator new(std::size_t, void* where) noexcept { return where; }                \
  static void operator delete(void*, void*) noexcept {}

#endif  // ZPB_BASE_LBPOOL_H
