// jsonsink.cpp - the streaming JSON text writer.
#include "export/jsonsink.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "base/lbdigits.h"
#include "export/textcodec.h"

namespace zpb {

using jsontext::kPlainLatin1;
using jsontext::kPlainUtf8;

// Turns JSON values into text in a growing buffer. A value method asks startValue for the most
// bytes its text can take, writes through the returned pointer without further bounds checks, and
// passes the end of what it wrote to finish. flush hands the collected bytes to the OutputFile,
// and without one the text stays in the buffer. Page bytes are decoded by the page text encoding,
// with a direct path for Latin-1.
void JsonSink::latin1(std::string_view bytes) { string(decodePageText(bytes)); }

JsonTextWriter::JsonTextWriter(OutputFile& out, bool pretty)
    : out_(&out), flushAt_(outputBlock(kFlushAt)), pretty_(pretty) {
  buffer_.resize(flushAt_ + 4096);
  started_.resize(16);
}

JsonTextWriter::JsonTextWriter(bool pretty) : pretty_(pretty) {
  buffer_.resize(4096);
  started_.resize(16);
}

// Writes what is still buffered, so the OutputFile must outlive the writer.
JsonTextWriter::~JsonTextWriter() { flush(); }

// Doubling keeps repeated growth cheap, and used_ + n covers one large request: with 4096 bytes,
// 4000 used and n 10000, the new size is 14000. The resize may move the buffer, so pointers into
// it taken earlier are no longer valid.
void JsonTextWriter::grow(std::size_t n) {
  buffer_.resize(std::max(2 * buffer_.size(), used_ + n));
}

void JsonTextWriter::flush() {
  if (out_ == nullptr || used_ == 0) return;
  out_->write(buffer_.data(), used_);
  used_ = 0;
}

char* JsonTextWriter::quote(char* at, std::string_view text, bool fromLatin1) {
  static const char kHex[] = "0123456789abcdef";
  const bool* plain = fromLatin1 ? kPlainLatin1.plain : kPlainUtf8.plain;
  *at++ = '"';
  const char* from = text.data();
  const char* const end = from + text.size();
  // Eight bytes at a time while none of them needs escaping.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const std::uint64_t extra = fromLatin1 ? kHigh : 0;
  for (;;) {
    while (end - from >= 8) {
      std::uint64_t w;
      std::memcpy(&w, from, 8);
      const std::uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
      // In x - 1 & ~x the top bit of a byte is set when that byte of x is zero, which the XOR
      // makes of a quote or backslash; subtracting 0x20 finds control bytes likewise. A borrow can
      // mark a neighbour wrongly, but only beside a byte that is truly special, and the whole word
      // goes to the slow loop anyway.
      const std::uint64_t special = ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                                    ((backslash - kOnes) & ~backslash) | (w & extra);
      if ((special & kHigh) != 0) break;
      std::memcpy(at, &w, 8);
      at += 8;
      from += 8;
    }
    if (from == end) break;
    // The word that holds one (or the last few bytes), byte by byte.
    const char* const stop = end - from >= 8 ? from + 8 : end;
    while (from != stop) {
      const auto b = static_cast<unsigned char>(*from++);
      if (plain[b]) {
        *at++ = static_cast<char>(b);
        continue;
      }
      switch (b) {
        case '"':
          at[1] = '"';
          break;
        case '\\':
          at[1] = '\\';
          break;
        case '\b':
          at[1] = 'b';
          break;
        case '\f':
          at[1] = 'f';
          break;
        case '\n':
          at[1] = 'n';
          break;
        case '\r':
          at[1] = 'r';
          break;
        case '\t':
          at[1] = 't';
          break;
        default:
          if (b < 0x20) {
            const char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
            std::memcpy(at, escape, 6);
            at += 6;
          } else {  // a page byte above 0x7F: its character in two bytes
            // For example 0xE9 becomes 0xC3 0xA9.
            at[0] = static_cast<char>(0xC0 | (b >> 6));
            at[1] = static_cast<char>(0x80 | (b & 0x3F));
            at += 2;
          }
          continue;
      }
      at[0] = '\\';
      at += 2;
    }
  }
  *at++ = '"';
  return at;
}

// The decimal digits of value, as std::to_chars writes them, two at a time from the end.
char* JsonTextWriter::writeLongInteger(char* at, long long value) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  unsigned long long u = static_cast<unsigned long long>(value);
  if (value < 0) {
    *at++ = '-';
    // Negated as unsigned, because the lowest long long has no positive counterpart in its own
    // type.
    u = 0 - u;
  }
  unsigned n = 1;
  // Counts the digits; the stop at 20 keeps limit from overflowing, as 10^20 does not fit in 64
  // bits.
  for (unsigned long long limit = 10; u >= limit; limit *= 10)
    if (++n == 20) break;
  char* const end = at + n;
  char* d = end;
  // 12345 writes 45, then 23, and leaves 1 for the single digit below.
  while (u >= 100) {
    const unsigned pair = static_cast<unsigned>(u % 100) * 2;
    u /= 100;
    d -= 2;
    d[0] = kPairs[pair];
    d[1] = kPairs[pair + 1];
  }
  if (u >= 10) {
    d[-2] = kPairs[u * 2];
    d[-1] = kPairs[u * 2 + 1];
  } else {
    d[-1] = static_cast<char>('0' + u);
  }
  return end;
}

void JsonTextWriter::string(std::string_view utf8) {
  finish(quote(startValue(6 * utf8.size() + 2), utf8, false));
}

void JsonTextWriter::latin1(std::string_view bytes) {
  if (pageTextEncoding() != TextEncoding::Latin1) return string(decodePageText(bytes));
  finish(quote(startValue(6 * bytes.size() + 2), bytes, true));
}

void JsonTextWriter::number(double value) { finish(writeNumber(startValue(40), value)); }

char* JsonTextWriter::writeOtherNumber(char* at, double value) {
  if (!std::isfinite(value)) {  // JSON has no such numbers; nlohmann-json writes null too
    std::memcpy(at, "null", 4);
    return at + 4;
  }
  char* end = std::to_chars(at, at + 32, value).ptr;
  // A whole number such as 3 comes out of to_chars as "3" and gets ".0", so it still reads as a
  // floating-point value; "1e+20" stays as it is.
  if (std::string_view(at, static_cast<std::size_t>(end - at)).find_first_of(".eE") ==
      std::string_view::npos) {
    *end++ = '.';
    *end++ = '0';
  }
  return end;
}

void JsonTextWriter::boolean(bool value) {
  char* at = startValue(5);
  if (value) {
    std::memcpy(at, "true", 4);
    at += 4;
  } else {
    std::memcpy(at, "false", 5);
    at += 5;
  }
  finish(at);
}

void JsonTextWriter::null() {
  char* at = startValue(4);
  std::memcpy(at, "null", 4);
  finish(at + 4);
}

// The bytes go in unquoted and unescaped, so the caller must pass text that is already valid JSON
// at this point.
void JsonTextWriter::raw(std::string_view bytes) {
  char* at = room(bytes.size());
  std::memcpy(at, bytes.data(), bytes.size());
  finish(at + bytes.size());
}

}  // namespace zpb
