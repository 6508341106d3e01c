// latin1.h - turns page texts (bytes) into UTF-8 by reading each byte as ISO 8859-1.
#ifndef ZPB_EXPORT_LATIN1_H
#define ZPB_EXPORT_LATIN1_H

#include <string>
#include <string_view>

namespace zpb {

// Each byte b becomes the character U+00bb: bytes below 0x80 stay as they are, the others take
// two bytes. The result is always valid UTF-8 and the bytes can be recovered from it exactly.
std::string latin1ToUtf8(std::string_view bytes);

// The same, appended to out.
void appendLatin1AsUtf8(std::string& out, std::string_view bytes);

}  // namespace zpb

#endif  // ZPB_EXPORT_LATIN1_H
