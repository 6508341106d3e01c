// lbpool_test.cpp - the small-object pool: storage reuse, sizes, threads.
#include "base/lbpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

// Every size up to the largest and beyond: aligned, writable in full, and distinct while held.
TEST(LBPool, EverySizeIsAlignedWritableAndDistinct) {
  std::vector<std::pair<void*, std::size_t>> held;
  std::set<std::uintptr_t> seen;
  for (std::size_t size = 0; size <= LBPool::kLargest + 40; size += 7) {
    for (int i = 0; i < 50; ++i) {
      void* p = LBPool::allocate(size);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u) << size;
      std::memset(p, 0xA5, size);
      EXPECT_TRUE(seen.insert(reinterpret_cast<std::uintptr_t>(p)).second) << size;
      held.emplace_back(p, size);
    }
  }
  for (auto& [p, size] : held) LBPool::release(p, size);
  LBPool::release(nullptr, 8);  // ignored
}

// Storage released on one thread is reused there, also when another thread allocated it, and
// a thread's free storage outlives the thread (the next thread draws on it).
TEST(LBPool, StorageMovesBetweenThreads) {
#if defined(ZPB_ASAN_POISON) || defined(ZPB_VALGRIND_POOLS)
  GTEST_SKIP() << "the checkers' builds hand every request to the global allocator";
#endif
  constexpr int kCount = 2000;
  std::vector<void*> made(kCount);
  std::thread maker([&] {
    for (void*& p : made) {
      p = LBPool::allocate(48);
      std::memset(p, 1, 48);
    }
  });
  maker.join();
  std::thread releaser([&] {
    for (void* p : made) LBPool::release(p, 48);
    // Released here, reused here: the same addresses come back.
    std::set<void*> before(made.begin(), made.end());
    for (int i = 0; i < kCount; ++i) {
      void* p = LBPool::allocate(48);
      EXPECT_EQ(before.count(p), 1u);
      LBPool::release(p, 48);
    }
  });
  releaser.join();
  // The releaser ended with its lists full; a new thread gets that storage before new chunks.
  std::set<void*> before(made.begin(), made.end());
  std::thread reuser([&] {
    void* p = LBPool::allocate(48);
    EXPECT_EQ(before.count(p), 1u);
    LBPool::release(p, 48);
  });
  reuser.join();
}

}  // namespace
