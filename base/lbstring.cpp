// lbstring.cpp - LBString text operations.
#include "base/lbstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Bytes format() tries on the stack before it sizes the text exactly: enough for the keys,
// names and messages the library formats.
constexpr std::size_t kFormatStackBuffer = 256;

unsigned char lowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

std::string lowered(const char* text, std::size_t n) {
  std::string out(text, n);
  for (char& c : out) c = static_cast<char>(lowerAscii(static_cast<unsigned char>(c)));
  return out;
}

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

int clampCount(int n, int length) { return std::min(std::max(n, 0), length); }

}  // namespace

std::string* LBString::copyOf(std::string_view text) {
  void* at = LBPool::allocate(sizeof(std::string));
  try {
    return new (at) std::string(text);
  } catch (...) {
    LBPool::release(at, sizeof(std::string));
    throw;
  }
}

void LBString::drop(std::string* own) noexcept {
  own->~basic_string();
  LBPool::release(own, sizeof(std::string));
}

void LBString::assign(const char* text, std::size_t n) {
  if (n <= kInline) {
    // Through a copy: text may lie in this string's own text.
    char small[kSize];
    std::memcpy(small, text, n);
    release();
    std::memcpy(raw_, small, n);
    setInline(n);
  } else if (tag() == kOwn) {
    own()->assign(text, n);  // std::string copes with its own text
  } else {
    // A shared or lent text is not freed by the change; a text kept inside is copied out
    // before the bytes are reused.
    std::string* made = copyOf(std::string_view(text, n));
    setPointer(made);
    raw_[kTag] = static_cast<char>(kOwn);
  }
}

const std::string& LBString::str() const {
  if (tag() != kOwn) {
    // A std::string of its own; a shared or lent text is left alone.
    std::string* made = copyOf(view());
    std::memcpy(raw_, &made, sizeof made);
    raw_[kTag] = static_cast<char>(kOwn);
  }
  return *own();
}

LBString::LBString(const char* text) {
  setInline(0);
  if (text != nullptr) assign(text, std::strlen(text));
}

LBString& LBString::operator=(const char* text) {
  // text may point into this string's own text (assign copes) or its shared or lent text
  // (which the change does not free).
  const char* t = orEmpty(text);
  assign(t, std::strlen(t));
  return *this;
}

LBString& LBString::operator=(const LBString& other) {
  if (this == &other) return *this;
  const unsigned char t = other.tag();
  if (t <= kInline || t == kShared || t == kSharedLength) {
    release();
    std::memcpy(raw_, other.raw_, sizeof raw_);
  } else {
    assign(other.view());
  }
  return *this;
}

LBString& LBString::operator=(LBString&& other) noexcept {
  if (this == &other) return *this;
  release();
  std::memcpy(raw_, other.raw_, sizeof raw_);
  other.setInline(0);
  return *this;
}

LBString& LBString::format(const char* fmt, ...) {
  if (fmt == nullptr) {
    empty();
    return *this;
  }
  // Most texts fit a small buffer on the stack, so one vsnprintf call does; a longer text is
  // formatted again into storage of its exact size. Either way the text is formatted apart
  // from the string, so an argument may be this string's own text.
  char small[kFormatStackBuffer];
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (needed <= 0) {
    empty();
  } else if (static_cast<std::size_t>(needed) < sizeof small) {
    // An argument that was the shared or own text has been read already.
    assign(small, static_cast<std::size_t>(needed));
  } else {
    std::string out(static_cast<std::size_t>(needed) + 1, '\0');  // room for vsnprintf's zero
    std::vsnprintf(&out[0], out.size(), fmt, again);
    out.resize(static_cast<std::size_t>(needed));
    if (tag() == kOwn) {
      own()->swap(out);
    } else {
      std::string* made = copyOf(std::string_view());
      made->swap(out);
      setPointer(made);
      raw_[kTag] = static_cast<char>(kOwn);
    }
  }
  va_end(again);
  return *this;
}

int LBString::compareNoCase(const char* text, bool) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(c_str());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(orEmpty(text));
  for (;; ++a, ++b) {
    const int d = lowerAscii(*a) - lowerAscii(*b);
    if (d != 0 || *a == 0) return d;
  }
}

LBString& LBString::stripQuotes(char quote) {
  const std::string_view v = view();
  if (v.size() >= 2 && v.front() == quote && v.back() == quote) assign(v.substr(1, v.size() - 2));
  return *this;
}

LBString& LBString::left(int n, LBString& target) const {
  // assign copes with a text inside target itself.
  target.assign(view().substr(0, static_cast<std::size_t>(clampCount(n, getLength()))));
  return target;
}

LBString& LBString::right(int n, LBString& target) const {
  const std::string_view v = view();
  const std::size_t count = static_cast<std::size_t>(clampCount(n, getLength()));
  target.assign(v.substr(v.size() - count));
  return target;
}

int LBString::reverseFind(char c) const {
  const std::size_t at = view().rfind(c);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int LBString::reverseFind(const char* text, bool ignoreCase) const {
  if (text == nullptr || *text == '\0') return -1;
  const std::size_t n = std::strlen(text);
  const std::string_view v = view();
  const std::size_t at = ignoreCase ? lowered(v.data(), v.size()).rfind(lowered(text, n))
                                    : v.rfind(std::string_view(text, n));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

bool LBString::operator==(const char* text) const { return view() == orEmpty(text); }

LBString* LBString::getClassName() const {
  static LBClassName name("LBString");
  return name.get();
}

bool LBString::isKindOf(const char* name) const {
  return lbNameIs(name, "LBString") || LBObject::isKindOf(name);
}

bool LBString::isEqual(const LBObject* other) const {
  const LBString* s = dynamic_cast<const LBString*>(other);
  return s != nullptr && s->view() == view();
}

LBObject* LBString::clone() const { return new LBString(*this); }

LBString LBString::toString() const { return *this; }
