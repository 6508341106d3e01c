// lbstring.h - LBString, the base library's growable byte string.
#ifndef ZPB_BASE_LBSTRING_H
#define ZPB_BASE_LBSTRING_H

#include <cstddef>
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
//
// Layout: the object part and two pointers, the shared text and the string's own copy (a
// std::string from the small-object pool, made on the first change), so that a string that
// only shares a text, or is empty, holds no storage of its own.
class ZPB_API LBString : public LBObject {
 public:
  // A string made with new (a table's value, a clone) takes its storage from the pool.
  LB_POOLED_STORAGE

  LBString() = default;
  LBString(const char* text);  // NOLINT: implicit on purpose, texts convert freely
  LBString(const LBString& other) : LBObject(other), shared_(other.shared_) {
    if (other.own_ != nullptr) own_ = copyOf(*other.own_);
  }
  LBString(LBString&& other) noexcept : LBObject(other), shared_(other.shared_), own_(other.own_) {
    other.shared_ = nullptr;
    other.own_ = nullptr;
  }
  LBString& operator=(const char* text);
  LBString& operator=(const LBString& other);
  LBString& operator=(LBString&& other) noexcept;
  ~LBString() override {
    if (own_ != nullptr) drop(own_);
  }

  // The text, zero-terminated; valid until the string next changes or dies.
  operator const char*() const { return c_str(); }  // NOLINT: implicit on purpose
  const char* c_str() const {
    return shared_ != nullptr ? shared_ : own_ != nullptr ? own_->c_str() : "";
  }
  // The text as a std::string; a shared string makes its own copy first, so unlike the other
  // reads this one changes the object (not to be called on one string from two threads).
  const std::string& str() const;
  std::string_view view() const {
    return shared_ != nullptr ? std::string_view(shared_)
           : own_ != nullptr  ? std::string_view(*own_)
                              : std::string_view();
  }
  int getLength() const { return static_cast<int>(view().size()); }

  // Views the zero-terminated text without copying it: text must stay unchanged and alive
  // while this string or a copy of it may read it. A null text makes the string empty. See
  // "Shared texts" above.
  void share(const char* text) {
    if (own_ != nullptr) {
      drop(own_);
      own_ = nullptr;
    }
    shared_ = text;  // null: the empty text
  }

  // Makes the string empty.
  void empty();
  // True when the string has no characters. flag: reserved, ignored.
  bool isEmpty(bool flag = false) const {
    (void)flag;
    return shared_ != nullptr ? *shared_ == '\0' : own_ == nullptr || own_->empty();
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
  // The string's own std::string, for a new text to be put in (made empty when there is none).
  // A shared text is dropped: the caller must have read what it needs of it.
  std::string& storage();
  // A new own copy from the pool, and its end.
  static std::string* copyOf(std::string_view text);
  static void drop(std::string* own) noexcept;

  // At most one is set: the shared text (not owned), or the string's own copy. Neither: the
  // empty text.
  mutable const char* shared_ = nullptr;
  mutable std::string* own_ = nullptr;
};

// Text on the left: compare texts, never pointers.
inline bool operator==(const char* text, const LBString& s) { return s == text; }
inline bool operator!=(const char* text, const LBString& s) { return !(s == text); }

#endif  // ZPB_BASE_LBSTRING_H
