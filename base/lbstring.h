// lbstring.h - LBString, the base library's growable byte string.
#ifndef ZPB_BASE_LBSTRING_H
#define ZPB_BASE_LBSTRING_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/lbobject.h"
#include "base/lbpool.h"
#include "module/zpb_export.h"

#if defined(__GNUC__) || defined(__clang__)
#define LB_PRINTF_FORMAT(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define LB_PRINTF_FORMAT(fmt_index, first_arg)
#endif

// LBString: any bytes except NUL, of any length (there is no fixed buffer). A null text
// argument is taken as the empty text everywhere. Positions and lengths are byte counts.
// An LBString is an LBObject, so tables and lists can hold one as an LBObject*.
//
// Shared texts: share() makes the string view a text it does not own (an interned text, which
// never changes and lives as long as the process) instead of copying it. A shared string reads
// like any other, its copies share the same text, and the first change (or str(), which needs
// a std::string) gives it a copy of its own. The reader's records carry their texts that way.
// Shared with its length (share(text, length)), the string and its copies answer view() and
// getLength() without reading the text.
//
// Lent texts: lend() makes the string view a text that a longer-lived holder keeps (the data
// model keeps its texts in blocks of its own). It reads like any other, but a copy of it takes
// a copy of the text of its own, so copies stay valid after the holder is gone.
//
// Layout: the object part (a vtable pointer) and 16 bytes. A text of up to 15 bytes that the
// string owns is kept inside those bytes, so copying a short text never allocates; a longer one
// is a std::string from the small-object pool; a shared or lent text is a pointer and, when
// known, its length. The last byte tells which: for a text kept inside it is 15 less the length
// (so a 15-byte text ends in a zero there).
//
// Storage: only a string that holdsStorage() frees anything when it dies. A holder of many
// strings that neither hold storage nor have observers (LBObject::hasObservers) may drop their
// memory without running their destructors.
class ZPB_API LBString : public LBObject {
 public:
  // A string made with new (a table's value, a clone) takes its storage from the pool.
  LB_POOLED_STORAGE

  LBString() { setInline(0); }
  LBString(const char* text);  // NOLINT: implicit on purpose, texts convert freely
  LBString(const LBString& other) : LBObject(other) { copyFrom(other); }
  LBString(LBString&& other) noexcept : LBObject(other) {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.setInline(0);
  }
  LBString& operator=(const char* text);
  LBString& operator=(const LBString& other);
  LBString& operator=(LBString&& other) noexcept;
  ~LBString() override {
    if (tag() == kOwn) drop(own());
  }

  // The text, zero-terminated; valid until the string next changes, moves or dies (a lent
  // text: or its holder goes).
  operator const char*() const { return c_str(); }  // NOLINT: implicit on purpose
  const char* c_str() const {
    const unsigned char t = tag();
    return t <= kInline ? raw_ : t == kOwn ? own()->c_str() : pointer();
  }
  // The text as a std::string; a string that does not keep a std::string of its own makes one
  // first, so unlike the other reads this one changes the object (not to be called on one
  // string from two threads).
  const std::string& str() const;
  std::string_view view() const {
    const unsigned char t = tag();
    if (t <= kInline) return std::string_view(raw_, kInline - t);
    if (t == kOwn) return std::string_view(*own());
    if (t != kShared) return std::string_view(pointer(), lentLength());  // lent, or its length
    return std::string_view(pointer());
  }
  int getLength() const { return static_cast<int>(view().size()); }

  // Views the zero-terminated text without copying it: text must stay unchanged and alive
  // while this string or a copy of it may read it. A null text makes the string empty. See
  // "Shared texts" above.
  void share(const char* text) {
    release();
    if (text == nullptr) {
      setInline(0);
    } else {
      setPointer(text);
      raw_[kTag] = static_cast<char>(kShared);
    }
  }
  // The same for a text whose length the caller knows: text[length] is zero and no byte before
  // it is. The string and its copies then know the length without reading the text.
  void share(const char* text, std::size_t length) {
    if (text == nullptr || length > kMostLent) {
      share(text);
      return;
    }
    release();
    setPointer(text);
    const uint32_t n = static_cast<uint32_t>(length);
    std::memcpy(raw_ + sizeof(const char*), &n, sizeof n);
    raw_[kTag] = static_cast<char>(kSharedLength);
  }
  // Views text (length bytes, a zero after them) without copying it: text must stay unchanged
  // and alive while this string may read it; copies take their own. See "Lent texts" above.
  void lend(const char* text, std::size_t length) {
    release();
    if (length > kMostLent) {
      assign(text, length);
      return;
    }
    setPointer(text);
    const uint32_t n = static_cast<uint32_t>(length);
    std::memcpy(raw_ + sizeof(const char*), &n, sizeof n);
    raw_[kTag] = static_cast<char>(kLent);
  }

  // The n bytes at text (no zero among them; they may lie in this string's own text) become the
  // string's own text: kept inside when at most kMostInline, otherwise a copy from the pool.
  void assign(const char* text, std::size_t n);
  // The longest text a string keeps inside itself.
  static constexpr std::size_t kMostInline = 15;

  // True when the string holds storage of its own, which its destructor frees (see "Storage"
  // above); false for a text kept inside it, a shared and a lent text.
  bool holdsStorage() const { return tag() == kOwn; }

  // Makes the string empty.
  void empty() {
    release();
    setInline(0);
  }
  // True when the string has no characters. flag: reserved, ignored.
  bool isEmpty(bool flag = false) const {
    (void)flag;
    return *c_str() == '\0';
  }
  // Replaces the content with fmt formatted by printf rules, whatever the length. A null fmt
  // makes the string empty. Returns *this.
  LBString& format(const char* fmt, ...) LB_PRINTF_FORMAT(2, 3);
  // Compares like strcmp (bytes as unsigned) after lower-casing ASCII letters on both sides:
  // negative, 0 (equal ignoring ASCII case) or positive. flag: reserved, ignored.
  int compareNoCase(const char* text, bool flag = false) const;
  // Removes quote at both ends when the text is at least 2 long and starts and ends with it;
  // otherwise (a lone quote, a quote at one end only) leaves the text unchanged. Returns *this.
  LBString& stripQuotes(char quote);
  // Puts the first (left) or last (right) n characters into target and returns target. n is
  // clamped to [0, length]. target may be *this.
  LBString& left(int n, LBString& target) const;
  LBString& right(int n, LBString& target) const;
  // 0-based index of the last occurrence of c, or -1 when absent.
  int reverseFind(char c) const;
  // 0-based index of the start of the last occurrence of text, or -1 when absent or when text
  // is empty. ignoreCase compares ASCII letters ignoring case.
  int reverseFind(const char* text, bool ignoreCase = false) const;

  bool operator==(const LBString& other) const { return view() == other.view(); }
  bool operator==(const char* text) const;
  bool operator!=(const LBString& other) const { return !(*this == other); }
  bool operator!=(const char* text) const { return !(*this == text); }

  // "LBString"; isKindOf accepts "LBString", then asks LBObject.
  LBString* getClassName() const override;
  bool isKindOf(const char* name) const override;
  // Equal texts when other is an LBString; otherwise false.
  bool isEqual(const LBObject* other) const override;
  // A new copy, owned by the caller.
  LBObject* clone() const override;
  // A copy of the text itself.
  LBString toString() const override;

 private:
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kTag = kSize - 1;
  // The longest text kept inside; tags 0 to kInline are such texts.
  static constexpr unsigned char kInline = kSize - 1;
  static_assert(kInline == kMostInline, "the text kept inside fills the bytes but the tag");
  static constexpr unsigned char kShared = 0x80;
  static constexpr unsigned char kOwn = 0x81;
  static constexpr unsigned char kLent = 0x82;
  static constexpr unsigned char kSharedLength = 0x83;  // shared, its length beside the pointer
  static constexpr std::size_t kMostLent = 0xffffffffu;

  unsigned char tag() const { return static_cast<unsigned char>(raw_[kTag]); }
  void setInline(std::size_t length) {
    raw_[length] = '\0';
    raw_[kTag] = static_cast<char>(kInline - length);
  }
  const char* pointer() const {
    const char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  void setPointer(const void* p) { std::memcpy(raw_, &p, sizeof p); }
  std::string* own() const {
    std::string* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  uint32_t lentLength() const {
    uint32_t n;
    std::memcpy(&n, raw_ + sizeof(const char*), sizeof n);
    return n;
  }
  // Frees a std::string of its own; the string's bytes are then to be set anew.
  void release() noexcept {
    if (tag() == kOwn) drop(own());
  }
  // Copies other's text into this string, which holds nothing: a shared text stays shared.
  void copyFrom(const LBString& other) {
    const unsigned char t = other.tag();
    if (t <= kInline || t == kShared || t == kSharedLength) {
      std::memcpy(raw_, other.raw_, sizeof raw_);
    } else {
      setInline(0);
      assign(other.view());
    }
  }
  void assign(std::string_view text) { assign(text.data(), text.size()); }
  // A new own copy from the pool, and its end.
  static std::string* copyOf(std::string_view text);
  static void drop(std::string* own) noexcept;

  // See "Layout" above. Mutable: str() may turn the text into a std::string of its own.
  mutable char raw_[kSize];
};

// Text on the left: compare texts, never pointers.
inline bool operator==(const char* text, const LBString& s) { return s == text; }
inline bool operator!=(const char* text, const LBString& s) { return !(s == text); }

#endif  // ZPB_BASE_LBSTRING_H
