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

// A chain's nodes in file order (chains run in reverse).
template <typename Node>
std::vector<const Node*> fileOrder(const Node* head) {
  std::vector<const Node*> nodes;
  for (const Node* n = head; n != nullptr; n = n->next) nodes.push_back(n);
  std::reverse(nodes.begin(), nodes.end());
  return nodes;
}

template <typename Fields, typename Node>
Fields fieldsOf(const Node& n) {
  Fields f;
  fillFields(n, f);
  return f;
}
WireFields wireOf(const binwire_s& n) { return fieldsOf<WireFields>(n); }
ArcFields arcOf(const binarc_s& n) { return fieldsOf<ArcFields>(n); }
NoteFields noteOf(const binnote_s& n) { return fieldsOf<NoteFields>(n); }
PropertyFields propertyOf(const binprop_s& n) { return fieldsOf<PropertyFields>(n); }
DotFields dotOf(const binconn_s& n) { return fieldsOf<DotFields>(n); }

// The nodes of one kind of both sets in file order; the count of whole records decides how
// many are taken, so a node read part way (the head of the chain that broke) is left out.
template <typename Node>
struct KindNodes {
  std::vector<const Node*> nodes[2];
  std::size_t taken[2] = {0, 0};
};

// The file's bytes, read once more after the load: the load keeps neither the two ignored words,
// nor the bytes after the trailer, nor the bytes of a text that its record's fields cannot show.
// Read through one window that slides forward as the records are looked at in file order, so
// that a large page touches no more fresh memory than the window's.
class FileBytes {
 public:
  static constexpr std::size_t kWindow = 256 * 1024;

  FileBytes(const std::string& path, bool bigEndian)
      : in_(path, std::ios::binary | std::ios::ate), big_(bigEndian) {
    const std::streamoff size = in_ ? static_cast<std::streamoff>(in_.tellg()) : -1;
    if (size > 0) size_ = static_cast<std::size_t>(size);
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
      // Not zeroed first: the read fills what it can, and only what it filled is used.
      const std::size_t want = std::min(size_ - from, std::max(kWindow, count));
      if (want > capacity_) {
        window_.reset(new uint8_t[want]);
        capacity_ = want;
      }
      in_.clear();
      in_.seekg(static_cast<std::streamoff>(from));
      in_.read(reinterpret_cast<char*>(window_.get()), static_cast<std::streamsize>(want));
      start_ = from;
      filled_ = in_.gcount() > 0 ? static_cast<std::size_t>(in_.gcount()) : 0;
      if (count > filled_) return nullptr;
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
  bool big_;
};

// Whether the text read from the string at offset shows every byte the string stores: its length
// byte, no zero byte cut it short, a zero filler after an even length, a zero first byte when it
// is empty. `textLength` is the length of the text read (the load's, its strlen). Sets `next` to
// the offset after the string.
bool textExact(FileBytes& file, long offset, std::size_t textLength, long& next) {
  const uint16_t s0 = file.word(offset);
  const std::size_t length = s0 >> 8;
  next = offset + static_cast<long>((length + 2) / 2 * 2);
  if (textLength != length) return false;
  if (length == 0) return (s0 & 0xFF) == 0;
  if (length % 2 == 0) return (file.word(next - 2) & 0xFF) == 0;
  return true;
}

// The lengths of a record's texts as the load gave them (a property's name and value; the one
// text of the other kinds in `first`).
struct TextLengths {
  uint8_t first = 0, second = 0;
};

bool recordExact(FileBytes& file, const PageRecord& r, TextLengths lengths) {
  long next = 0;
  switch (r.kind) {
    case RecordKind::Component:
      return textExact(file, r.offset + 12, lengths.first, next);
    case RecordKind::Note:
      return textExact(file, r.offset + 18, lengths.first, next);
    case RecordKind::Property:
      return textExact(file, r.offset + 18, lengths.first, next) &&
             textExact(file, next, lengths.second, next);
    case RecordKind::Dot:
      return textExact(file, r.offset + 6, lengths.first, next);
    default:
      return true;
  }
}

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

// The view of one watched load, made while its chains live.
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

  // Every chain of the page, in file order; records read whole take them in turn.
  binpage_s* page = watch.page;
  KindNodes<bincomp_s> comps;
  KindNodes<binwire_s> wires;
  KindNodes<binarc_s> arcs;
  KindNodes<binnote_s> notes;
  KindNodes<binprop_s> props;
  KindNodes<binconn_s> conns;
  if (page != nullptr) {
    for (int s = 0; s < 2; ++s) {
      const binset_s* set = page->sets[s];
      comps.nodes[s] = fileOrder(set->comps);
      wires.nodes[s] = fileOrder(set->wires);
      arcs.nodes[s] = fileOrder(set->arcs);
      notes.nodes[s] = fileOrder(set->notes);
      props.nodes[s] = fileOrder(set->props);
      conns.nodes[s] = fileOrder(set->conns);
    }
  }
  auto reserve = [](auto& out, const auto& kind) {
    out.reserve(kind.nodes[0].size() + kind.nodes[1].size());
  };
  reserve(view.components, comps);
  reserve(view.wires, wires);
  reserve(view.arcs, arcs);
  reserve(view.notes, notes);
  reserve(view.properties, props);
  reserve(view.dots, conns);
  view.records = std::move(watch.records);
  // Room for every pin the component records can hold (four bytes a pin), so that the pins'
  // list grows in place.
  std::size_t pinRoom = 0;
  for (const PageRecord& r : view.records)
    if ((r.w0 & BINKW_MASK) == static_cast<unsigned>(RecordKind::Component))
      pinRoom += static_cast<std::size_t>(r.length) / 4;
  view.pinPairs.reserve(pinRoom);
  auto componentOf = [&view](const bincomp_s& n) {
    ComponentFields f;
    fillFields(n, f, view.pinPairs);
    return f;
  };
  // Heard one by one into room reserved for the most a file of its size holds (reserveRecords):
  // the room never touched costs address space only, and copying the list to fit would touch as
  // much again. A list that grew by doubling gives back what it will not use.
  if (!watch.reserved && view.records.capacity() - view.records.size() > view.records.size() / 8)
    view.records.shrink_to_fit();
  // What the load does not keep comes from the file itself, which the load has just read whole
  // (only a regular file can be read again).
  std::unique_ptr<FileBytes> file;
  if (view.fileSize >= 0) file.reset(new FileBytes(path, view.bigEndian));
  for (PageRecord& r : view.records) {
    TextLengths lengths;
    r.set = (r.w0 & BINKW_SETBIT) != 0 ? 1 : 0;
    r.kind = static_cast<RecordKind>(r.w0 & BINKW_MASK);
    auto take = [&](auto& kind, auto& out, auto convert) -> const auto& {
      std::size_t& i = kind.taken[r.set];
      const auto& n = *kind.nodes[r.set].at(i);
      r.index = static_cast<uint32_t>(out.size());
      out.push_back(convert(n));
      ++i;
      return n;
    };
    switch (r.kind) {
      case RecordKind::Component:
        lengths.first = take(comps, view.components, componentOf).namelen;
        break;
      case RecordKind::Wire:
        take(wires, view.wires, wireOf);
        break;
      case RecordKind::Arc:
        take(arcs, view.arcs, arcOf);
        break;
      case RecordKind::Note:
        lengths.first = take(notes, view.notes, noteOf).textlen;
        break;
      case RecordKind::Property: {
        const binprop_s& n = take(props, view.properties, propertyOf);
        lengths = {n.namelen, n.valuelen};
      } break;
      case RecordKind::Dot:
        lengths.first = take(conns, view.dots, dotOf).namelen;
        break;
    }
    if (file != nullptr && !recordExact(*file, r, lengths)) {
      const uint8_t* bytes = file->at(r.offset, r.length);
      if (bytes != nullptr) view.keepRaw(r, bytes);
    }
  }

  view.placePins();  // in case the list moved as it grew

  if (!view.complete) {
    view.failure.offset = watch.failedItem;
    view.failure.consumed = watch.consumed;
    // The chain holding one node more than its whole records holds the record that broke.
    auto broke = [&](const auto& kind, RecordKind k) {
      for (int s = 0; s < 2; ++s)
        if (kind.nodes[s].size() > kind.taken[s]) {
          view.failure.inRecord = true;
          view.failure.kind = k;
          view.failure.set = s;
        }
    };
    broke(comps, RecordKind::Component);
    broke(wires, RecordKind::Wire);
    broke(arcs, RecordKind::Arc);
    broke(notes, RecordKind::Note);
    broke(props, RecordKind::Property);
    broke(conns, RecordKind::Dot);
  }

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
