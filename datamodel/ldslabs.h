// ldslabs.h - LDSlabs, a data model's objects of one kind, made in place in a few large blocks.
#ifndef ZPB_DATAMODEL_LDSLABS_H
#define ZPB_DATAMODEL_LDSLABS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "base/lbobject.h"

#ifdef ZPB_ASAN_POISON
#include <sanitizer/asan_interface.h>
// The room of a block not yet given to an object is poisoned, so a use past the last object
// made is caught.
#define LDSLABS_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define LDSLABS_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define LDSLABS_POISON(p, n) ((void)(p), (void)(n))
#define LDSLABS_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// LDSlabs<T>: makes objects of type T in blocks that hold many of them, never moves them, and
// destroys them in the order made when it is destroyed. A page holds hundreds of thousands of
// objects: one allocation per block instead of one per object.
//
// find() tells whether an address is one of its objects, as T* or as LBObject*, without
// dereferencing it: the address is compared with the blocks' bounds (a binary search over a
// few dozen blocks) and must fall on the start of an object made so far.
//
// Not copyable. The blocks double in size from 16 objects up to 4096.
template <typename T>
class LDSlabs {
 public:
  LDSlabs() = default;
  LDSlabs(const LDSlabs&) = delete;
  LDSlabs& operator=(const LDSlabs&) = delete;
  ~LDSlabs() {
    for (Block& block : blocks_) {
      for (size_t i = 0; i < block.used; i++) block.at(i)->~T();
      LDSLABS_UNPOISON(block.storage.get(), block.size * sizeof(T));
    }
    // The blocks free their storage.
  }

  // A new object, T(args...), owned by the slabs.
  template <typename... Args>
  T* make(Args&&... args) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().size) addBlock();
    Block& block = blocks_.back();
    LDSLABS_UNPOISON(block.at(block.used), sizeof(T));
    T* object = ::new (static_cast<void*>(block.at(block.used))) T(std::forward<Args>(args)...);
    block.used++;
    if (count_++ == 0)
      baseOffset_ = static_cast<uintptr_t>(
          reinterpret_cast<const unsigned char*>(static_cast<const LBObject*>(object)) -
          reinterpret_cast<const unsigned char*>(object));
    return object;
  }

  // The object at address (as T* or as LBObject*), or null.
  T* find(const void* address) const {
    if (address == nullptr || blocks_.empty()) return nullptr;
    if (T* object = at(reinterpret_cast<uintptr_t>(address))) return object;
    // As LBObject*: the object's start is the base's address less the base's offset.
    if (baseOffset_ == 0) return nullptr;
    T* object = at(reinterpret_cast<uintptr_t>(address) - baseOffset_);
    return object != nullptr &&
                   static_cast<const void*>(static_cast<const LBObject*>(object)) == address
               ? object
               : nullptr;
  }

  size_t size() const { return count_; }

  // Calls f(T*) for every object, in the order made.
  template <typename F>
  void forEach(F f) const {
    for (const Block& block : blocks_)
      for (size_t i = 0; i < block.used; i++) f(block.at(i));
  }

 private:
  static constexpr size_t kFirst = 16;
  static constexpr size_t kLargest = 4096;

  struct Block {
    std::unique_ptr<unsigned char[]> storage;  // size objects of T
    size_t size = 0;
    size_t used = 0;
    T* at(size_t i) const { return reinterpret_cast<T*>(storage.get() + i * sizeof(T)); }
    uintptr_t begin() const { return reinterpret_cast<uintptr_t>(storage.get()); }
  };

  // The object that starts at address, or null.
  T* at(uintptr_t address) const {
    // The last block that starts at or before address.
    auto after =
        std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                         [this](uintptr_t a, size_t block) { return a < blocks_[block].begin(); });
    if (after == byAddress_.begin()) return nullptr;
    const Block& block = blocks_[*(after - 1)];
    const uintptr_t from = address - block.begin();
    if (from % sizeof(T) != 0 || from / sizeof(T) >= block.used) return nullptr;
    return block.at(from / sizeof(T));
  }

  void addBlock() {
    const size_t size = blocks_.empty() ? kFirst : std::min(2 * blocks_.back().size, kLargest);
    Block block;
    // operator new[] of unsigned char is aligned for any object of fundamental alignment.
    static_assert(alignof(T) <= alignof(std::max_align_t), "T needs a stricter alignment");
    block.storage.reset(new unsigned char[size * sizeof(T)]);
    block.size = size;
    LDSLABS_POISON(block.storage.get(), size * sizeof(T));
    blocks_.push_back(std::move(block));
    const size_t index = blocks_.size() - 1;
    auto place = std::upper_bound(byAddress_.begin(), byAddress_.end(), blocks_[index].begin(),
                                  [this](uintptr_t a, size_t b) { return a < blocks_[b].begin(); });
    byAddress_.insert(place, index);
  }

  std::vector<Block> blocks_;      // in the order made
  std::vector<size_t> byAddress_;  // block indexes, by their storage's address
  size_t count_ = 0;
  uintptr_t baseOffset_ = 0;  // where the LBObject base sits inside a T (0: single inheritance)
};

#endif  // ZPB_DATAMODEL_LDSLABS_H
