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

  // A new value-initialised record behind the others.
  T* add() {
    if (size_ == blocks_.size() * kPerBlock) {
      if (blocks_.size() == blocks_.capacity()) blocks_.reserve(2 * blocks_.size() + 8);
      blocks_.push_back(static_cast<T*>(LBPool::allocateBlock()));  // room made: cannot throw
    }
    T* r = new (blocks_.back() + size_ % kPerBlock) T();
    ++size_;
    return r;
  }

  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) const { return blocks_[i / kPerBlock][i % kPerBlock]; }

  // Destroys every record, in the order they were made, and gives the blocks back.
  void clear() {
    for (std::size_t i = 0; i < size_; ++i) (*this)[i].T::~T();
    for (T* block : blocks_) LBPool::releaseBlock(block);
    blocks_.clear();
    size_ = 0;
  }

 private:
  std::vector<T*> blocks_;
  std::size_t size_ = 0;
};

#endif  // ZPB_SCHEMATIC_LAZOLVANESCHSTORE_H
