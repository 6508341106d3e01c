// textcodec.h - page texts and names (bytes) to UTF-8 for the tool's outputs.
//
// Texts inside a page are bytes in the code page of the system that wrote it: ISO 8859-1
// unless the user says otherwise (the tool's --encoding). Names taken from a page's path (the
// page and folder names) are the file system's: UTF-8 when they are valid UTF-8, else read
// byte by byte as ISO 8859-1. Every result is valid UTF-8.
#ifndef ZPB_EXPORT_TEXTCODEC_H
#define ZPB_EXPORT_TEXTCODEC_H

#include <string>
#include <string_view>

namespace zpb {

enum class TextEncoding {
  Latin1,  // ISO 8859-1: each byte b is U+00bb
  Cp1252,  // Windows-1252: as ISO 8859-1 but 0x80-0x9F are the code page's letters and signs
           // (its five unassigned bytes stay U+0081, U+008D, U+008F, U+0090, U+009D)
  Utf8,    // UTF-8: valid sequences as they stand, every other byte as ISO 8859-1
};

// "latin1", "cp1252" or "utf8" to the encoding; false for any other name.
bool parseTextEncoding(const std::string& name, TextEncoding& encoding);

// The bytes of a page text decoded in encoding, appended to out / returned.
void appendText(std::string& out, std::string_view bytes, TextEncoding encoding);
std::string decodeText(std::string_view bytes, TextEncoding encoding);

// The encoding of page texts for the writers of this process: Latin1 until set. The tool sets
// it once from --encoding before any page is written.
void setPageTextEncoding(TextEncoding encoding);
TextEncoding pageTextEncoding();
// decodeText in pageTextEncoding().
std::string decodePageText(std::string_view bytes);

// A name from a page's path: its bytes when they are valid UTF-8, else each byte as ISO 8859-1.
std::string decodeName(std::string_view bytes);

// Each byte b becomes the character U+00bb: bytes below 0x80 stay as they are, the others take
// two bytes. The bytes can be recovered from the result exactly.
std::string latin1ToUtf8(std::string_view bytes);
void appendLatin1AsUtf8(std::string& out, std::string_view bytes);

}  // namespace zpb

#endif  // ZPB_EXPORT_TEXTCODEC_H
