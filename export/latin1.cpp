// latin1.cpp - ISO 8859-1 to UTF-8.
#include "export/latin1.h"

namespace zpb {

// Widens each byte to its code point in UTF-8: bytes below 0x80 pass through, the others become
// two bytes, so 0xE9 gives 0xC3 0xA9.
void appendLatin1AsUtf8(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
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

}  // namespace zpb
