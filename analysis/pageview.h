// pageview.h - the lossless page view: every record of both sets in file order, with its offset.
//
// Built from the reading module's observer and raw chains, so it sees exactly what a load sees:
// the header, each record read whole with its offset and length, the trailer, and where a broken
// page broke. Fields carry the names the record classes use (schematic/lazolvaneschdatatype.h),
// 8-bit fields as signed bytes and 16-bit fields as signed words, plus the words the record
// classes leave unfilled: the property's two words after its keyword word (w1, w2), the dot's
// thirteen words (t0 to t12) and the component's pin pairs, in file order.
//
// Texts are the page's bytes, interned in the process-wide text table and valid as long as the
// view (it holds their epoch: schematic/lazolvaneschtexts.h); a text ends at its first zero
// byte, as the reader reads it.
#ifndef ZPB_ANALYSIS_PAGEVIEW_H
#define ZPB_ANALYSIS_PAGEVIEW_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "schematic/lazolvaneschtexts.h"

namespace zpb {

// Record kinds, by their keyword (bits 0 to 6 of a record's first word).
enum class RecordKind : uint8_t {
  Component = 5,
  Wire = 6,
  Arc = 7,
  Note = 8,
  Property = 9,
  Dot = 10
};

// "component", "wire", "arc", "note", "property", "dot".
const char* kindName(RecordKind kind);
// The kinds in keyword order, for tables by kind.
constexpr RecordKind kAllKinds[] = {RecordKind::Component, RecordKind::Wire,     RecordKind::Arc,
                                    RecordKind::Note,      RecordKind::Property, RecordKind::Dot};

struct PinPair {
  int16_t x = 0, y = 0;
};

// A component's pin pairs, in storage its holder keeps (PageView::pinPairs for the view's).
struct PinList {
  const PinPair* data = nullptr;
  std::size_t count = 0;
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const PinPair* begin() const { return data; }
  const PinPair* end() const { return data + count; }
  const PinPair& operator[](std::size_t i) const { return data[i]; }
};

struct WireFields {
  int8_t nUsed = 0, head = 0;
  int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int8_t lt = 0, unUsed = 0;
  int16_t pattern = 0, soe = 0;
};

struct ArcFields {
  int8_t nUsed = 0, head = 0;
  int16_t x = 0, y = 0, radius = 0, start = 0, stop = 0;
  int8_t color = 0, unUsed = 0;
  int16_t soe = 0;
};

struct ComponentFields {
  int8_t nUsed = 0, head = 0;
  int16_t x = 0, y = 0;
  int8_t color = 0, unUsed = 0;
  int16_t angle = 0, spare = 0;
  const char* name = "";
  int16_t version = 0, nondPin = 0;
  PinList pins;  // file order; as many as nondPin when it is positive
  int16_t soe = 0;
};

struct NoteFields {
  int8_t nUsed = 0, head = 0;
  int16_t x = 0, y = 0;
  int8_t color = 0, unUsed = 0;
  int16_t angle = 0, slant = 0, size = 0, oi = 0;
  int8_t justification = 0, font = 0;
  const char* text = "";
  int16_t soe = 0;
};

struct PropertyFields {  // the texts first: 48 bytes, hundreds of thousands on a page
  const char* name = "";
  const char* value = "";
  int8_t nUsed = 0, head = 0;
  int16_t w1 = 0, w2 = 0;  // not interpreted; the record class's x and y stay unfilled
  int8_t color = 0, unUsed = 0;
  int16_t angle = 0, slant = 0, size = 0, oi = 0;
  int8_t justification = 0, font = 0;
  int16_t nvvv = 0, owner = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, soe = 0;
};

struct DotFields {
  int8_t drawingNo = 0, head = 0;
  int16_t x = 0, y = 0;
  const char* name = "";
  // t0 to t12, where the record class has xdisp, spare1, bubbleable, defaultState, x2, spare2,
  // x3, spare3, f, size, angle, justification and soe (which the reader leaves zero).
  std::array<int16_t, 13> t{};
};

// One record as the file holds it: 24 bytes, a record of the page each. `index` points into the
// PageView's vector of its kind.
struct PageRecord {
  static constexpr uint32_t kNoRaw = UINT32_MAX;
  long offset = 0;     // bytes from the start of the file to its first word
  int32_t length = 0;  // its size in bytes
  uint32_t index = 0;
  // Which of PageView::rawStarts tells where the record's bytes start (PageView::raw), when its
  // fields do not show them all: a text holding a zero byte (the reader ends it there), a filler
  // byte after a text of even length that is not zero, or an empty text whose ignored first byte
  // is not zero. kNoRaw otherwise, and for a page that is not a regular file (it cannot be read
  // a second time).
  uint32_t rawAt = kNoRaw;
  uint16_t w0 = 0;  // its first word: keyword byte low, head byte high
  RecordKind kind = RecordKind::Wire;
  uint8_t set = 0;  // 0: the first record set (the one the reader hands out), 1: the second
};

// A record's bytes as PageView::raw gives them: empty when its fields show them all.
struct RecordBytes {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  bool empty() const { return size == 0; }
  const uint8_t* begin() const { return data; }
  const uint8_t* end() const { return data + size; }
};

// Where and why a load stopped short.
struct PageFailure {
  long offset = -1;   // where the item that broke starts; -1: the file did not open
  long consumed = 0;  // bytes read when it broke
  // Kind of the record that broke, when the break came inside a record (known from the chain
  // that holds a record read part way); `inRecord` false: it broke in the header, where a
  // record or the trailer should begin, or in the trailer.
  bool inRecord = false;
  RecordKind kind = RecordKind::Wire;
  int set = 0;
};

// The whole page.
class PageView {
 public:
  PageView() = default;
  // Moved, never copied: the components' pins point into its own pinPairs.
  PageView(PageView&&) = default;
  PageView& operator=(PageView&&) = default;
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  LAZolvaneSchTextHold texts;  // first: held before the load interns the page's texts
  std::string path;            // as given
  bool opened = false;         // false: the file could not be opened (the reader printed why)
  bool complete = false;       // true: the trailer was read; every record is listed
  bool header = false;         // the header word was read
  bool bigEndian = false;
  uint16_t headerWord = 0;      // H
  uint16_t headerIgnored = 0;   // the word after H (read from the file; 0 when it is not there)
  long fileSize = -1;           // -1 when unknown (not a regular file)
  long trailerOffset = -1;      // where the trailer starts; -1 when it was not read
  uint16_t trailerIgnored = 0;  // the word after the trailer's H
  long afterTrailer = 0;        // bytes after the trailer's second word
  std::vector<uint8_t> tail;    // those bytes, as they stand
  PageFailure failure;          // when !complete

  // Every record read whole, in file order, both sets.
  std::vector<PageRecord> records;
  std::vector<ComponentFields> components;
  std::vector<WireFields> wires;
  std::vector<ArcFields> arcs;
  std::vector<NoteFields> notes;
  std::vector<PropertyFields> properties;
  std::vector<DotFields> dots;

  // Typed access to a record's fields; the record's kind must match.
  const ComponentFields& component(const PageRecord& r) const { return components[r.index]; }
  const WireFields& wire(const PageRecord& r) const { return wires[r.index]; }
  const ArcFields& arc(const PageRecord& r) const { return arcs[r.index]; }
  const NoteFields& note(const PageRecord& r) const { return notes[r.index]; }
  const PropertyFields& property(const PageRecord& r) const { return properties[r.index]; }
  const DotFields& dot(const PageRecord& r) const { return dots[r.index]; }

  // Every component's pins, one component after another in the order of `components`.
  std::vector<PinPair> pinPairs;
  // Points every component's pins (their count set) at pinPairs, taken in that order.
  void placePins();

  // The bytes of the records that keep them (PageRecord::rawAt), one after another, and where
  // each starts.
  std::vector<uint8_t> rawBytes;
  std::vector<std::size_t> rawStarts;
  // True when every record's texts were compared with the file's bytes (a regular file read
  // again whole): a record without kept bytes then has texts that show every byte it stores.
  bool textsRead = false;
  RecordBytes raw(const PageRecord& r) const {
    if (r.rawAt == PageRecord::kNoRaw) return {};
    return {rawBytes.data() + rawStarts[r.rawAt], static_cast<std::size_t>(r.length)};
  }
  // Keeps the record's `length` bytes from `bytes`.
  void keepRaw(PageRecord& r, const uint8_t* bytes);

  // Records of one set and kind, counted.
  std::size_t count(RecordKind kind, int set) const;
};

// The first set's records of each kind, every list in file order (numbers into
// PageView::records): one pass over the records for the analyses that walk a kind at a time.
struct FirstSetRecords {
  std::vector<std::size_t> components, wires, arcs, notes, properties, dots;
  const std::vector<std::size_t>& of(RecordKind kind) const;
};
FirstSetRecords firstSetRecords(const PageView& view);

// Loads the page at path once, watching the load. Never throws for a bad page: a page that does
// not load gives complete false with the failure filled in, after the reading module has printed
// its one line on the standard error stream (as every load does). A path longer than the
// schematic reader accepts (ZPB_MAX_PATH) is refused the same way, with the system's report.
PageView loadPageView(const std::string& path);

// The view of a load that someone else makes: while the watch lives, the next reader constructed
// on this thread (a parser's, a translator's) loads through the watch's observer, and take(),
// called while that reader still lives (its chains are read then), gives the same view as
// loadPageView(path) would, without loading the page again or printing its failure line twice.
// When path is longer than the reader accepts, take() is loadPageView(path) (which refuses it);
// when no load was watched, take() gives a view that did not open, and prints nothing. Use on
// one thread; take() once.
class PageViewWatch {
 public:
  explicit PageViewWatch(const std::string& path);
  PageViewWatch(const PageViewWatch&) = delete;
  PageViewWatch& operator=(const PageViewWatch&) = delete;
  ~PageViewWatch();

  PageView take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zpb

#endif  // ZPB_ANALYSIS_PAGEVIEW_H
