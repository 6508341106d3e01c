// ldrange.h - LDRange, a read-only view of a list of owned objects.
#ifndef ZPB_DATAMODEL_LDRANGE_H
#define ZPB_DATAMODEL_LDRANGE_H

#include <cstddef>
#include <iterator>
#include <vector>

// LDRange<T>: walks a list of objects (a std::vector<T*> whose objects someone else owns) as
// const T* in order, without exposing ownership. A range is valid while the object that handed it
// out lives; an object added to the list afterwards is seen by later walks (but invalidates
// iterators, like the vector).
//
//   for (const LDInstance* instance : page->instances()) ...
//   for (int i = 0; i < range.size(); ++i) use(range.at(i));
template <typename T>
class LDRange {
 public:
  using Items = std::vector<T*>;

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = const T*;
    using difference_type = std::ptrdiff_t;
    using pointer = const T* const*;
    using reference = const T*;

    explicit Iterator(typename Items::const_iterator at) : at_(at) {}
    const T* operator*() const { return *at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    typename Items::const_iterator at_;
  };

  explicit LDRange(const Items& items) : items_(&items) {}

  Iterator begin() const { return Iterator(items_->begin()); }
  Iterator end() const { return Iterator(items_->end()); }
  int size() const { return static_cast<int>(items_->size()); }
  bool empty() const { return items_->empty(); }
  // The object at index (0-based), or null when index is out of range.
  const T* at(int index) const {
    return index >= 0 && index < size() ? (*items_)[static_cast<std::size_t>(index)] : nullptr;
  }

 private:
  const Items* items_;
};

#endif  // ZPB_DATAMODEL_LDRANGE_H
