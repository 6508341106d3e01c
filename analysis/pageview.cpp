// pageview.cpp - one watched load, its raw chains turned back into file order.
#include "analysis/pageview.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>

#include "analysis/nodefields.h"
#include "reader/binpage.h"
#include "reader/zone.h"
#include "schematic/lazolvaneschreader.h"

namespace zpb {

namespace {

// What the observer hears during one load; the callbacks only record.
struct Watch {
  bool header = false;
  unsigned headerWord = 0;
  bool swapped = false;
  std::vector<PageRecord> records;  // as heard; their fields are filled in afterwards
  bool trailer = false;
  long trailerOffset = -1;
  bool failed = false;
  long failedItem = -1;
  long consumed = 0;
  binpage_s* page = nullptr;
  bool used = false;      // a load reported to this watch
  bool reserved = false;  // records has room for every record the file can hold
};

void onHeader(void* ctx, unsigned headerword, int swapped) {
  auto* w = static_cast<Watch*>(ctx);
  w->header = true;
  w->headerWord = headerword;
  w->swapped = swapped != 0;
}
void onRecord(void* ctx, long offset, unsigned w0, long length) {
  PageRecord& r = static_cast<Watch*>(ctx)->records.emplace_back();
  r.offset = offset;
  r.length = static_cast<int32_t>(length);
  r.w0 = static_cast<uint16_t>(w0);
}
void onTrailer(void* ctx, long offset) {
  auto* w = static_cast<Watch*>(ctx);
  w->trailer = true;
  w->trailerOffset = offset;
}
void onFailure(void* ctx, long itemoffset, long consumed) {
  auto* w = static_cast<Watch*>(ctx);
  w->failed = true;
  w->failedItem = itemoffset;
  w->consumed = consumed;
  w->used = true;
}
void onPage(void* ctx, binpage_s* page) {
  auto* w = static_cast<Watch*>(ctx);
  w->page = page;
  w->used = true;
}

// The callbacks keep offsets and the page; its texts are read after the load, which may
// therefore intern them in batches.
constexpr binobserver_s kObserver = {onHeader, onRecord, onTrailer, onFailure, onPage, 1};

struct ZoneDeleter {
  void operator()(zone_s* zone) const { zonedestroy(zone); }
};

// The file's bytes, read once more after the load: the load keeps neither the two ignored words,
// nor the bytes after the trailer, nor the bytes of a text that its record's fields cannot show.
// Read through one window that slides along as the records are looked at (from the last to
// the first), so that a large page touches no more fresh memory than the window's.
class FileBytes {
 public:
  // A thirty-second of the file, within these bounds: a small page's view is built beside little
  // more than its own bytes, a large page's in a few dozen reads.
  static constexpr std::size_t kLeastWindow = 16 * 1024, kMostWindow = 256 * 1024;

  FileBytes(const std::string& path, bool bigEndian) : big_(bigEndian) {
    // Read in windows of its own: the stream needs no buffer besides.
    in_.rdbuf()->pubsetbuf(nullptr, 0);
    in_.open(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in_ ? static_cast<std::streamoff>(in_.tellg()) : -1;
    if (size > 0) size_ = static_cast<std::size_t>(size);
    windowSize_ = std::min(kMostWindow, std::max(kLeastWindow, size_ / 32));
  }
  bool has(long offset, long n) const {
    return offset >= 0 && n >= 0 &&
           static_cast<std::size_t>(offset) + static_cast<std::size_t>(n) <= size_;
  }
  // The word at offset in the file's byte order; 0 when it is not there.
  uint16_t word(long offset) {
    const uint8_t* b = at(offset, 2);
    if (b == nullptr) return 0;
    return big_ ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
  }
  // The n bytes at offset, valid until the next call; null when they cannot all be read.
  const uint8_t* at(long offset, long n) {
    if (!has(offset, n)) return nullptr;
    const std::size_t from = static_cast<std::size_t>(offset);
    const std::size_t count = static_cast<std::size_t>(n);
    if (from < start_ || from + count > start_ + filled_) {
      // Not zeroed first: the read fills what it can, and only what it filled is used. A window
      // for bytes before the one held ends with them (the records are looked at backwards).
      const std::size_t span = std::max(windowSize_, count);
      std::size_t begin = from;
      if (filled_ != 0 && from < start_) begin = from + count > span ? from + count - span : 0;
      const std::size_t want = std::min(size_ - begin, span);
      if (want > capacity_) {
        window_.reset(new uint8_t[want]);
        capacity_ = want;
      }
      in_.clear();
      in_.seekg(static_cast<std::streamoff>(begin));
      in_.read(reinterpret_cast<char*>(window_.get()), static_cast<std::streamsize>(want));
      start_ = begin;
      filled_ = in_.gcount() > 0 ? static_cast<std::size_t>(in_.gcount()) : 0;
      if (from + count > start_ + filled_) return nullptr;
    }
    return window_.get() + (from - start_);
  }
  std::vector<uint8_t> range(long offset, long n) {
    const uint8_t* from = at(offset, n);
    if (from == nullptr) return {};
    return std::vector<uint8_t>(from, from + n);
  }
  std::size_t size() const { return size_; }

 private:
  std::ifstream in_;
  std::unique_ptr<uint8_t[]> window_;
  std::size_t capacity_ = 0;
  std::size_t start_ = 0, filled_ = 0;  // the file's bytes [start_, start_ + filled_) are held
  std::size_t size_ = 0;
  std::size_t windowSize_ = kLeastWindow;
  bool big_;
};

// Whether the text read from the string at `at` of a record's bytes shows every byte the
// string stores: its length byte, no zero byte cut it short, a zero filler after an even length,
// a zero first byte when it is empty. `textLength` is the length of the text read (the load's,
// its strlen). Moves `at` past the string; false when the string does not fit in the record.
struct RecordText {
  const uint8_t* bytes;
  std::size_t size;
  bool big;
  bool exact(std::size_t& at, std::size_t textLength) const {
    if (at + 2 > size) return false;
    // The string's first word: its length in the high byte, its first byte (or filler) low.
    const uint8_t low = bytes[at + (big ? 1 : 0)], length = bytes[at + (big ? 0 : 1)];
    const std::size_t start = at;
    at += (static_cast<std::size_t>(length) + 2) / 2 * 2;
    if (at > size || textLength != length) return false;
    if (length == 0) return low == 0;
    // The filler: the low byte of the string's last word.
    if (length % 2 == 0) return bytes[start + length + (big ? 1 : 0)] == 0;
    return true;
  }
};

}  // namespace

const char* kindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::Component:
      return "component";
    case RecordKind::Wire:
      return "wire";
    case RecordKind::Arc:
      return "arc";
    case RecordKind::Note:
      return "note";
    case RecordKind::Property:
      return "property";
    case RecordKind::Dot:
      return "dot";
  }
  return "?";
}

const std::vector<std::size_t>& FirstSetRecords::of(RecordKind kind) const {
  switch (kind) {
    case RecordKind::Component:
      return components;
    case RecordKind::Wire:
      return wires;
    case RecordKind::Arc:
      return arcs;
    case RecordKind::Note:
      return notes;
    case RecordKind::Property:
      return properties;
    case RecordKind::Dot:
      break;
  }
  return dots;
}

FirstSetRecords firstSetRecords(const PageView& view) {
  FirstSetRecords lists;
  std::vector<std::size_t>* byKind[] = {&lists.components, &lists.wires,      &lists.arcs,
                                        &lists.notes,      &lists.properties, &lists.dots};
  // Room for every record of the kind: the second set is as a rule empty.
  lists.components.reserve(view.components.size());
  lists.wires.reserve(view.wires.size());
  lists.arcs.reserve(view.arcs.size());
  lists.notes.reserve(view.notes.size());
  lists.properties.reserve(view.properties.size());
  lists.dots.reserve(view.dots.size());
  const std::size_t n = view.records.size();
  for (std::size_t i = 0; i < n; ++i) {
    const PageRecord& r = view.records[i];
    if (r.set == 0)
      byKind[static_cast<int>(r.kind) - static_cast<int>(RecordKind::Component)]->push_back(i);
  }
  return lists;
}

void PageView::placePins() {
  std::size_t at = 0;
  for (ComponentFields& c : components) {
    c.pins.data = pinPairs.data() + at;
    at += c.pins.count;
  }
}

void PageView::keepRaw(PageRecord& r, const uint8_t* bytes) {
  r.rawAt = static_cast<uint32_t>(rawStarts.size());
  rawStarts.push_back(rawBytes.size());
  rawBytes.insert(rawBytes.end(), bytes, bytes + r.length);
}

std::size_t PageView::count(RecordKind kind, int set) const {
  return static_cast<std::size_t>(
      std::count_if(records.begin(), records.end(),
                    [&](const PageRecord& r) { return r.kind == kind && r.set == set; }));
}

namespace {

// One kind's chain of one set, walked from its head (the file's last record of the kind) as
// the records are looked at from the last to the first.
template <typename Node>
struct Cursor {
  const Node* at = nullptr;
  std::size_t length = 0;  // nodes in the chain (counted for a broken page only)
  const Node* take() {
    const Node* n = at;
    if (n != nullptr) at = n->next;
    return n;
  }
};

template <typename Node>
std::size_t chainLength(const Node* n) {
  std::size_t length = 0;
  for (; n != nullptr; n = n->next) ++length;
  return length;
}

constexpr std::size_t kKinds = 6;
std::size_t kindSlot(RecordKind kind) {
  return static_cast<std::size_t>(kind) - static_cast<std::size_t>(RecordKind::Component);
}

// The view of one watched load, made while its chains live: one pass over the records in file
// order for their kinds and places, one from the last to the first that reads each record's
// node at its chain's head and its bytes from the file.
void buildView(PageView& view, Watch& watch, bool loaded) {
  const std::string& path = view.path;
  view.opened = loaded || watch.failedItem >= 0;
  view.complete = loaded;
  view.header = watch.header;
  view.bigEndian = watch.swapped;
  view.headerWord = static_cast<uint16_t>(watch.headerWord);
  if (!view.opened) return;

  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    auto size = std::filesystem::file_size(path, error);
    if (!error) view.fileSize = static_cast<long>(size);
  }

  view.records = std::move(watch.records);
  // Heard one by one into room reserved for the most a file of its size holds (reserveRecords):
  // the room never touched costs address space only, and copying the list to fit would touch as
  // much again. A list that grew by doubling gives back what it will not use.
  if (!watch.reserved && view.records.capacity() - view.records.size() > view.records.size() / 8)
    view.records.shrink_to_fit();

  // Kinds, sets and places in the lists by kind; the records of each kind and set.
  std::size_t ofKind[kKinds] = {};
  std::size_t ofSet[kKinds][2] = {};
  std::size_t pinRoom = 0;  // the most pins the component records can hold (four bytes a pin)
  for (PageRecord& r : view.records) {
    r.set = (r.w0 & BINKW_SETBIT) != 0 ? 1 : 0;
    r.kind = static_cast<RecordKind>(r.w0 & BINKW_MASK);
    const std::size_t k = kindSlot(r.kind);
    if (k >= kKinds) continue;  // the load hears records of the six kinds only
    r.index = static_cast<uint32_t>(ofKind[k]++);
    ++ofSet[k][r.set];
    if (r.kind == RecordKind::Component) pinRoom += static_cast<std::size_t>(r.length) / 4;
  }
  view.components.resize(ofKind[kindSlot(RecordKind::Component)]);
  view.wires.resize(ofKind[kindSlot(RecordKind::Wire)]);
  view.arcs.resize(ofKind[kindSlot(RecordKind::Arc)]);
  view.notes.resize(ofKind[kindSlot(RecordKind::Note)]);
  view.properties.resize(ofKind[kindSlot(RecordKind::Property)]);
  view.dots.resize(ofKind[kindSlot(RecordKind::Dot)]);

  // Every chain of the page. Records read whole take their nodes; a node read part way (the
  // head of the chain that broke) is passed over: only a broken page's chains are counted.
  Cursor<bincomp_s> comps[2];
  Cursor<binwire_s> wires[2];
  Cursor<binarc_s> arcs[2];
  Cursor<binnote_s> notes[2];
  Cursor<binprop_s> props[2];
  Cursor<binconn_s> conns[2];
  if (watch.page != nullptr) {
    for (int s = 0; s < 2; ++s) {
      const binset_s* set = watch.page->sets[s];
      comps[s].at = set->comps;
      wires[s].at = set->wires;
      arcs[s].at = set->arcs;
      notes[s].at = set->notes;
      props[s].at = set->props;
      conns[s].at = set->conns;
    }
  }
  if (!view.complete) {
    view.failure.offset = watch.failedItem;
    view.failure.consumed = watch.consumed;
    // The chain holding one node more than its whole records holds the record that broke.
    auto broke = [&](auto(&chain)[2], RecordKind k) {
      for (int s = 0; s < 2; ++s) {
        chain[s].length = chainLength(chain[s].at);
        if (chain[s].length > ofSet[kindSlot(k)][s]) {
          view.failure.inRecord = true;
          view.failure.kind = k;
          view.failure.set = s;
          for (std::size_t n = ofSet[kindSlot(k)][s]; n < chain[s].length; ++n) chain[s].take();
        }
      }
    };
    broke(comps, RecordKind::Component);
    broke(wires, RecordKind::Wire);
    broke(arcs, RecordKind::Arc);
    broke(notes, RecordKind::Note);
    broke(props, RecordKind::Property);
    broke(conns, RecordKind::Dot);
  }

  // Room for every pin, so that the list grows in place. The components come from the last to
  // the first and each one's pins from its last to its first: the list is made backwards and
  // turned around at the end.
  view.pinPairs.reserve(pinRoom);

  // What the load does not keep comes from the file itself, which the load has just read whole
  // (only a regular file can be read again).
  std::unique_ptr<FileBytes> file;
  if (view.fileSize >= 0) file.reset(new FileBytes(path, view.bigEndian));
  view.textsRead = file != nullptr;
  for (std::size_t i = view.records.size(); i-- > 0;) {
    PageRecord& r = view.records[i];
    const uint8_t* bytes = file != nullptr ? file->at(r.offset, r.length) : nullptr;
    if (file != nullptr && bytes == nullptr) view.textsRead = false;
    const RecordText text{bytes, static_cast<std::size_t>(r.length), view.bigEndian};
    std::size_t at = 0;
    bool exact = true;
    switch (r.kind) {
      case RecordKind::Component:
        if (const bincomp_s* n = comps[r.set].take()) {
          ComponentFields& f = view.components[r.index];
          fillFieldsButPins(*n, f);
          for (const binpin_s* p = n->pins; p != nullptr; p = p->next) {
            view.pinPairs.push_back({nodefields::sw(p->x), nodefields::sw(p->y)});
            ++f.pins.count;
          }
          at = 12;
          if (bytes != nullptr) exact = text.exact(at, n->namelen);
        }
        break;
      case RecordKind::Wire:
        if (const binwire_s* n = wires[r.set].take()) fillFields(*n, view.wires[r.index]);
        break;
      case RecordKind::Arc:
        if (const binarc_s* n = arcs[r.set].take()) fillFields(*n, view.arcs[r.index]);
        break;
      case RecordKind::Note:
        if (const binnote_s* n = notes[r.set].take()) {
          fillFields(*n, view.notes[r.index]);
          at = 18;
          if (bytes != nullptr) exact = text.exact(at, n->textlen);
        }
        break;
      case RecordKind::Property:
        if (const binprop_s* n = props[r.set].take()) {
          fillFields(*n, view.properties[r.index]);
          at = 18;
          if (bytes != nullptr) exact = text.exact(at, n->namelen) && text.exact(at, n->valuelen);
        }
        break;
      case RecordKind::Dot:
        if (const binconn_s* n = conns[r.set].take()) {
          fillFields(*n, view.dots[r.index]);
          at = 6;
          if (bytes != nullptr) exact = text.exact(at, n->namelen);
        }
        break;
    }
    if (!exact) view.keepRaw(r, bytes);
  }
  std::reverse(view.pinPairs.begin(), view.pinPairs.end());
  view.placePins();

  if (file == nullptr) {
    if (view.complete) view.trailerOffset = watch.trailerOffset;
    return;
  }
  if (view.header) view.headerIgnored = file->word(2);
  if (view.complete) {
    view.trailerOffset = watch.trailerOffset;
    view.trailerIgnored = file->word(watch.trailerOffset + 2);
    const long end = watch.trailerOffset + BIN_HEADERBYTES;
    view.tail = file->range(end, std::max(0L, static_cast<long>(file->size()) - end));
    view.afterTrailer = static_cast<long>(view.tail.size());
  }
}

// Room for as many records as a page file of its size can hold (none is shorter than a wire),
// so that the list is never moved while the load grows it: reserved and never touched, the rest
// costs address space only. Not for a file whose size is unknown.
void reserveRecords(Watch& watch, const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  if (error || bytes == 0) return;
  const std::uintmax_t most = bytes / BIN_WIREBYTES;
  if (most > watch.records.max_size()) return;
  try {
    watch.records.reserve(static_cast<std::size_t>(most));
    watch.reserved = true;
  } catch (const std::bad_alloc&) {
    // No such room to be had at once: the list grows as the records come.
  }
}

}  // namespace

PageView loadPageView(const std::string& path) {
  PageView view;
  view.path = path;
  if (path.size() > ZPB_MAX_PATH) {
    emitbinmessage(path.c_str(), std::strerror(ENAMETOOLONG));
    return view;
  }
  std::unique_ptr<zone_s, ZoneDeleter> zone(zonecreate());
  Watch watch;
  reserveRecords(watch, path);
  binpage_s* loaded = loadbinpagewatched(path.c_str(), zone.get(), &kObserver, &watch);
  buildView(view, watch, loaded != nullptr);
  return view;
}

struct PageViewWatch::State {
  PageView view;  // first: its text hold is taken before the watched load interns the texts
  Watch watch;
  LAZolvaneSchLoadWatch load{&kObserver, &watch};
};

PageViewWatch::PageViewWatch(const std::string& path) : state_(std::make_unique<State>()) {
  state_->view.path = path;
  reserveRecords(state_->watch, path);
}

PageViewWatch::~PageViewWatch() = default;

PageView PageViewWatch::take() {
  State& s = *state_;
  // Refused for its length as loadPageView refuses it (the watched reader may have been given
  // a shorter form of the same path).
  if (s.view.path.size() > ZPB_MAX_PATH) return loadPageView(s.view.path);
  if (!s.watch.used) return std::move(s.view);  // nothing loaded: a view that did not open
  // Every load that fails reports its failure; one that does not, loaded the page.
  buildView(s.view, s.watch, !s.watch.failed);
  return std::move(s.view);
}

}  // namespace zpb
