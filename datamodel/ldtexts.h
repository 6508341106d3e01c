// ldtexts.h - LDArena and LDTextArena: the data model's own storage for its properties and texts.
#ifndef ZPB_DATAMODEL_LDTEXTS_H
#define ZPB_DATAMODEL_LDTEXTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/lbstring.h"

// LDArena: storage taken in large blocks and freed all at once when the arena dies; what is
// made in it must be destroyed by its owner beforehand. Not copyable.
class LDArena {
 public:
  LDArena() = default;
  LDArena(const LDArena&) = delete;
  LDArena& operator=(const LDArena&) = delete;

  // n bytes aligned for any object (of fundamental alignment) when aligned, otherwise not.
  void* take(std::size_t n, bool aligned) {
    if (aligned) {
      const std::size_t skip = reinterpret_cast<std::uintptr_t>(free_) % kAlign;
      const std::size_t pad = skip != 0 ? kAlign - skip : 0;
      if (pad + n <= left_) {
        free_ += pad;
        left_ -= pad;
      } else {
        left_ = 0;
      }
    }
    if (n > left_) {
      if (n > kBlock / 4) {
        // A large piece gets a block of its own, so the current block keeps its room.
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

 private:
  static constexpr std::size_t kBlock = std::size_t(1) << 16;
  static constexpr std::size_t kAlign = alignof(std::max_align_t);

  std::vector<std::unique_ptr<char[]>> blocks_;  // new char[] is aligned for any such object
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

// LDTextArena: the model copies every text it is given (names, values, keys, comments). A short
// text goes inside the string that holds it; a longer one is copied here, back to back in large
// blocks, and the string is lent it (LBString::lend): it reads the arena's copy while the model
// lives, and a copy of it taken by a host is a copy of its own, valid after the model is gone.
//
// Not copyable; texts are never freed before the arena.
class LDTextArena {
 public:
  // Makes target hold a copy of text (null: the empty text).
  void keep(LBString& target, const char* text) {
    if (text == nullptr) {
      target.empty();
      return;
    }
    keep(target, std::string_view(text));
  }
  // The same for a text whose length the caller knows (no zero byte among its bytes).
  void keep(LBString& target, std::string_view text) {
    const std::size_t n = text.size();
    if (n <= LBString::kMostInline) {
      target.assign(text.data(), n);
      return;
    }
    char* at = static_cast<char*>(blocks_.take(n + 1, false));
    std::memcpy(at, text.data(), n);
    at[n] = '\0';
    target.lend(at, n);
  }

 private:
  LDArena blocks_;
};

#endif  // ZPB_DATAMODEL_LDTEXTS_H
