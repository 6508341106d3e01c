// lazolvaneschstore.h - LAZolvaneSchRecordStore: records kept side by side until the end.
//
// The parser keeps every component and property record of a page until it is destroyed. The
// store lays them out in blocks of the small-object pool (LBPool::allocateBlock) instead of
// one allocation each: a record never moves once made, so a pointer to it stays valid until
// the store is destroyed, and the records are destroyed in the order they were made.
//
// Not copyable; one thread at a time.
#ifndef ZPB_SCHEMATIC_LAZOLVANESCHSTORE_H
#define ZPB_SCHEMATIC_LAZOLVANESCHSTORE_H

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

#include "base/lbpool.h"

template <typename T>
class LAZolvaneSchRecordStore {
 public:
  static constexpr std::size_t kPerBlock = LBPool::kBlockBytes / sizeof(T);
  static_assert(kPerBlock >= 1, "a record larger than a block");

  LAZolvaneSchRecordStore() = default;
  LAZolvaneSchRecordStore(const LAZolvaneSchRecordStore&) = delete;
  LAZolvaneSchRecordStore& operator=(const LAZolvaneSchRecordStore&) = delete;
  ~LAZolvaneSchRecordStore() { clear(); }

  // A new record behind the others, made from args (none: default-constructed; the record
  // classes kept here give every field an initializer, so their constructors set each one,
  // without a clearing first).
  template <typename... Args>
  T* add(Args&&... args) {
    if (at_ == end_) newBlock();
    T* r = new (at_) T(std::forward<Args>(args)...);
    ++at_;
    ++size_;
    return r;
  }

  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }

  // Calls f(record, position) for every record from position `from` on, in the order made.
  template <typename F>
  void each(std::size_t from, F f) const {
    for (std::size_t b = from / kPerBlock; b < blocks_.size(); ++b) {
      const std::size_t first = b * kPerBlock;
      const std::size_t n = size_ - first < kPerBlock ? size_ - first : kPerBlock;
      T* block = blocks_[b];
      for (std::size_t i = from > first ? from - first : 0; i < n; ++i) f(block[i], first + i);
    }
  }

  // Destroys every record, in the order they were made, and gives the blocks back.
  void clear() {
    clear([](const T&) { return true; });
  }
  // The same, but a record for which mustDestroy(record) is false is dropped with its block
  // without its destructor: only for records whose destructors would free nothing and tell
  // nobody (a record that holds no storage and has no observers).
  template <typename MustDestroy>
  void clear(MustDestroy mustDestroy) {
    each(0, [&](T& r, std::size_t) {
      if (mustDestroy(static_cast<const T&>(r))) r.T::~T();
    });
    for (T* block : blocks_) LBPool::releaseBlock(block);
    blocks_.clear();
    size_ = 0;
    at_ = end_ = nullptr;
  }

 private:
  void newBlock() {
    if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 8);
    T* block = static_cast<T*>(LBPool::allocateBlock());
    blocks_.push_back(block);  // room made: cannot throw
    at_ = block;
    end_ = block + kPerBlock;
  }

  std::vector<T*> blocks_;
  std::size_t size_ = 0;
  T* at_ = nullptr;  // the next record's place in the last block, and that block's end
  T* end_ = nullptr;
};

#endif  // ZPB_SCHEMATIC_LAZOLVANESCHSTORE_H
