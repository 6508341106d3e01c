// jsonsink.h - JSON as a stream of events, and the streaming text writer the tool uses.
//
// Writers of JSON (page JSON, records, the check report) emit events to a JsonSink: begin and end
// of objects and arrays, keys and values. The text writer turns them into bytes as they come, and
// the Python binding turns the same events into dicts and lists, so both get the same data. Texts
// given to a sink are UTF-8; latin1() hands over page bytes to be read as ISO 8859-1 (or in the
// code page pageTextEncoding() names, export/textcodec.h).
#ifndef ZPB_EXPORT_JSONSINK_H
#define ZPB_EXPORT_JSONSINK_H

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "export/output.h"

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

// Writes the events as JSON text, laid out as nlohmann-json's dump(2) (pretty) or dump() (compact)
// lays out the same document: two spaces per level, "key": value, empty containers as {} and [],
// line ends within strings escaped, other control characters as \u00xx, non-ASCII as UTF-8.
// Bytes are collected in a buffer and handed to the output file whenever it is large, so memory
// stays small whatever the document's size; without an output file they stay in the buffer.
class JsonTextWriter : public JsonSink {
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

  // Bytes outside the document (a line end between JSON Lines); the next value starts afresh.
  void raw(std::string_view bytes);
  // Hands what the buffer holds to the output file (no-op without one).
  void flush();
  // What the buffer holds (everything, without an output file).
  std::string_view text() const { return std::string_view(buffer_.data(), used_); }
  void clear() { used_ = 0; }

  // Writes text between quotes at `at`, escaped as the writer escapes every text: room for 6
  // bytes per byte and two more. fromLatin1: each byte is the character U+0000 to U+00FF.
  // Returns the end.
  static char* quote(char* at, std::string_view text, bool fromLatin1);
  // Writes value in decimal at `at` (room for 20 bytes); returns the end.
  static char* writeInteger(char* at, long long value);

 private:
  // Starts a value that takes at most n bytes: the separator before it (after a key nothing, in
  // a container "," after its first element and, when pretty, a line end and the indentation).
  // Returns where the value's bytes go, with room for n of them.
  char* startValue(std::size_t n);
  // A key and its separator, with room for n more bytes after it.
  char* startMember(std::string_view k, std::size_t n);
  void open(char bracket);
  void close(char bracket);
  void finish(char* at) {
    used_ = static_cast<std::size_t>(at - &buffer_[0]);
    if (out_ != nullptr && used_ >= kFlushAt) flush();
  }
  // Room for n more bytes at the end of the buffer; the slow part out of line.
  char* room(std::size_t n) {
    if (used_ + n > buffer_.size()) grow(n);
    return &buffer_[used_];
  }
  void grow(std::size_t n);

  static constexpr std::size_t kFlushAt = 1 << 16;  // the output file's own buffer size

  OutputFile* out_ = nullptr;
  bool pretty_;
  std::string buffer_;  // bytes [0, used_) are the text; the rest is room
  std::size_t used_ = 0;
  // Per open container: whether it has a member or element yet.
  std::vector<unsigned char> started_;
  std::size_t depth_ = 0;
  bool afterKey_ = false;
};

}  // namespace zpb

#endif  // ZPB_EXPORT_JSONSINK_H
