// Lays out page records as words and serialises them in the page's byte order.
#include "support/pagewriter.h"

#include <fstream>
#include <utility>

namespace zpbtest {
namespace {

// Both bounds are inclusive. The upper bound also picks the wording: above 255 the message speaks
// of a word, otherwise of a byte.
void checkRange(int value, int lo, int hi, const char* field) {
  if (value < lo || value > hi) {
    throw std::invalid_argument(std::string(field) + " = " + std::to_string(value) +
                                " does not fit in " + (hi > 255 ? "a word" : "a byte"));
  }
}

}  // namespace

// Overwrites two bytes that must already exist. 0x1234 is stored as 34 12 in little order and as
// 12 34 in big order.
void storeWord(std::vector<uint8_t>& page, size_t off, uint16_t w, Order order) {
  if (off + 2 > page.size()) throw std::out_of_range("storeWord past the end of the page");
  const uint8_t lo = static_cast<uint8_t>(w & 0xFF);
  const uint8_t hi = static_cast<uint8_t>(w >> 8);
  page[off] = order == Order::Little ? lo : hi;
  page[off + 1] = order == Order::Little ? hi : lo;
}

PageWriter& PageWriter::header(uint16_t h, uint16_t ignored) {
  header_ = h;
  headerIgnored_ = ignored;
  // Drops raw header bytes set earlier, which bytes() would otherwise prefer. Whichever of
  // header() and rawHeader() was called last decides what is written.
  rawHeader_.reset();
  return *this;
}

PageWriter& PageWriter::rawHeader(std::vector<uint8_t> bytes) {
  // header_ keeps its value and still serves as the trailer word when none was set.
  rawHeader_ = std::move(bytes);
  return *this;
}

PageWriter& PageWriter::trailer(uint16_t word, uint16_t ignored) {
  // Once set, this word no longer follows the header word. Both words are assigned, so a separate
  // trailerIgnored() call has to come after this one.
  trailer_ = word;
  trailerIgnored_ = ignored;
  return *this;
}

PageWriter& PageWriter::trailerIgnored(uint16_t ignored) {
  trailerIgnored_ = ignored;
  return *this;
}

PageWriter& PageWriter::trailerMode(TrailerMode mode) {
  trailerMode_ = mode;
  return *this;
}

PageWriter& PageWriter::tail(std::vector<uint8_t> bytes) {
  // Replaces any earlier tail instead of adding to it; the bytes go after the trailer.
  tail_ = std::move(bytes);
  return *this;
}

PageWriter& PageWriter::filler(uint8_t byte) {
  // Used by putString() at the time a string is added, so strings already in the body keep the old
  // filler.
  filler_ = byte;
  return *this;
}

// The range check comes first, so a refused value changes nothing. It takes signed and unsigned
// values: -1 and 65535 both store 0xFFFF.
void PageWriter::putWord(int value, const char* field) {
  checkRange(value, -32768, 65535, field);
  body_.push_back({true, static_cast<uint16_t>(value & 0xFFFF)});
  // bodySize_ counts bytes while body_ counts pieces, and the two must move together, since record
  // offsets are taken from bodySize_.
  bodySize_ += 2;
}

// Each half is checked before it is masked, because the mask would hide an overflow. With lo 5 and
// hi -1 the word is 0xFF05.
void PageWriter::putByteWord(int lo, int hi, const char* loField, const char* hiField) {
  checkRange(lo, -128, 255, loField);
  checkRange(hi, -128, 255, hiField);
  putWord(((hi & 0xFF) << 8) | (lo & 0xFF), loField);
}

void PageWriter::putString(const std::string& s, int declared) {
  checkRange(declared, 0, 255, "string length");
  // Yields the filler past the end of the text, which covers the empty string and the unpaired
  // last byte.
  const auto byte = [&](size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) : filler_; };
  // The first word has the declared length in its high byte and the first character in its low
  // byte; the others hold two characters each, the earlier one high. "ABC" becomes 0x0341 0x4243,
  // and "AB" becomes 0x0241 and 0x42 with the filler. The number of words follows the text, not
  // the declared length: size / 2 + 1, so an empty string still takes one.
  putWord((declared << 8) | byte(0), "string");
  for (size_t i = 1; i < s.size(); i += 2) putWord((byte(i) << 8) | byte(i + 1), "string");
}

template <typename Fn>
PageWriter& PageWriter::record(Kind kind, int head, bool second, Fn&& fields) {
  // A record is added whole or not at all, so a range error leaves the page as it was.
  const size_t pieces = body_.size();
  const size_t start = bodySize_;
  try {
    checkRange(head, -128, 255, "head");
    // The second flag is bit 7 of the low byte, above the kind; the head value fills the high
    // byte.
    const int keyword = static_cast<int>(kind) | (second ? 0x80 : 0);
    putWord(((head & 0xFF) << 8) | keyword, "head");
    fields();
  } catch (...) {
    body_.resize(pieces);
    bodySize_ = start;
    throw;
  }
  // Reached only when all fields were accepted. The offset is relative to the body, as the header
  // may still change size, and the length includes the head word.
  records_.push_back({kind, second, start, bodySize_ - start});
  return *this;
}

PageWriter& PageWriter::add(const Wire& r) {
  // With the head word this makes 8 words, or 16 bytes. After a two-word header the first wire is
  // at offset 4 and the next record at 20.
  return record(Kind::Wire, r.head, r.second, [&] {
    putWord(r.x1, "x1");
    putWord(r.y1, "y1");
    putWord(r.x2, "x2");
    putWord(r.y2, "y2");
    putByteWord(r.lt, r.unUsed, "lt", "unUsed");
    putWord(r.pattern, "pattern");
    putWord(r.soe, "soe");
  });
}

PageWriter& PageWriter::add(const Arc& r) {
  return record(Kind::Arc, r.head, r.second, [&] {
    putWord(r.x, "x");
    putWord(r.y, "y");
    putWord(r.radius, "radius");
    putWord(r.start, "start");
    putWord(r.stop, "stop");
    putByteWord(r.color, r.unUsed, "color", "unUsed");
    putWord(r.soe, "soe");
  });
}

PageWriter& PageWriter::add(const Comp& r) {
  return record(Kind::Comp, r.head, r.second, [&] {
    putWord(r.x, "x");
    putWord(r.y, "y");
    putByteWord(r.color, r.unUsed, "color", "unUsed");
    putWord(r.angle, "angle");
    putWord(r.spare, "spare");
    // Variable in length, so the position of the words after it depends on the name. A name over
    // 255 bytes throws, and record() then removes the words already added.
    string(r.name);
    putWord(r.version, "version");
    // An explicit nondPin changes only the count that is written; the loop below still writes
    // every pin. This allows a count that disagrees with the pins.
    putWord(r.nondPin ? *r.nondPin : static_cast<int>(r.pins.size()), "nondPin");
    for (const Pin& p : r.pins) {
      putWord(p.x, "pin x");
      putWord(p.y, "pin y");
    }
    putWord(r.soe, "soe");
  });
}

PageWriter& PageWriter::add(const Note& r) {
  return record(Kind::Note, r.head, r.second, [&] {
    putWord(r.x, "x");
    putWord(r.y, "y");
    putByteWord(r.color, r.unUsed, "color", "unUsed");
    putWord(r.angle, "angle");
    putWord(r.slant, "slant");
    putWord(r.size, "size");
    putWord(r.oi, "oi");
    putByteWord(r.justification, r.font, "justification", "font");
    string(r.text);
    putWord(r.soe, "soe");
  });
}

PageWriter& PageWriter::add(const Prop& r) {
  return record(Kind::Prop, r.head, r.second, [&] {
    putWord(r.w1, "w1");
    putWord(r.w2, "w2");
    putByteWord(r.color, r.unUsed, "color", "unUsed");
    putWord(r.angle, "angle");
    putWord(r.slant, "slant");
    putWord(r.size, "size");
    putWord(r.oi, "oi");
    putByteWord(r.justification, r.font, "justification", "font");
    string(r.name);
    string(r.value);
    putWord(r.nvvv, "nvvv");
    putWord(r.owner, "owner");
    putWord(r.x1, "x1");
    putWord(r.y1, "y1");
    putWord(r.x2, "x2");
    putWord(r.y2, "y2");
    putWord(r.soe, "soe");
  });
}

PageWriter& PageWriter::add(const Dot& r) {
  return record(Kind::Dot, r.head, r.second, [&] {
    putWord(r.x, "x");
    putWord(r.y, "y");
    string(r.name);
    // The dot ends with these words; unlike the other records it has no soe word.
    for (int t : r.t) putWord(t, "t");
  });
}

PageWriter& PageWriter::wire(int x1, int y1, int x2, int y2) {
  // Like the other short forms below, this leaves the fields without a parameter at the record
  // type's defaults and goes through add(), so the same checks apply.
  Wire r;
  r.x1 = x1;
  r.y1 = y1;
  r.x2 = x2;
  r.y2 = y2;
  return add(r);
}

PageWriter& PageWriter::arc(int x, int y, int radius, int start, int stop) {
  Arc r;
  r.x = x;
  r.y = y;
  r.radius = radius;
  r.start = start;
  r.stop = stop;
  return add(r);
}

PageWriter& PageWriter::comp(int x, int y, const std::string& name, std::vector<Pin> pins) {
  Comp r;
  r.x = x;
  r.y = y;
  r.name = name;
  r.pins = std::move(pins);
  return add(r);
}

PageWriter& PageWriter::note(int x, int y, const std::string& text) {
  Note r;
  r.x = x;
  r.y = y;
  r.text = text;
  return add(r);
}

PageWriter& PageWriter::prop(const std::string& name, const std::string& value, int owner, int x1,
                             int y1, int x2, int y2) {
  Prop r;
  r.name = name;
  r.value = value;
  r.owner = owner;
  r.x1 = x1;
  r.y1 = y1;
  r.x2 = x2;
  r.y2 = y2;
  return add(r);
}

PageWriter& PageWriter::dot(int x, int y, const std::string& name) {
  Dot r;
  r.x = x;
  r.y = y;
  r.name = name;
  return add(r);
}

PageWriter& PageWriter::word(uint16_t w) {
  // Loose words, bytes and strings add no entry to records_, but they enlarge the body and so
  // shift the offsets of later records.
  putWord(w, "word");
  return *this;
}

PageWriter& PageWriter::words(const std::vector<uint16_t>& ws) {
  for (uint16_t w : ws) putWord(w, "word");
  return *this;
}

PageWriter& PageWriter::bytes(const std::vector<uint8_t>& raw) {
  // Stored as single-byte pieces, so the page's byte order does not touch them. An odd count is
  // fine: the words that follow simply start at an odd offset.
  for (uint8_t b : raw) body_.push_back({false, b});
  bodySize_ += raw.size();
  return *this;
}

PageWriter& PageWriter::string(const std::string& s) {
  // Tested on the size_t, before the cast to int below could narrow it.
  if (s.size() > 255) {
    throw std::invalid_argument("string of " + std::to_string(s.size()) +
                                " bytes: at most 255 fit");
  }
  return string(s, static_cast<int>(s.size()));
}

PageWriter& PageWriter::string(const std::string& s, int declared) {
  const size_t pieces = body_.size();
  const size_t start = bodySize_;
  try {
    putString(s, declared);
  } catch (...) {
    // Cuts the pieces and the byte count back together. Inside a record the exception goes on to
    // record(), which removes the rest of that record.
    body_.resize(pieces);
    bodySize_ = start;
    throw;
  }
  return *this;
}

void PageWriter::appendWord(std::vector<uint8_t>& out, uint16_t w) const {
  // Makes room first, because storeWord() only writes to bytes that exist.
  out.resize(out.size() + 2);
  storeWord(out, out.size() - 2, w, order_);
}

std::vector<uint8_t> PageWriter::bytes() const {
  std::vector<uint8_t> out;
  // The 4 covers the two trailer words; it is only a capacity, so a shorter trailer does no harm.
  out.reserve(headerSize() + bodySize_ + 4 + tail_.size());
  if (rawHeader_) {
    out = *rawHeader_;
  } else {
    appendWord(out, header_);
    appendWord(out, headerIgnored_);
  }
  // Each word is put in page order on its own; neighbouring raw bytes are never paired or swapped.
  for (const Piece& p : body_) {
    if (p.isWord) {
      appendWord(out, p.value);
    } else {
      out.push_back(static_cast<uint8_t>(p.value));
    }
  }
  // Full writes both trailer words, FirstWord only this one, None neither. The header word is
  // looked up here, so a header() call made after the records still counts.
  if (trailerMode_ != TrailerMode::None) appendWord(out, trailer_.value_or(header_));
  if (trailerMode_ == TrailerMode::Full) appendWord(out, trailerIgnored_);
  out.insert(out.end(), tail_.begin(), tail_.end());
  return out;
}

std::vector<uint8_t> PageWriter::prefix(size_t n) const {
  std::vector<uint8_t> all = bytes();
  // Only shortens: when n is the page size or more, the whole page is returned.
  if (n < all.size()) all.resize(n);
  return all;
}

void PageWriter::writeFile(const std::string& path) const {
  const std::vector<uint8_t> all = bytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  // Closed before the test, so that a failure in the final flush is seen too. A failed open or
  // write also leaves the stream in a failed state, so one check covers all three.
  out.close();
  if (!out) throw std::runtime_error("cannot write page file " + path);
}

std::vector<RecordInfo> PageWriter::records() const {
  std::vector<RecordInfo> out = records_;
  // Added to a copy and at call time, because header() or rawHeader() may change the header's
  // length after records were added. The results are offsets into the page that bytes() gives.
  for (RecordInfo& r : out) r.offset += headerSize();
  return out;
}

}  // namespace zpbtest
