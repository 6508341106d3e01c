// lbpool_test.cpp - the small-object pool: storage reuse, sizes, threads.
#include "base/lbpool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// Blocks: aligned, writable in full and distinct while held, from any thread; a released block
// comes back for the next request (outside the checkers' builds) and is never handed out
// twice.
TEST(LBPool, BlocksAreReusedAndNeverShared) {
  std::vector<void*> held;
  std::thread other([&] {
    for (int i = 0; i < 3; ++i) held.push_back(LBPool::allocateBlock());
  });
  other.join();
  for (int i = 0; i < 3; ++i) held.push_back(LBPool::allocateBlock());
  std::set<void*> distinct(held.begin(), held.end());
  EXPECT_EQ(distinct.size(), held.size());
  for (void* block : held) {
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    std::memset(block, 0x5A, LBPool::kBlockBytes);
  }
  // Small objects carved meanwhile never land inside a held block.
  std::vector<void*> small;
  for (int i = 0; i < 3000; ++i) small.push_back(LBPool::allocate(40));
  for (void* p : small) {
    for (void* block : held) {
      const auto at = reinterpret_cast<std::uintptr_t>(p);
      const auto start = reinterpret_cast<std::uintptr_t>(block);
      EXPECT_FALSE(at >= start && at < start + LBPool::kBlockBytes);
    }
  }
  for (void* p : small) LBPool::release(p, 40);
  void* last = held.back();
  held.pop_back();
  LBPool::releaseBlock(last);
  void* again = LBPool::allocateBlock();
#if !defined(ZPB_ASAN_POISON) && !defined(ZPB_VALGRIND_POOLS)
  EXPECT_EQ(again, last);
#endif
  EXPECT_EQ(std::count(held.begin(), held.end(), again), 0);  // not one still held
  LBPool::releaseBlock(again);
  for (void* block : held) LBPool::releaseBlock(block);
  LBPool::releaseBlock(nullptr);  // ignored
}

// Many blocks at once (past the size where chunks come from large regions): every block lies
// apart from every other, is writable in full, and all of them come back for the next requests.
TEST(LBPool, ManyBlocksLieApartAndComeBack) {
  constexpr size_t kCount = 48 * 16;  // 48 MiB of 64 KiB blocks
  std::vector<void*> held;
  for (size_t i = 0; i < kCount; ++i) {
    void* block = LBPool::allocateBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    std::memset(block, static_cast<int>(i & 0xFF), LBPool::kBlockBytes);
    held.push_back(block);
  }
  std::vector<std::uintptr_t> starts;
  for (void* block : held) starts.push_back(reinterpret_cast<std::uintptr_t>(block));
  std::sort(starts.begin(), starts.end());
  for (size_t i = 1; i < starts.size(); ++i)
    ASSERT_GE(starts[i] - starts[i - 1], std::size_t{LBPool::kBlockBytes}) << "blocks overlap";
  for (size_t i = 0; i < kCount; ++i) {  // no block was written over by another
    const auto* bytes = static_cast<const unsigned char*>(held[i]);
    ASSERT_EQ(bytes[0], i & 0xFF);
    ASSERT_EQ(bytes[LBPool::kBlockBytes - 1], i & 0xFF);
  }
  for (void* block : held) LBPool::releaseBlock(block);
  std::vector<void*> again;
  for (size_t i = 0; i < kCount; ++i) again.push_back(LBPool::allocateBlock());
#if !defined(ZPB_ASAN_POISON) && !defined(ZPB_VALGRIND_POOLS)
  EXPECT_EQ(std::set<void*>(again.begin(), again.end()), std::set<void*>(held.begin(), held.end()));
#endif
  for (void* block : again) LBPool::releaseBlock(block);
}

}  // namespace
