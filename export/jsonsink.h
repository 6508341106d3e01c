// jsonsink.h - JSON as a stream of events, and the streaming text writer the tool uses.
//
// Writers of JSON (page JSON, records, the check report) emit events to a JsonSink: begin and end
// of objects and arrays, keys and values. The text writer turns them into bytes as they come, and
// the Python binding turns the same events into dicts and lists, so both get the same data. Texts
// given to a sink are UTF-8; latin1() hands over page bytes to be read as ISO 8859-1 (or in the
// code page pageTextEncoding() names, export/textcodec.h).
#ifndef ZPB_EXPORT_JSONSINK_H
#define ZPB_EXPORT_JSONSINK_H

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/lbdigits.h"
#include "export/output.h"
#include "export/textcodec.h"

namespace zpb {

class JsonSink {
 public:
  virtual ~JsonSink() = default;
  virtual void beginObject() = 0;
  virtual void endObject() = 0;
  virtual void beginArray() = 0;
  virtual void endArray() = 0;
  // The next member's key (inside an object only).
  virtual void key(std::string_view utf8) = 0;
  virtual void string(std::string_view utf8) = 0;
  virtual void integer(long long value) = 0;
  virtual void number(double value) = 0;
  virtual void boolean(bool value) = 0;
  virtual void null() = 0;
  // Page bytes, each byte read as the character U+0000 to U+00FF.
  virtual void latin1(std::string_view bytes);

  // Shorthands: a key and its value. A sink may take each as one step; by default they are the
  // two events.
  virtual void member(std::string_view k, long long value) {
    key(k);
    integer(value);
  }
  virtual void memberString(std::string_view k, std::string_view utf8) {
    key(k);
    string(utf8);
  }
  virtual void memberLatin1(std::string_view k, std::string_view bytes) {
    key(k);
    latin1(bytes);
  }
  virtual void memberBool(std::string_view k, bool value) {
    key(k);
    boolean(value);
  }
};

namespace jsontext {

// Bytes that stand in a JSON string as they are: all but controls, '"' and '\\'; for page bytes
// read as ISO 8859-1 also not those above 0x7F, which take two bytes.
struct PlainBytes {
  bool plain[256];
  explicit constexpr PlainBytes(bool latin1) : plain() {
    for (int b = 0; b < 256; ++b)
      plain[b] = b >= 0x20 && b != '"' && b != '\\' && (b < 0x80 || !latin1);
  }
};
inline constexpr PlainBytes kPlainUtf8(false);
inline constexpr PlainBytes kPlainLatin1(true);

// Indentation is copied from here in runs of kIndentRun bytes, a fixed-size copy the compiler
// makes in place (the writer asks for that much room past the indentation).
inline constexpr std::size_t kIndentRun = 32;
inline constexpr char kSpaces[kIndentRun + 1] = "                                ";

inline char* indentTo(char* at, std::size_t indent) {
  for (;;) {
    std::memcpy(at, kSpaces, kIndentRun);
    if (indent <= kIndentRun) return at + indent;
    at += kIndentRun;
    indent -= kIndentRun;
  }
}

// A line end and indentation, one fixed-size copy for the usual depths (room for kIndentRun + 1
// bytes past them).
inline constexpr char kLineSpaces[kIndentRun + 2] = "\n                                ";

inline char* lineTo(char* at, std::size_t indent) {
  std::memcpy(at, kLineSpaces, kIndentRun + 1);
  if (indent <= kIndentRun) return at + 1 + indent;
  return indentTo(at + 1 + kIndentRun, indent - kIndentRun);
}

}  // namespace jsontext

// Writes the events as JSON text, laid out as nlohmann-json's dump(2) (pretty) or dump() (compact)
// lays out the same document: two spaces per level, "key": value, empty containers as {} and [],
// line ends within strings escaped, other control characters as \u00xx, non-ASCII as UTF-8.
// Bytes are collected in a buffer and handed to the output file whenever it is large, so memory
// stays small whatever the document's size; without an output file they stay in the buffer.
class JsonTextWriter final : public JsonSink {
 public:
  // Into out (not owned; must outlive the writer), flushed as it fills.
  JsonTextWriter(OutputFile& out, bool pretty);
  // Into the writer's own buffer: see text().
  explicit JsonTextWriter(bool pretty);
  ~JsonTextWriter() override;
  JsonTextWriter(const JsonTextWriter&) = delete;
  JsonTextWriter& operator=(const JsonTextWriter&) = delete;

  void beginObject() override;
  void endObject() override;
  void beginArray() override;
  void endArray() override;
  void key(std::string_view utf8) override;
  void string(std::string_view utf8) override;
  void integer(long long value) override;
  void number(double value) override;
  void boolean(bool value) override;
  void null() override;
  void latin1(std::string_view bytes) override;
  void member(std::string_view k, long long value) override;
  void memberString(std::string_view k, std::string_view utf8) override;
  void memberLatin1(std::string_view k, std::string_view bytes) override;
  void memberBool(std::string_view k, bool value) override;

  // The same with the key a string literal of plain characters (none that needs escaping): the
  // constant part of the member (the separator, the line end and indentation, the quoted key and
  // ": ") is copied in fixed-size pieces with one room check, the key's bytes unchecked. Callers
  // holding the writer itself take these for literal keys; a JsonSink takes the forms above.
  template <std::size_t N>
  void key(const char (&k)[N]) {
    used_ = static_cast<std::size_t>(startKey(k, 0) - &buffer_[0]);
    afterKey_ = true;
  }
  template <std::size_t N>
  void member(const char (&k)[N], long long value) {
    finishMember(writeInteger(startKey(k, 21), value));
  }
  template <std::size_t N>
  void memberString(const char (&k)[N], std::string_view utf8) {
    finishMember(quoteShort(startKey(k, 6 * utf8.size() + 2), utf8, false));
  }
  template <std::size_t N>
  void memberLatin1(const char (&k)[N], std::string_view bytes) {
    if (pageTextEncoding() != TextEncoding::Latin1) return memberString(k, decodePageText(bytes));
    finishMember(quoteShort(startKey(k, 6 * bytes.size() + 2), bytes, true));
  }
  // A text of two numbers and a separator between them, "x.y" (a pin's key), written in place.
  template <std::size_t N>
  void memberPair(const char (&k)[N], int x, char separator, int y) {
    char* at = startKey(k, 2 * 11 + 3);
    *at++ = '"';
    at = lbPutInt(at, x);
    *at++ = separator;
    at = lbPutInt(at, y);
    *at++ = '"';
    finishMember(at);
  }
  template <std::size_t N>
  void memberBool(const char (&k)[N], bool value) {
    finishMember(writeBool(startKey(k, 5), value));
  }

  // Bytes outside the document (a line end between JSON Lines); the next value starts afresh.
  void raw(std::string_view bytes);

  // Writing a part of known layout in place, for a writer that knows the depth it writes at:
  // at = reserve(n) gives room for n bytes, more(at, n) keeps what was written up to at and
  // gives room for n more, commit(at) keeps it and hands a full buffer to the output file. No
  // other call between them. An open container given elements this way is told so by
  // markStarted() before it is closed or given another.
  bool pretty() const { return pretty_; }
  char* reserve(std::size_t n) { return room(n); }
  char* more(char* at, std::size_t n) {
    used_ = static_cast<std::size_t>(at - &buffer_[0]);
    return room(n);
  }
  void commit(char* at) { finish(at); }
  void markStarted() { started_[depth_ - 1] = 1; }
  // Hands what the buffer holds to the output file (no-op without one).
  void flush();
  // What the buffer holds (everything, without an output file).
  std::string_view text() const { return std::string_view(buffer_.data(), used_); }
  void clear() { used_ = 0; }

  // Writes text between quotes at `at`, escaped as the writer escapes every text: room for 6
  // bytes per byte and two more. fromLatin1: each byte is the character U+0000 to U+00FF.
  // Returns the end.
  static char* quote(char* at, std::string_view text, bool fromLatin1);
  // quote() with short plain texts (the page's names and values) copied in place.
  static char* quoteShort(char* at, std::string_view text, bool fromLatin1) {
    if (text.size() > kShortText) return quote(at, text, fromLatin1);
    const bool* plain = fromLatin1 ? jsontext::kPlainLatin1.plain : jsontext::kPlainUtf8.plain;
    char* to = at;
    *to++ = '"';
    for (const char c : text) {
      if (!plain[static_cast<unsigned char>(c)]) return quote(at, text, fromLatin1);
      *to++ = c;
    }
    *to++ = '"';
    return to;
  }
  // Writes value as number() does at `at` (room for 40 bytes); returns the end. The page's
  // angles (whole numbers below 10^4 in size, not -0: to_chars writes them in plain digits)
  // take the short path.
  static char* writeNumber(char* at, double value) {
    if (value > -10000 && value < 10000 && value == static_cast<int>(value) &&
        (value != 0 || !std::signbit(value))) {
      at = lbPutInt(at, static_cast<int>(value));
      std::memcpy(at, ".0", 2);
      return at + 2;
    }
    return writeOtherNumber(at, value);
  }
  // Writes value in decimal at `at` (room for 20 bytes); returns the end. The page's values (words,
  // bytes and offsets below 10^8) are written in place, the others out of line.
  LB_ALWAYS_INLINE static char* writeInteger(char* at, long long value) {
    if (value >= INT_MIN && value < 100000) return lbPutInt(at, static_cast<int>(value));
    if (value >= 0 &&
        value < 100000000) {  // the page's byte offsets: the leading digits, then four
      const auto u = static_cast<unsigned>(value);
      at = lbPutInt(at, static_cast<int>(u / 10000));
      const unsigned low = u % 10000;
      std::memcpy(at, kLBDigitPairs + 2 * (low / 100), 2);
      std::memcpy(at + 2, kLBDigitPairs + 2 * (low % 100), 2);
      return at + 4;
    }
    return writeLongInteger(at, value);
  }

 private:
  // Starts a value that takes at most n bytes: the separator before it (after a key nothing, in
  // a container "," after its first element and, when pretty, a line end and the indentation).
  // Returns where the value's bytes go, with room for n of them.
  char* startValue(std::size_t n);
  // A key and its separator, with room for n more bytes after it.
  char* startMember(std::string_view k, std::size_t n);
  // A member's separator inside an object (never after a key, never at the top), room for n
  // more bytes after it.
  char* startInObject(std::size_t n);
  // startMember for a literal key of plain characters.
  template <std::size_t N>
  char* startKey(const char (&k)[N], std::size_t n) {
    constexpr std::size_t kQuoted = N + 3;  // '"', the N - 1 characters, '"', ':', ' '
    char* at = startInObject(kQuoted + n);
    char quoted[kQuoted];
    quoted[0] = '"';
    std::memcpy(quoted + 1, k, N - 1);
    quoted[N] = '"';
    quoted[N + 1] = ':';
    quoted[N + 2] = ' ';
    std::memcpy(at, quoted, kQuoted);
    return at + (kQuoted - 1) + (pretty_ ? 1 : 0);
  }
  static char* writeBool(char* at, bool value) {
    if (value) {
      std::memcpy(at, "true", 4);
      return at + 4;
    }
    std::memcpy(at, "false", 5);
    return at + 5;
  }
  void open(char bracket);
  void close(char bracket);
  void finish(char* at) {
    used_ = static_cast<std::size_t>(at - &buffer_[0]);
    if (out_ != nullptr && used_ >= flushAt_) flush();
  }
  // A member with a literal key: objects of such members have a fixed number of them, so the
  // buffer is handed on at their end (close()) rather than after each.
  void finishMember(char* at) { used_ = static_cast<std::size_t>(at - &buffer_[0]); }
  // Room for n more bytes at the end of the buffer; the slow part out of line.
  char* room(std::size_t n) {
    if (used_ + n > buffer_.size()) grow(n);
    return &buffer_[used_];
  }
  void grow(std::size_t n);
  static char* writeLongInteger(char* at, long long value);
  static char* writeOtherNumber(char* at, double value);

  // The block handed to the output file: 64 KiB, or what setOutputBlock() asked for.
  static constexpr std::size_t kFlushAt = 1 << 16;
  static constexpr std::size_t kShortText = 16;

  OutputFile* out_ = nullptr;
  std::size_t flushAt_ = kFlushAt;
  bool pretty_;
  std::string buffer_;  // bytes [0, used_) are the text; the rest is room
  std::size_t used_ = 0;
  // Per open container: whether it has a member or element yet.
  std::vector<unsigned char> started_;
  std::size_t depth_ = 0;
  bool afterKey_ = false;
};

// The writer's steps that every value takes, inline so that a caller holding the writer itself
// (not a JsonSink) has them made in place.

LB_ALWAYS_INLINE char* JsonTextWriter::startValue(std::size_t n) {
  if (afterKey_) {
    afterKey_ = false;
    return room(n);
  }
  if (depth_ == 0) return room(n);
  const std::size_t indent = pretty_ ? 2 * depth_ : 0;
  char* at = room(n + 2 + indent + jsontext::kIndentRun);
  unsigned char& started = started_[depth_ - 1];
  if (started) *at++ = ',';
  started = 1;
  if (pretty_) {
    at = jsontext::lineTo(at, indent);
  }
  return at;
}

LB_ALWAYS_INLINE char* JsonTextWriter::startInObject(std::size_t n) {
  const std::size_t indent = pretty_ ? 2 * depth_ : 0;
  char* at = room(n + 2 + indent + jsontext::kIndentRun);
  unsigned char& started = started_[depth_ - 1];
  *at = ',';
  at += started;
  started = 1;
  if (pretty_) {
    at = jsontext::lineTo(at, indent);
  }
  return at;
}

inline char* JsonTextWriter::startMember(std::string_view k, std::size_t n) {
  // Keys are short and almost always plain: copied byte by byte, escaped only when one is not.
  char* const start = startValue(6 * k.size() + 4 + n);
  char* at = start;
  *at++ = '"';
  for (const char c : k) {
    if (!jsontext::kPlainUtf8.plain[static_cast<unsigned char>(c)]) {
      at = nullptr;
      break;
    }
    *at++ = c;
  }
  if (at == nullptr)
    at = quote(start, k, false);
  else
    *at++ = '"';
  *at++ = ':';
  if (pretty_) *at++ = ' ';
  return at;
}

LB_ALWAYS_INLINE void JsonTextWriter::open(char bracket) {
  char* at = startValue(1);
  *at++ = bracket;
  used_ = static_cast<std::size_t>(at - &buffer_[0]);
  if (depth_ == started_.size()) started_.resize(2 * depth_);
  started_[depth_++] = 0;
}

LB_ALWAYS_INLINE void JsonTextWriter::close(char bracket) {
  const bool empty = started_[--depth_] == 0;
  const std::size_t indent = pretty_ && !empty ? 2 * depth_ : 0;
  char* at = room(indent + 2 + jsontext::kIndentRun);
  if (pretty_ && !empty) {
    at = jsontext::lineTo(at, indent);
  }
  *at++ = bracket;
  finish(at);
}

inline void JsonTextWriter::beginObject() { open('{'); }

inline void JsonTextWriter::endObject() { close('}'); }

inline void JsonTextWriter::beginArray() { open('['); }

inline void JsonTextWriter::endArray() { close(']'); }

inline void JsonTextWriter::key(std::string_view utf8) {
  used_ = static_cast<std::size_t>(startMember(utf8, 0) - &buffer_[0]);
  afterKey_ = true;
}

inline void JsonTextWriter::integer(long long value) {
  finish(writeInteger(startValue(21), value));
}

inline void JsonTextWriter::member(std::string_view k, long long value) {
  finish(writeInteger(startMember(k, 21), value));
}

inline void JsonTextWriter::memberString(std::string_view k, std::string_view utf8) {
  finish(quote(startMember(k, 6 * utf8.size() + 2), utf8, false));
}

inline void JsonTextWriter::memberLatin1(std::string_view k, std::string_view bytes) {
  if (pageTextEncoding() != TextEncoding::Latin1) return memberString(k, decodePageText(bytes));
  finish(quote(startMember(k, 6 * bytes.size() + 2), bytes, true));
}

inline void JsonTextWriter::memberBool(std::string_view k, bool value) {
  finish(writeBool(startMember(k, 5), value));
}

}  // namespace zpb

#endif  // ZPB_EXPORT_JSONSINK_H
