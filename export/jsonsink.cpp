// jsonsink.cpp - the streaming JSON text writer.
#include "export/jsonsink.h"

#include <charconv>
#include <cmath>

#include "export/latin1.h"

namespace zpb {

void JsonSink::latin1(std::string_view bytes) { string(latin1ToUtf8(bytes)); }

JsonTextWriter::JsonTextWriter(OutputFile& out, bool pretty) : out_(&out), pretty_(pretty) {
  buffer_.reserve(kFlushAt + 4096);
}

JsonTextWriter::JsonTextWriter(bool pretty) : pretty_(pretty) {}

JsonTextWriter::~JsonTextWriter() { flush(); }

void JsonTextWriter::flush() {
  if (out_ == nullptr || buffer_.empty()) return;
  out_->write(buffer_);
  buffer_.clear();
}

// A new value: after a key it follows ": "; in an array it follows "," and, when pretty, a line
// end and its indentation.
void JsonTextWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) buffer_.push_back(',');
  if (pretty_) {
    buffer_.push_back('\n');
    buffer_.append(2 * counts_.size(), ' ');
  }
}

void JsonTextWriter::open(char bracket) {
  beforeValue();
  buffer_.push_back(bracket);
  counts_.push_back(0);
}

void JsonTextWriter::close(char bracket) {
  const bool empty = counts_.back() == 0;
  counts_.pop_back();
  if (pretty_ && !empty) {
    buffer_.push_back('\n');
    buffer_.append(2 * counts_.size(), ' ');
  }
  buffer_.push_back(bracket);
  maybeFlush();
}

void JsonTextWriter::beginObject() { open('{'); }
void JsonTextWriter::endObject() { close('}'); }
void JsonTextWriter::beginArray() { open('['); }
void JsonTextWriter::endArray() { close(']'); }

void JsonTextWriter::key(std::string_view utf8) {
  beforeValue();
  quoted(utf8, false);
  buffer_.append(pretty_ ? ": " : ":");
  afterKey_ = true;
}

void JsonTextWriter::quoted(std::string_view text, bool fromLatin1) {
  static const char kHex[] = "0123456789abcdef";
  buffer_.push_back('"');
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"':
        buffer_.append("\\\"");
        break;
      case '\\':
        buffer_.append("\\\\");
        break;
      case '\b':
        buffer_.append("\\b");
        break;
      case '\f':
        buffer_.append("\\f");
        break;
      case '\n':
        buffer_.append("\\n");
        break;
      case '\r':
        buffer_.append("\\r");
        break;
      case '\t':
        buffer_.append("\\t");
        break;
      default:
        if (b < 0x20) {
          buffer_.append("\\u00");
          buffer_.push_back(kHex[b >> 4]);
          buffer_.push_back(kHex[b & 0xF]);
        } else if (b >= 0x80 && fromLatin1) {
          buffer_.push_back(static_cast<char>(0xC0 | (b >> 6)));
          buffer_.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        } else {
          buffer_.push_back(c);
        }
    }
  }
  buffer_.push_back('"');
}

void JsonTextWriter::string(std::string_view utf8) {
  beforeValue();
  quoted(utf8, false);
  maybeFlush();
}

void JsonTextWriter::latin1(std::string_view bytes) {
  beforeValue();
  quoted(bytes, true);
  maybeFlush();
}

void JsonTextWriter::integer(long long value) {
  beforeValue();
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  buffer_.append(digits, end);
}

void JsonTextWriter::number(double value) {
  beforeValue();
  if (!std::isfinite(value)) {  // JSON has no such numbers; nlohmann-json writes null too
    buffer_.append("null");
    return;
  }
  char digits[32];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  std::string_view text(digits, static_cast<std::size_t>(end - digits));
  buffer_.append(text);
  if (text.find_first_of(".eE") == std::string_view::npos) buffer_.append(".0");
}

void JsonTextWriter::boolean(bool value) {
  beforeValue();
  buffer_.append(value ? "true" : "false");
}

void JsonTextWriter::null() {
  beforeValue();
  buffer_.append("null");
}

void JsonTextWriter::raw(std::string_view bytes) {
  buffer_.append(bytes);
  maybeFlush();
}

}  // namespace zpb
