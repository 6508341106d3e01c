// jsonsink.cpp - the streaming JSON text writer.
#include "export/jsonsink.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "export/textcodec.h"

namespace zpb {

namespace {

// Bytes that stand in a JSON string as they are: all but controls, '"' and '\\'; for page bytes
// read as ISO 8859-1 also not those above 0x7F, which take two bytes.
struct PlainBytes {
  bool plain[256];
  explicit constexpr PlainBytes(bool latin1) : plain() {
    for (int b = 0; b < 256; ++b)
      plain[b] = b >= 0x20 && b != '"' && b != '\\' && (b < 0x80 || !latin1);
  }
};
constexpr PlainBytes kPlainUtf8(false);
constexpr PlainBytes kPlainLatin1(true);

}  // namespace

void JsonSink::latin1(std::string_view bytes) { string(decodePageText(bytes)); }

JsonTextWriter::JsonTextWriter(OutputFile& out, bool pretty) : out_(&out), pretty_(pretty) {
  buffer_.resize(kFlushAt + 4096);
}

JsonTextWriter::JsonTextWriter(bool pretty) : pretty_(pretty) { buffer_.resize(4096); }

JsonTextWriter::~JsonTextWriter() { flush(); }

void JsonTextWriter::grow(std::size_t n) {
  buffer_.resize(std::max(2 * buffer_.size(), used_ + n));
}

void JsonTextWriter::flush() {
  if (out_ == nullptr || used_ == 0) return;
  out_->write(std::string(buffer_.data(), used_));
  used_ = 0;
}

// A new value: after a key it follows ": "; in an array it follows "," and, when pretty, a line
// end and its indentation.
void JsonTextWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) put(',');
  if (pretty_) {
    put('\n');
    indent(2 * counts_.size());
  }
}

void JsonTextWriter::open(char bracket) {
  beforeValue();
  put(bracket);
  counts_.push_back(0);
}

void JsonTextWriter::close(char bracket) {
  const bool empty = counts_.back() == 0;
  counts_.pop_back();
  if (pretty_ && !empty) {
    put('\n');
    indent(2 * counts_.size());
  }
  put(bracket);
  maybeFlush();
}

void JsonTextWriter::beginObject() { open('{'); }
void JsonTextWriter::endObject() { close('}'); }
void JsonTextWriter::beginArray() { open('['); }
void JsonTextWriter::endArray() { close(']'); }

void JsonTextWriter::key(std::string_view utf8) {
  beforeValue();
  quoted(utf8, false);
  if (pretty_)
    put(": ", 2);
  else
    put(':');
  afterKey_ = true;
}

void JsonTextWriter::quoted(std::string_view text, bool fromLatin1) {
  static const char kHex[] = "0123456789abcdef";
  const bool* plain = fromLatin1 ? kPlainLatin1.plain : kPlainUtf8.plain;
  put('"');
  // Runs of characters that stand as they are go in one copy.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (plain[b]) continue;
    put(text.data() + start, i - start);
    start = i + 1;
    switch (b) {
      case '"':
        put("\\\"", 2);
        break;
      case '\\':
        put("\\\\", 2);
        break;
      case '\b':
        put("\\b", 2);
        break;
      case '\f':
        put("\\f", 2);
        break;
      case '\n':
        put("\\n", 2);
        break;
      case '\r':
        put("\\r", 2);
        break;
      case '\t':
        put("\\t", 2);
        break;
      default:
        if (b < 0x20) {
          const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
          put(escape, 6);
        } else {  // a page byte above 0x7F: its character in two bytes
          const char two[2] = {static_cast<char>(0xC0 | (b >> 6)),
                               static_cast<char>(0x80 | (b & 0x3F))};
          put(two, 2);
        }
    }
  }
  put(text.data() + start, text.size() - start);
  put('"');
}

void JsonTextWriter::string(std::string_view utf8) {
  beforeValue();
  quoted(utf8, false);
  maybeFlush();
}

void JsonTextWriter::latin1(std::string_view bytes) {
  if (pageTextEncoding() != TextEncoding::Latin1) return string(decodePageText(bytes));
  beforeValue();
  quoted(bytes, true);
  maybeFlush();
}

void JsonTextWriter::integer(long long value) {
  beforeValue();
  char* at = room(24);
  used_ += static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - at);
}

void JsonTextWriter::number(double value) {
  beforeValue();
  if (!std::isfinite(value)) {  // JSON has no such numbers; nlohmann-json writes null too
    put("null", 4);
    return;
  }
  char digits[32];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string_view text(digits, static_cast<std::size_t>(end - digits));
  put(text);
  if (text.find_first_of(".eE") == std::string_view::npos) put(".0", 2);
}

void JsonTextWriter::boolean(bool value) {
  beforeValue();
  if (value)
    put("true", 4);
  else
    put("false", 5);
}

void JsonTextWriter::null() {
  beforeValue();
  put("null", 4);
}

void JsonTextWriter::raw(std::string_view bytes) {
  put(bytes);
  maybeFlush();
}

}  // namespace zpb
