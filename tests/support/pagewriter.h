// Test-side builder of binary page files: header, six record kinds, strings, trailer.
#ifndef ZPB_TESTS_SUPPORT_PAGEWRITER_H
#define ZPB_TESTS_SUPPORT_PAGEWRITER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zpbtest {

// Byte order of every word of a page.
enum class Order { Little, Big };

// Record kinds by keyword (the low 7 bits of a record's first word).
enum class Kind : uint8_t { Comp = 5, Wire = 6, Arc = 7, Note = 8, Prop = 9, Dot = 10 };

// What follows the records.
enum class TrailerMode {
  Full,       // H (or the trailer word set) then the trailer's ignored word
  FirstWord,  // only the trailer word: the page then ends too early
  None,       // nothing: the page ends where a record or the trailer should begin
};

// Record fields. Every number is a plain int so tests can write -1 or 0xFFFF alike;
// PageWriter checks the range when the record is added: word fields take -32768..65535,
// byte fields -128..255, anything else throws std::invalid_argument. Strings are raw
// bytes (zeros included), at most 255 of them.
//
// Every record also carries `head` (hi byte of its first word) and `second` (sets bit 7
// of the keyword byte: the record belongs to the second record set). Both come last so
// aggregate initialisation reads in file order: Wire{0, 0, 100, 0}.

struct Wire {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int lt = 0, unUsed = 0;  // bytes: lo, hi of w5
  int pattern = 0;
  int soe = 0;
  int head = 0;
  bool second = false;
};

struct Arc {
  int x = 0, y = 0;
  int radius = 0, start = 0, stop = 0;
  int color = 0, unUsed = 0;  // bytes: lo, hi of w6
  int soe = 0;
  int head = 0;
  bool second = false;
};

struct Pin {
  int x = 0, y = 0;
};

struct Comp {
  int x = 0, y = 0;
  int color = 0, unUsed = 0;  // bytes: lo, hi of w3
  int angle = 0;
  int spare = 0;
  std::string name{};
  int version = 0;
  std::vector<Pin> pins{};
  // Written as nondPin; unset means pins.size(). May disagree with the pairs written.
  std::optional<int> nondPin{};
  int soe = 0;
  int head = 0;
  bool second = false;
};

struct Note {
  int x = 0, y = 0;
  int color = 0, unUsed = 0;  // bytes: lo, hi of w3
  int angle = 0, slant = 0, size = 0, oi = 0;
  int justification = 0, font = 0;  // bytes: lo, hi of w8
  std::string text{};
  int soe = 0;
  int head = 0;
  bool second = false;
};

struct Prop {
  int w1 = 0, w2 = 0;  // not interpreted by the reader
  int color = 0, unUsed = 0;
  int angle = 0, slant = 0, size = 0, oi = 0;
  int justification = 0, font = 0;
  std::string name{}, value{};
  int nvvv = 0, owner = 0;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // owner coordinates p2..p5
  int soe = 0;
  int head = 0;
  bool second = false;
};

struct Dot {
  int x = 0, y = 0;
  std::string name{};
  std::array<int, 13> t{};  // t0..t12, not interpreted by the reader
  int head = 0;
  bool second = false;
};

// Where a record landed in the page: absolute byte offset of its first word, its length
// in bytes, its kind and set.
struct RecordInfo {
  Kind kind;
  bool second;
  size_t offset;
  size_t length;
};

// Builds one page in memory. Header and trailer settings may change at any time, and so
// may the byte order: values are kept as words and laid out when bytes() is called.
// Record offsets count the header as it stands at the time of the query.
class PageWriter {
 public:
  static constexpr uint16_t kDefaultHeader = 517;  // 0x0205: hi byte 2, lo byte not 2

  explicit PageWriter(Order order = Order::Little) : order_(order) {}

  Order order() const { return order_; }
  void setOrder(Order order) { order_ = order; }

  // Header word H (also the default trailer word) and the ignored word after it.
  PageWriter& header(uint16_t h, uint16_t ignored = 0);
  // Replaces the whole 4-byte header with these bytes, as they stand (e.g. 02 02, or
  // nothing for an empty page). The byte order does not apply to them.
  PageWriter& rawHeader(std::vector<uint8_t> bytes);
  uint16_t headerWord() const { return header_; }

  // Trailer word (defaults to the header word H) and its ignored word.
  PageWriter& trailer(uint16_t word, uint16_t ignored = 0);
  PageWriter& trailerIgnored(uint16_t ignored);
  PageWriter& trailerMode(TrailerMode mode);
  // Bytes after the trailer, written as they stand.
  PageWriter& tail(std::vector<uint8_t> bytes);

  // The byte standing in for ignored string bytes: the filler after an even length and
  // the first character of an empty string. Applies to strings written from now on.
  PageWriter& filler(uint8_t byte);

  // Records. Each is laid out at once; its place is listed in records().
  PageWriter& add(const Wire& r);
  PageWriter& add(const Arc& r);
  PageWriter& add(const Comp& r);
  PageWriter& add(const Note& r);
  PageWriter& add(const Prop& r);
  PageWriter& add(const Dot& r);

  // Shorthands for the usual case, every other field at its default.
  PageWriter& wire(int x1, int y1, int x2, int y2);
  PageWriter& arc(int x, int y, int radius, int start, int stop);
  PageWriter& comp(int x, int y, const std::string& name, std::vector<Pin> pins = {});
  PageWriter& note(int x, int y, const std::string& text);
  PageWriter& prop(const std::string& name, const std::string& value, int owner, int x1, int y1,
                   int x2 = 0, int y2 = 0);
  PageWriter& dot(int x, int y, const std::string& name);

  // Escape hatches for corrupt pages; not listed in records().
  PageWriter& word(uint16_t w);
  PageWriter& words(const std::vector<uint16_t>& ws);
  PageWriter& bytes(const std::vector<uint8_t>& raw);  // as they stand, no byte order
  // A string as records carry it. Throws std::invalid_argument above 255 bytes.
  PageWriter& string(const std::string& s);
  // A string whose length byte says `declared` (0..255) whatever the bytes given; the
  // words written follow the bytes: one for 0 or 1 bytes, then one per two more.
  PageWriter& string(const std::string& s, int declared);

  // The whole page: header, records, trailer, tail.
  std::vector<uint8_t> bytes() const;
  // The first n bytes of the page (all of it when n is larger).
  std::vector<uint8_t> prefix(size_t n) const;
  // Writes bytes() to path; throws std::runtime_error when that fails.
  void writeFile(const std::string& path) const;

  // Every record added so far, in file order, with offsets from the start of the page.
  std::vector<RecordInfo> records() const;
  // Absolute byte offset where the next item will go (the end of the records so far).
  size_t offset() const { return headerSize() + bodySize_; }

 private:
  struct Piece {
    bool isWord;
    uint16_t value;  // a word, or one raw byte
  };

  size_t headerSize() const { return rawHeader_ ? rawHeader_->size() : 4; }
  // Adds one record: its keyword word, then what `fields` puts; all or nothing.
  template <typename Fn>
  PageWriter& record(Kind kind, int head, bool second, Fn&& fields);
  void putWord(int value, const char* field);
  void putByteWord(int lo, int hi, const char* loField, const char* hiField);  // lo | hi << 8
  void putString(const std::string& s, int declared);
  void appendWord(std::vector<uint8_t>& out, uint16_t w) const;

  Order order_;
  uint16_t header_ = kDefaultHeader;
  uint16_t headerIgnored_ = 0;
  std::optional<std::vector<uint8_t>> rawHeader_;
  std::optional<uint16_t> trailer_;
  uint16_t trailerIgnored_ = 0;
  TrailerMode trailerMode_ = TrailerMode::Full;
  std::vector<uint8_t> tail_;
  uint8_t filler_ = 0;
  std::vector<Piece> body_;
  size_t bodySize_ = 0;
  std::vector<RecordInfo> records_;  // offsets relative to the end of the header
};

// Stores word w at byte offset off of page in the given order (for patching a page
// after the fact). Throws std::out_of_range when the word does not fit.
void storeWord(std::vector<uint8_t>& page, size_t off, uint16_t w, Order order);

// Number of bytes a string of length L takes in a page: L + 1 rounded up to even.
constexpr size_t stringBytes(size_t len) { return (len + 2) / 2 * 2; }

// ---------------------------------------------------------------------------------------
// Page descriptions: a line-based text form of a page, for tests, seeds and sample pages.
//
//   # a wire and a resistor with one property, big-endian
//   order big
//   wire 0 0 100 0 pattern=-1
//   comp 120 -40 "RES" version=2 pins=(10,0)(20,0) color=3
//   prop "PATH" "I7" owner=0 at=120,-40 nvvv=1025
//   note 10 20 "Hello" size=10 just=1
//   arc 50 50 10 0 90
//   dot 5 5 "N1" second
//
// One statement per line; blank lines are skipped and '#' outside quotes starts a comment.
// Tokens are separated by blanks:
//   number   decimal with an optional '-', or hexadecimal 0xNN (no octal)
//   string   "..." of raw bytes; escapes \\ \" \n \r \t \0 and \xNN (two hex digits)
//   KEY=VAL  any field by its name (case ignored); VAL is a number or a string as the field
//   flag     a bare word, e.g. `second`
// Records take their leading fields positionally, in the order shown, then KEY=VAL for any
// field. Every record also takes head=N (hi byte of its first word) and the flag `second`
// (set bit: the record goes to the second record set).
//   wire X1 Y1 X2 Y2            x1 y1 x2 y2 lt unUsed pattern soe
//   arc X Y RADIUS START STOP   x y radius start stop color unUsed soe
//   comp X Y NAME               x y color unUsed angle spare name version nondPin soe,
//                               pins=(X,Y)(X,Y)... or pins=() (nondPin defaults to the
//                               number of pairs; nondPin=N writes N whatever the pairs)
//   note X Y TEXT               x y color unUsed angle slant size oi justification font
//                               text soe
//   prop NAME VALUE             w1 w2 color unUsed angle slant size oi justification font
//                               name value nvvv owner x1 y1 x2 y2 soe, at=X1,Y1[,X2,Y2]
//   dot X Y NAME                x y name t0 .. t12, t=A,B,... (from t0 on)
// `just` is short for justification. Fields left out are 0 (strings empty).
// Page settings, anywhere in the text:
//   order little|big            byte order (default: the one given to fromText)
//   header H [IGNORED]          header word (default 517) and the word after it;
//                               also ignored=N
//   header-bytes BYTES          the header's raw bytes instead of the two words
//   trailer [WORD [IGNORED]]    trailer word (default: the header word) and the word
//                               after it; flags `first-only` (only the trailer word) and
//                               `none` (no trailer at all)
//   tail BYTES                  bytes after the trailer
//   filler N                    byte written for ignored string bytes (default 0)
// Raw items, for corrupt pages (not listed as records):
//   word W...                   words in the page's byte order
//   bytes BYTES                 bytes as they stand
//   str STRING [len=L]          a string; len= declares a length other than its own
// BYTES is a list of two-digit hex bytes (02 05 ff) and quoted strings, mixed freely.

// Thrown for a description that does not parse; what() starts with "line N: ".
class TextError : public std::runtime_error {
 public:
  TextError(int line, const std::string& message);
  int line() const { return line_; }

 private:
  int line_;
};

// Builds the page a description gives, starting from `order`. Throws TextError.
PageWriter fromText(const std::string& text, Order order = Order::Little);

}  // namespace zpbtest

#endif  // ZPB_TESTS_SUPPORT_PAGEWRITER_H
