// textcodec.cpp - ISO 8859-1, Windows-1252 and UTF-8 page texts, and path names, to UTF-8.
#include "export/textcodec.h"

#include <cstdint>

namespace zpb {

namespace {

// Shared by the whole process and not locked. A change affects only later decodePageText calls;
// text already decoded stays as it was.
TextEncoding processEncoding = TextEncoding::Latin1;

// Windows-1252's characters for the bytes 0x80 to 0x9F; 0 where the code page has none (the
// byte then stands for itself, as in ISO 8859-1).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Has no four-byte form, so c must stay below 0x10000. The callers pass single bytes or
// kCp1252High entries, which fit: 0x20AC gives E2 82 AC.
void appendCodePoint(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The length of the valid UTF-8 sequence at the start of s, or 0 when there is none
// (overlong forms, surrogates and code points above U+10FFFF are not valid).
std::size_t utf8Sequence(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The bounds test comes first, so a sequence cut off by the end of s counts as invalid instead
  // of being read past.
  const auto tail = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // Reads s[0] unchecked: s must not be empty, which both calling loops ensure.
  const unsigned char lead = b(0);
  if (lead < 0x80) return 1;
  // Leads 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are tail bytes; they all
  // fall through to the final 0.
  if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (!tail(1) || !tail(2)) return 0;
    if (lead == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (lead == 0xED && b(1) >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (!tail(1) || !tail(2) || !tail(3)) return 0;
    if (lead == 0xF0 && b(1) < 0x90) return 0;   // overlong
    // F4 90 80 80 would be U+110000, one past the last code point.
    if (lead == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

bool isValidUtf8(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = utf8Sequence(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

}  // namespace

bool parseTextEncoding(const std::string& name, TextEncoding& encoding) {
  // Names match exactly, case included; on false, encoding keeps its old value.
  if (name == "latin1")
    encoding = TextEncoding::Latin1;
  else if (name == "cp1252")
    encoding = TextEncoding::Cp1252;
  else if (name == "utf8")
    encoding = TextEncoding::Utf8;
  else
    return false;
  return true;
}

void appendLatin1AsUtf8(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // b >> 6 is 2 or 3 here, so the lead is C2 or C3: 0xE9 becomes C3 A9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  appendLatin1AsUtf8(out, bytes);
  return out;
}

void appendText(std::string& out, std::string_view bytes, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Latin1:
      appendLatin1AsUtf8(out, bytes);
      return;
    case TextEncoding::Cp1252:
      for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Byte 0x80 takes entry 0, U+20AC; 0x81 finds a 0 there and stays U+0081.
        const char16_t mapped = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : 0;
        appendCodePoint(out, mapped != 0 ? mapped : b);
      }
      return;
    case TextEncoding::Utf8:
      while (!bytes.empty()) {
        const std::size_t n = utf8Sequence(bytes);
        if (n == 0) {
          // Only one byte is consumed, so decoding picks up again at the very next one: C3 28
          // gives C3 83 for the stray lead, then a plain 28.
          appendLatin1AsUtf8(out, bytes.substr(0, 1));
          bytes.remove_prefix(1);
        } else {
          out.append(bytes.data(), n);
          bytes.remove_prefix(n);
        }
      }
      return;
  }
}

std::string decodeText(std::string_view bytes, TextEncoding encoding) {
  std::string out;
  out.reserve(bytes.size());
  appendText(out, bytes, encoding);
  return out;
}

void setPageTextEncoding(TextEncoding encoding) { processEncoding = encoding; }

TextEncoding pageTextEncoding() { return processEncoding; }

std::string decodePageText(std::string_view bytes) { return decodeText(bytes, processEncoding); }

std::string decodeName(std::string_view bytes) {
  // Decided for the name as a whole, unlike the Utf8 case of appendText: a single invalid byte
  // makes every byte read as ISO 8859-1, including sequences valid by themselves.
  return isValidUtf8(bytes) ? std::string(bytes) : latin1ToUtf8(bytes);
}

}  // namespace zpb
