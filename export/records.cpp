// records.cpp - the records listing, one JSON object per line.
#include "export/records.h"

#include <cstring>
#include <memory>

#include "base/lbdigits.h"
#include "export/textcodec.h"

namespace zpb {

namespace {

// Decodes each sequence to its code point instead of only matching lead and continuation bytes, so
// overlong forms, surrogates and values past 10FFFF are refused too. An empty string counts as
// valid. emitPath picks the way a path is written by this answer.
bool validUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned long code, least;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      // n is the number of continuation bytes, code starts with the lead byte's own bits, and
      // least is the smallest value that needs this length. For C3 A9, code starts as 3 and
      // becomes 3 << 6 | 0x29 = 0xE9, which passes since it is not below 0x80.
      n = 1, code = b & 0x1Fu, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 2, code = b & 0x0Fu, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 3, code = b & 0x07u, least = 0x10000;
    } else {
      // A continuation byte (80 to BF) where a sequence should start, or F8 and above, which start
      // none.
      return false;
    }
    // i + n is the index of the last continuation byte. A three-byte lead at index 1 of a
    // three-byte string would need index 3, so the text is cut short and invalid.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = code << 6 | (c & 0x3Fu);
    }
    // C0 80 decodes to 0, below its least of 0x80, and ED A0 80 decodes to D800, a surrogate; both
    // have well-formed bytes and are caught only here.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Two lowercase digits a byte, the high half first, so 0x0A gives "0a"; no bytes give an empty
// string. rawBytes must keep to the same digits, as both write the "raw" member.
std::string hex(RecordBytes bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size);
  for (uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

// Writes the key in either case, so a line has the same keys whether or not the value is known.
// The caller's value is evaluated even when present is false; it is then dropped.
void nullable(JsonSink& sink, const char* key, bool present, long long value) {
  sink.key(key);
  if (present)
    sink.integer(value);
  else
    sink.null();
}

}  // namespace

void emitPath(JsonSink& sink, const std::string& path) {
  if (validUtf8(path))
    sink.string(path);
  else
    sink.latin1(path);
}

namespace {

// The first line, for a page of `records` records read whole.
void pageLine(JsonSink& sink, const PageView& v, std::size_t records) {
  // Both ways of writing the listing get their first line from here: emitPageLine through the
  // caller's sink, formatRecords through firstLine. A key added here therefore reaches both.
  sink.beginObject();
  sink.memberString("format", "zpb-records");
  sink.member("version", kRecordsVersion);
  sink.key("path");
  emitPath(sink, v.path);
  sink.key("byteOrder");
  if (v.header)
    sink.string(v.bigEndian ? "big" : "little");
  else
    sink.null();
  nullable(sink, "headerWord", v.header, v.headerWord);
  // The cast shows the word as a signed 16-bit number, as all word fields are shown: FFFF is
  // written as -1.
  nullable(sink, "headerIgnored", v.header, static_cast<int16_t>(v.headerIgnored));
  // A negative size stands for an unknown one and becomes null.
  nullable(sink, "fileSize", v.fileSize >= 0, v.fileSize);
  // The count comes from the caller, since formatRecords over a walk passes walk.size() and not
  // the size of the view's record list.
  sink.member("records", static_cast<long long>(records));
  sink.memberBool("complete", v.complete);
  nullable(sink, "trailerOffset", v.complete, v.trailerOffset);
  nullable(sink, "trailerIgnored", v.complete, static_cast<int16_t>(v.trailerIgnored));
  sink.member("afterTrailer", v.afterTrailer);
  sink.memberString("tail", hex({v.tail.data(), v.tail.size()}));
  sink.key("failure");
  // Exactly one side is filled in: a complete page has its trailer members and a null failure, an
  // incomplete one has null trailer members and a failure object.
  if (v.complete) {
    sink.null();
  } else {
    sink.beginObject();
    sink.member("offset", v.failure.offset);
    sink.member("consumed", v.failure.consumed);
    sink.key("kind");
    // A failure outside a record has no kind or set to report, so inRecord governs both members,
    // and both are null together.
    if (v.failure.inRecord)
      sink.string(kindName(v.failure.kind));
    else
      sink.null();
    nullable(sink, "set", v.failure.inRecord, v.failure.set);
    sink.endObject();
  }
  sink.endObject();
}

}  // namespace

void emitPageLine(JsonSink& sink, const PageView& v) { pageLine(sink, v, v.records.size()); }

// The keys and their order are repeated by hand in the fieldsLine overloads, which must give the
// same bytes through a compact writer. A member added, renamed or moved here has to change there
// as well.
void emitRecord(JsonSink& s, const PageView& v, const PageRecord& r) {
  s.beginObject();
  s.member("offset", r.offset);
  s.member("length", r.length);
  s.member("set", r.set);
  s.memberString("kind", kindName(r.kind));
  switch (r.kind) {
    case RecordKind::Wire: {
      const WireFields& f = v.wire(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("x1", f.x1);
      s.member("y1", f.y1);
      s.member("x2", f.x2);
      s.member("y2", f.y2);
      s.member("lt", f.lt);
      s.member("unUsed", f.unUsed);
      s.member("pattern", f.pattern);
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Arc: {
      const ArcFields& f = v.arc(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("x", f.x);
      s.member("y", f.y);
      s.member("radius", f.radius);
      s.member("start", f.start);
      s.member("stop", f.stop);
      s.member("color", f.color);
      s.member("unUsed", f.unUsed);
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Component: {
      const ComponentFields& f = v.component(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("x", f.x);
      s.member("y", f.y);
      s.member("color", f.color);
      s.member("unUsed", f.unUsed);
      s.member("angle", f.angle);
      s.member("spare", f.spare);
      s.memberLatin1("name", f.name);
      s.member("version", f.version);
      s.member("nondPin", f.nondPin);
      s.key("pins");
      s.beginArray();
      for (const PinPair& p : f.pins) {
        s.beginArray();
        s.integer(p.x);
        s.integer(p.y);
        s.endArray();
      }
      s.endArray();
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Note: {
      const NoteFields& f = v.note(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("x", f.x);
      s.member("y", f.y);
      s.member("color", f.color);
      s.member("unUsed", f.unUsed);
      s.member("angle", f.angle);
      s.member("slant", f.slant);
      s.member("size", f.size);
      s.member("oi", f.oi);
      s.member("justification", f.justification);
      s.member("font", f.font);
      s.memberLatin1("text", f.text);
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Property: {
      const PropertyFields& f = v.property(r);
      s.member("nUsed", f.nUsed);
      s.member("head", f.head);
      s.member("w1", f.w1);
      s.member("w2", f.w2);
      s.member("color", f.color);
      s.member("unUsed", f.unUsed);
      s.member("angle", f.angle);
      s.member("slant", f.slant);
      s.member("size", f.size);
      s.member("oi", f.oi);
      s.member("justification", f.justification);
      s.member("font", f.font);
      s.memberLatin1("name", f.name);
      s.memberLatin1("value", f.value);
      s.member("nvvv", f.nvvv);
      s.member("owner", f.owner);
      s.member("x1", f.x1);
      s.member("y1", f.y1);
      s.member("x2", f.x2);
      s.member("y2", f.y2);
      s.member("soe", f.soe);
      break;
    }
    case RecordKind::Dot: {
      const DotFields& f = v.dot(r);
      s.member("drawingNo", f.drawingNo);
      s.member("head", f.head);
      s.member("x", f.x);
      s.member("y", f.y);
      s.memberLatin1("name", f.name);
      s.key("t");
      s.beginArray();
      for (int16_t t : f.t) s.integer(t);
      s.endArray();
      break;
    }
  }
  // The key is left out when there are no raw bytes, so its presence tells a reader that the
  // fields alone do not rebuild the record.
  const RecordBytes raw = v.raw(r);
  if (!raw.empty()) s.memberString("raw", hex(raw));
  s.endObject();
}

namespace {

// The listing's lines, formatted in place: keys and the punctuation around them are constant
// bytes per record kind, numbers and texts are written straight into the block. Positions are
// kept in locals (a store through a char pointer could alias a member).
class LineBlock {
 public:
  // buffer_ is allocated with block_, so block_ has to stay declared before it: members are
  // initialized in the order of their declaration. block_ must also be no smaller than kLineRoom,
  // as lineEnd subtracts the two as unsigned numbers.
  LineBlock(RecordsBlockOut out, void* ctx)
      : out_(out),
        ctx_(ctx),
        block_(outputBlock(kRecordsBlock)),
        buffer_(new char[block_]),
        size_(block_) {}
  LineBlock(const LineBlock&) = delete;
  LineBlock& operator=(const LineBlock&) = delete;

  // The first write position. From here on each formatting step takes the position and returns the
  // new one; the caller must go on with the returned one, because room may have handed the block
  // over or replaced the buffer.
  char* start() { return buffer_.get(); }
  // Room for n bytes at `at`: hands the block over first when it has less; a block too small
  // for n grows.
  char* room(char* at, std::size_t n) {
    if (static_cast<std::size_t>(buffer_.get() + size_ - at) >= n) return at;
    // This may cut a line in the middle, so a block need not end at a line end and the receiver
    // has to join the blocks as they come.
    at = flush(at);
    // The flush has already handed over everything written, so the old buffer is dropped without
    // copying. The larger one is kept for the lines that follow.
    if (n > size_) {
      buffer_.reset(new char[n]);
      size_ = n;
      at = buffer_.get();
    }
    return at;
  }
  // Hands [start, at) over once it fills most of the block.
  char* lineEnd(char* at) {
    // Measured against block_, not size_, so a buffer grown for one long text still hands over at
    // the usual fill. With a block of 262144 bytes that is from 261120 bytes on.
    return static_cast<std::size_t>(at - buffer_.get()) >= block_ - kLineRoom ? flush(at) : at;
  }
  // The same memory is written again from its start afterwards, so out must be done with the bytes
  // when it returns. An empty block is not handed over.
  char* flush(char* at) {
    const auto n = static_cast<std::size_t>(at - buffer_.get());
    if (n > 0) out_(ctx_, buffer_.get(), n);
    return buffer_.get();
  }

  // Room enough for every number, key and bracket of one record (the property's 26 members
  // take under 500 bytes): texts, pins and raw bytes ask for their own.
  static constexpr std::size_t kLineRoom = 1024;

 private:
  RecordsBlockOut out_;
  void* ctx_;
  std::size_t block_;  // the size of the blocks handed over
  std::unique_ptr<char[]> buffer_;
  std::size_t size_;
};

// A constant piece of text.
template <std::size_t N>
inline char* put(char* at, const char (&text)[N]) {
  // N counts the literal's closing zero, which is left behind: "}\n" has N = 3 and copies 2 bytes.
  // Nothing here checks for space; the caller must have asked room for it.
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

#if defined(__GNUC__)
#define ZPB_INLINE inline __attribute__((always_inline))
#else
#define ZPB_INLINE inline
#endif

// A field's value (a byte or a word) in decimal, as writeInteger writes it.
ZPB_INLINE char* small(char* at, int value) { return lbPutInt(at, value); }

// An offset or a length, which never passes a file's size, as writeInteger writes it.
ZPB_INLINE char* offsetOf(char* at, long value) { return JsonTextWriter::writeInteger(at, value); }

// A page text as a JSON string: its bytes read in the page text encoding, as memberLatin1 does.
// n: the text's length when the caller knows it, else null.
inline char* text(LineBlock& block, char* at, const char* bytes, const std::size_t* n,
                  TextEncoding encoding) {
  // The decoded text has a length of its own, so n is not used on this side.
  if (encoding != TextEncoding::Latin1) {
    const std::string utf8 = decodePageText(bytes);
    at = block.room(at, 6 * utf8.size() + 2 + LineBlock::kLineRoom);
    return JsonTextWriter::quote(at, utf8, false);
  }
  // A walk brings the length along, which saves the scan; records of a page view come without it
  // and are measured up to their zero byte.
  const std::size_t length = n != nullptr ? *n : std::strlen(bytes);
  at = block.room(at, 6 * length + 2 + LineBlock::kLineRoom);
  return JsonTextWriter::quoteShort(at, std::string_view(bytes, length), true);
}

// One overload per field type, all with the same parameters, so the walk's generic lambda can call
// them without a switch; the block, encoding and lengths go unused here. A wire has only numbers,
// so the room asked by lineStart lasts to the end of its line.
char* fieldsLine(LineBlock&, char* at, const WireFields& f, TextEncoding, const std::size_t*) {
  at = put(at, ",\"kind\":\"wire\",\"nUsed\":");
  at = small(at, f.nUsed);
  at = put(at, ",\"head\":");
  at = small(at, f.head);
  at = put(at, ",\"x1\":");
  at = small(at, f.x1);
  at = put(at, ",\"y1\":");
  at = small(at, f.y1);
  at = put(at, ",\"x2\":");
  at = small(at, f.x2);
  at = put(at, ",\"y2\":");
  at = small(at, f.y2);
  at = put(at, ",\"lt\":");
  at = small(at, f.lt);
  at = put(at, ",\"unUsed\":");
  at = small(at, f.unUsed);
  at = put(at, ",\"pattern\":");
  at = small(at, f.pattern);
  at = put(at, ",\"soe\":");
  return small(at, f.soe);
}

// Numbers only, as for a wire, so no further room is asked. The leading comma continues the object
// that lineStart left open after "set".
char* fieldsLine(LineBlock&, char* at, const ArcFields& f, TextEncoding, const std::size_t*) {
  at = put(at, ",\"kind\":\"arc\",\"nUsed\":");
  at = small(at, f.nUsed);
  at = put(at, ",\"head\":");
  at = small(at, f.head);
  at = put(at, ",\"x\":");
  at = small(at, f.x);
  at = put(at, ",\"y\":");
  at = small(at, f.y);
  at = put(at, ",\"radius\":");
  at = small(at, f.radius);
  at = put(at, ",\"start\":");
  at = small(at, f.start);
  at = put(at, ",\"stop\":");
  at = small(at, f.stop);
  at = put(at, ",\"color\":");
  at = small(at, f.color);
  at = put(at, ",\"unUsed\":");
  at = small(at, f.unUsed);
  at = put(at, ",\"soe\":");
  return small(at, f.soe);
}

char* fieldsLine(LineBlock& block, char* at, const ComponentFields& f, TextEncoding encoding,
                 const std::size_t* n) {
  at = put(at, ",\"kind\":\"component\",\"nUsed\":");
  at = small(at, f.nUsed);
  at = put(at, ",\"head\":");
  at = small(at, f.head);
  at = put(at, ",\"x\":");
  at = small(at, f.x);
  at = put(at, ",\"y\":");
  at = small(at, f.y);
  at = put(at, ",\"color\":");
  at = small(at, f.color);
  at = put(at, ",\"unUsed\":");
  at = small(at, f.unUsed);
  at = put(at, ",\"angle\":");
  at = small(at, f.angle);
  at = put(at, ",\"spare\":");
  at = small(at, f.spare);
  at = put(at, ",\"name\":");
  // n points to the length of the name, the only text of a component.
  at = text(block, at, f.name, n, encoding);
  at = put(at, ",\"version\":");
  at = small(at, f.version);
  at = put(at, ",\"nondPin\":");
  at = small(at, f.nondPin);
  at = put(at, ",\"pins\":[");
  // "[x,y]," is at most 15 bytes a pair.
  at = block.room(at, 16 * f.pins.size() + LineBlock::kLineRoom);
  bool first = true;
  for (const PinPair& p : f.pins) {
    // The comma goes before each pair but the first, so a component without pins gets an empty
    // list.
    if (!first) *at++ = ',';
    first = false;
    *at++ = '[';
    at = small(at, p.x);
    *at++ = ',';
    at = small(at, p.y);
    *at++ = ']';
  }
  at = put(at, "],\"soe\":");
  return small(at, f.soe);
}

char* fieldsLine(LineBlock& block, char* at, const NoteFields& f, TextEncoding encoding,
                 const std::size_t* n) {
  at = put(at, ",\"kind\":\"note\",\"nUsed\":");
  at = small(at, f.nUsed);
  at = put(at, ",\"head\":");
  at = small(at, f.head);
  at = put(at, ",\"x\":");
  at = small(at, f.x);
  at = put(at, ",\"y\":");
  at = small(at, f.y);
  at = put(at, ",\"color\":");
  at = small(at, f.color);
  at = put(at, ",\"unUsed\":");
  at = small(at, f.unUsed);
  at = put(at, ",\"angle\":");
  at = small(at, f.angle);
  at = put(at, ",\"slant\":");
  at = small(at, f.slant);
  at = put(at, ",\"size\":");
  at = small(at, f.size);
  at = put(at, ",\"oi\":");
  at = small(at, f.oi);
  at = put(at, ",\"justification\":");
  at = small(at, f.justification);
  at = put(at, ",\"font\":");
  at = small(at, f.font);
  at = put(at, ",\"text\":");
  at = text(block, at, f.text, n, encoding);
  at = put(at, ",\"soe\":");
  return small(at, f.soe);
}

char* fieldsLine(LineBlock& block, char* at, const PropertyFields& f, TextEncoding encoding,
                 const std::size_t* n) {
  at = put(at, ",\"kind\":\"property\",\"nUsed\":");
  at = small(at, f.nUsed);
  at = put(at, ",\"head\":");
  at = small(at, f.head);
  at = put(at, ",\"w1\":");
  at = small(at, f.w1);
  at = put(at, ",\"w2\":");
  at = small(at, f.w2);
  at = put(at, ",\"color\":");
  at = small(at, f.color);
  at = put(at, ",\"unUsed\":");
  at = small(at, f.unUsed);
  at = put(at, ",\"angle\":");
  at = small(at, f.angle);
  at = put(at, ",\"slant\":");
  at = small(at, f.slant);
  at = put(at, ",\"size\":");
  at = small(at, f.size);
  at = put(at, ",\"oi\":");
  at = small(at, f.oi);
  at = put(at, ",\"justification\":");
  at = small(at, f.justification);
  at = put(at, ",\"font\":");
  at = small(at, f.font);
  at = put(at, ",\"name\":");
  at = text(block, at, f.name, n, encoding);
  at = put(at, ",\"value\":");
  // A property has two texts, their lengths side by side: n[0] for the name, n[1] for the value. A
  // null n has to be passed on as null, or text would take n + 1 for a real length.
  at = text(block, at, f.value, n != nullptr ? n + 1 : nullptr, encoding);
  at = put(at, ",\"nvvv\":");
  at = small(at, f.nvvv);
  at = put(at, ",\"owner\":");
  at = small(at, f.owner);
  at = put(at, ",\"x1\":");
  at = small(at, f.x1);
  at = put(at, ",\"y1\":");
  at = small(at, f.y1);
  at = put(at, ",\"x2\":");
  at = small(at, f.x2);
  at = put(at, ",\"y2\":");
  at = small(at, f.y2);
  at = put(at, ",\"soe\":");
  return small(at, f.soe);
}

char* fieldsLine(LineBlock& block, char* at, const DotFields& f, TextEncoding encoding,
                 const std::size_t* n) {
  at = put(at, ",\"kind\":\"dot\",\"drawingNo\":");
  at = small(at, f.drawingNo);
  at = put(at, ",\"head\":");
  at = small(at, f.head);
  at = put(at, ",\"x\":");
  at = small(at, f.x);
  at = put(at, ",\"y\":");
  at = small(at, f.y);
  at = put(at, ",\"name\":");
  at = text(block, at, f.name, n, encoding);
  at = put(at, ",\"t\":[");
  // The first word is written ahead of the loop, so each later one simply brings its comma. This
  // relies on t having at least one element.
  at = small(at, f.t[0]);
  for (std::size_t i = 1; i < f.t.size(); ++i) {
    *at++ = ',';
    at = small(at, f.t[i]);
  }
  *at++ = ']';
  return at;
}

char* rawBytes(LineBlock& block, char* at, const uint8_t* raw, std::size_t n) {
  static const char kHex[] = "0123456789abcdef";
  // Two digits a byte; kLineRoom covers the key, the quotes and the closing of the line.
  at = block.room(at, 2 * n + LineBlock::kLineRoom);
  at = put(at, ",\"raw\":\"");
  for (std::size_t i = 0; i < n; ++i) {
    *at++ = kHex[raw[i] >> 4];
    *at++ = kHex[raw[i] & 0xF];
  }
  *at++ = '"';
  return at;
}

// Fits OutputFile to the RecordsBlockOut form. ctx must be the address of an OutputFile, as
// writeRecords passes it.
void toFile(void* ctx, const char* bytes, std::size_t n) {
  static_cast<OutputFile*>(ctx)->write(bytes, n);
}

// The start of a record's line: its place and set.
ZPB_INLINE char* lineStart(LineBlock& block, char* at, long offset, long length, int set) {
  // put and small write without checking, so this request is what keeps them inside the buffer
  // until a text, the pins or the raw bytes ask again. It must come before the first byte of each
  // record.
  at = block.room(at, LineBlock::kLineRoom);
  at = put(at, "{\"offset\":");
  at = offsetOf(at, offset);
  at = put(at, ",\"length\":");
  at = offsetOf(at, length);
  at = put(at, ",\"set\":");
  return small(at, set);
}

// The end of a record's line: its raw bytes when it has them, and the line end.
ZPB_INLINE char* lineEnd(LineBlock& block, char* at, const uint8_t* raw, std::size_t n) {
  if (n != 0) at = rawBytes(block, at, raw, n);
  at = put(at, "}\n");
  // Checked after the line end, so that blocks normally break between lines; only a request for
  // more room than is left breaks one inside a line.
  return block.lineEnd(at);
}

// The page line, as emitPageLine writes it to a compact writer.
char* firstLine(LineBlock& block, char* at, const PageView& view, std::size_t records) {
  // The path and the tail can have any length, so the line is built apart and then copied in with
  // room for its exact size. No spare room is needed, as lineStart asks for its own. first has to
  // outlive line, which only views its text.
  JsonTextWriter first(false);
  pageLine(first, view, records);
  first.raw("\n");
  const std::string_view line = first.text();
  at = block.room(at, line.size());
  std::memcpy(at, line.data(), line.size());
  return at + line.size();
}

}  // namespace

void formatRecords(const PageView& view, RecordsBlockOut out, void* ctx) {
  LineBlock block(out, ctx);
  // Fetched once, so that all the texts of a listing are read in the same encoding.
  const TextEncoding encoding = pageTextEncoding();
  char* at = firstLine(block, block.start(), view, view.records.size());
  for (const PageRecord& r : view.records) {
    at = lineStart(block, at, r.offset, r.length, r.set);
    switch (r.kind) {
      case RecordKind::Wire:
        // The view's fields are passed without text lengths, so null makes text measure each one;
        // the same holds for the other kinds.
        at = fieldsLine(block, at, view.wire(r), encoding, nullptr);
        break;
      case RecordKind::Arc:
        at = fieldsLine(block, at, view.arc(r), encoding, nullptr);
        break;
      case RecordKind::Component:
        at = fieldsLine(block, at, view.component(r), encoding, nullptr);
        break;
      case RecordKind::Note:
        at = fieldsLine(block, at, view.note(r), encoding, nullptr);
        break;
      case RecordKind::Property:
        at = fieldsLine(block, at, view.property(r), encoding, nullptr);
        break;
      case RecordKind::Dot:
        at = fieldsLine(block, at, view.dot(r), encoding, nullptr);
        break;
      default:  // no kind a load gives: its name and no fields, as emitRecord writes it
        at = put(at, ",\"kind\":");
        at = JsonTextWriter::quote(at, kindName(r.kind), false);
    }
    const RecordBytes raw = view.raw(r);
    at = lineEnd(block, at, raw.data, raw.size);
  }
  // Lines are handed over only when the block is nearly full, so the last ones are still in it.
  // Without this call a short listing would write nothing at all.
  block.flush(at);
}

void formatRecords(const RecordWalk& walk, RecordsBlockOut out, void* ctx) {
  LineBlock block(out, ctx);
  const TextEncoding encoding = pageTextEncoding();
  char* at = firstLine(block, block.start(), walk.page(), walk.size());
  // The lambda is instantiated for each field type the walk passes, and overload resolution picks
  // the matching fieldsLine, which takes the place of the switch above. at is captured by
  // reference, so the position carries over from one record to the next.
  walk.forEach([&](const WalkedRecord& r, const auto& fields) {
    at = lineStart(block, at, r.offset, r.length, r.set);
    // textLengths has to follow the order in which fieldsLine writes the texts: for a property the
    // name, then the value.
    at = fieldsLine(block, at, fields, encoding, r.textLengths);
    at = lineEnd(block, at, r.raw, r.rawSize);
  });
  block.flush(at);
}

// toFile casts ctx back to OutputFile, so the two arguments belong together.
void writeRecords(OutputFile& out, const PageView& view) { formatRecords(view, toFile, &out); }

void writeRecords(OutputFile& out, const RecordWalk& walk) { formatRecords(walk, toFile, &out); }

}  // namespace zpb
