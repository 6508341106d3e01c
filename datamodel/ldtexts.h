// ldtexts.h - LDTextArena, the data model's own copies of the texts it is given.
#ifndef ZPB_DATAMODEL_LDTEXTS_H
#define ZPB_DATAMODEL_LDTEXTS_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "base/lbstring.h"

// LDTextArena: the model copies every text it is given (names, values, keys, comments). A short
// text goes inside the string that holds it; a longer one is copied here, back to back in large
// blocks, and the string is lent it (LBString::lend): it reads the arena's copy while the model
// lives, and a copy of it taken by a host is a copy of its own, valid after the model is gone.
//
// Not copyable; texts are never freed before the arena.
class LDTextArena {
 public:
  LDTextArena() = default;
  LDTextArena(const LDTextArena&) = delete;
  LDTextArena& operator=(const LDTextArena&) = delete;

  // Makes target hold a copy of text (null: the empty text).
  void keep(LBString& target, const char* text) {
    if (text == nullptr) {
      target.empty();
      return;
    }
    const std::size_t n = std::strlen(text);
    if (n <= LBString::kMostInline) {
      target.assign(text, n);
      return;
    }
    char* at = take(n + 1);
    std::memcpy(at, text, n + 1);
    target.lend(at, n);
  }

 private:
  static constexpr std::size_t kBlock = std::size_t(1) << 16;

  char* take(std::size_t n) {
    if (n > left_) {
      if (n > kBlock / 4) {
        // A long text gets a block of its own, so the current block keeps its room.
        blocks_.emplace_back(new char[n]);
        return blocks_.back().get();
      }
      blocks_.emplace_back(new char[kBlock]);
      free_ = blocks_.back().get();
      left_ = kBlock;
    }
    char* at = free_;
    free_ += n;
    left_ -= n;
    return at;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

#endif  // ZPB_DATAMODEL_LDTEXTS_H
