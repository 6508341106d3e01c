// recordwalk.cpp - one watched load, its records kept as entries in file order.
#include "analysis/recordwalk.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "schematic/lazolvaneschreader.h"

namespace zpb {

// --- FileWindow -------------------------------------------------------------------------------

namespace {

// The window's first block; a record larger than it (a component of many pins) grows it.
constexpr std::size_t kWindowBlock = 256 * 1024;

}  // namespace

FileWindow::FileWindow(const std::string& path, bool bigEndian, bool use) : big_(bigEndian) {
  if (!use) return;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return;
  buffer_.reset(new uint8_t[kWindowBlock]);
  capacity_ = kWindowBlock;
}

FileWindow::~FileWindow() {
  if (file_ != nullptr) std::fclose(file_);
}

void FileWindow::refill(long offset, long n) {
  if (file_ == nullptr || offset < base_) return;
  const long end = base_ + static_cast<long>(size_);
  if (offset >= end) {
    // Past every resident byte: the bytes between are not needed.
    if (offset > end && !end_) {
      if (std::fseek(file_, offset, SEEK_SET) != 0) end_ = true;
    }
    if (offset > end && end_) return;
    base_ = offset;
    size_ = 0;
  } else {
    const auto drop = static_cast<std::size_t>(offset - base_);
    std::memmove(buffer_.get(), buffer_.get() + drop, size_ - drop);
    base_ = offset;
    size_ -= drop;
  }
  if (end_) return;
  const auto wanted = static_cast<std::size_t>(n);
  if (wanted > capacity_) {
    std::unique_ptr<uint8_t[]> larger(new uint8_t[wanted]);
    std::memcpy(larger.get(), buffer_.get(), size_);
    buffer_ = std::move(larger);
    capacity_ = wanted;
  }
  while (size_ < wanted) {
    const std::size_t got = std::fread(buffer_.get() + size_, 1, capacity_ - size_, file_);
    size_ += got;
    if (got == 0) {
      end_ = true;
      return;
    }
  }
}

// --- RecordWalk -------------------------------------------------------------------------------

// What the observer hears during the load; the callbacks only record.
struct RecordWalk::Watch {
  std::vector<Entry>* entries = nullptr;
  binpage_s* page = nullptr;
  bool header = false;
  unsigned headerWord = 0;
  bool swapped = false;
  long trailerOffset = -1;
  long failedItem = -1;
  long consumed = 0;
  std::size_t heard[2][BINKW_CONN + 1] = {};  // records read whole, by set and keyword

  static void onHeader(void* ctx, unsigned headerword, int swapped) {
    auto* w = static_cast<Watch*>(ctx);
    w->header = true;
    w->headerWord = headerword;
    w->swapped = swapped != 0;
  }
  // The record just read whole is the head of its chain.
  static void onRecord(void* ctx, long offset, unsigned w0, long length) {
    auto* w = static_cast<Watch*>(ctx);
    const int set = (w0 & BINKW_SETBIT) != 0 ? 1 : 0;
    const unsigned kind = w0 & BINKW_MASK;
    const binset_s* s = w->page->sets[set];
    const void* node = nullptr;
    switch (kind) {
      case BINKW_COMP:
        node = s->comps;
        break;
      case BINKW_WIRE:
        node = s->wires;
        break;
      case BINKW_ARC:
        node = s->arcs;
        break;
      case BINKW_NOTE:
        node = s->notes;
        break;
      case BINKW_PROP:
        node = s->props;
        break;
      case BINKW_CONN:
        node = s->conns;
        break;
      default:
        return;  // no record the load takes whole
    }
    ++w->heard[set][kind];
    w->entries->push_back({node, offset, static_cast<uint32_t>(length), static_cast<uint16_t>(w0)});
  }
  static void onTrailer(void* ctx, long offset) {
    static_cast<Watch*>(ctx)->trailerOffset = offset;
  }
  static void onFailure(void* ctx, long itemoffset, long consumed) {
    auto* w = static_cast<Watch*>(ctx);
    w->failedItem = itemoffset;
    w->consumed = consumed;
  }
  static void onPage(void* ctx, binpage_s* page) { static_cast<Watch*>(ctx)->page = page; }
};

namespace {

template <typename Node>
std::size_t chainLength(const Node* n) {
  std::size_t count = 0;
  for (; n != nullptr; n = n->next) ++count;
  return count;
}

}  // namespace

RecordWalk::RecordWalk(const std::string& path) {
  PageView& view = page_;
  view.path = path;
  if (path.size() > ZPB_MAX_PATH) {
    emitbinmessage(path.c_str(), std::strerror(ENAMETOOLONG));
    return;
  }
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    auto size = std::filesystem::file_size(path, error);
    if (!error) view.fileSize = static_cast<long>(size);
  }
  // No record is shorter than 16 bytes: room for every one, taken from the system only as the
  // entries fill it.
  if (view.fileSize > 0) entries_.reserve(static_cast<std::size_t>(view.fileSize) / 16 + 1);

  // The callbacks keep nodes and offsets; the texts are read after the load, which may therefore
  // intern them in batches.
  static constexpr binobserver_s kObserver = {Watch::onHeader,  Watch::onRecord, Watch::onTrailer,
                                              Watch::onFailure, Watch::onPage,   1};
  Watch watch;
  watch.entries = &entries_;
  zone_.reset(zonecreate());
  const bool loaded = loadbinpagewatched(path.c_str(), zone_.get(), &kObserver, &watch) != nullptr;

  view.opened = loaded || watch.failedItem >= 0;
  view.complete = loaded;
  view.header = watch.header;
  view.bigEndian = watch.swapped;
  view.headerWord = static_cast<uint16_t>(watch.headerWord);
  if (!view.opened) {
    view.fileSize = -1;
    entries_.clear();
    return;
  }

  if (!view.complete) {
    view.failure.offset = watch.failedItem;
    view.failure.consumed = watch.consumed;
    // The chain holding one node more than its whole records holds the record that broke.
    const binpage_s* page = watch.page;
    if (page != nullptr) {
      auto broke = [&](RecordKind k, auto lengthOf) {
        for (int s = 0; s < 2; ++s)
          if (lengthOf(page->sets[s]) > watch.heard[s][static_cast<int>(k)]) {
            view.failure.inRecord = true;
            view.failure.kind = k;
            view.failure.set = s;
          }
      };
      broke(RecordKind::Component, [](const binset_s* s) { return chainLength(s->comps); });
      broke(RecordKind::Wire, [](const binset_s* s) { return chainLength(s->wires); });
      broke(RecordKind::Arc, [](const binset_s* s) { return chainLength(s->arcs); });
      broke(RecordKind::Note, [](const binset_s* s) { return chainLength(s->notes); });
      broke(RecordKind::Property, [](const binset_s* s) { return chainLength(s->props); });
      broke(RecordKind::Dot, [](const binset_s* s) { return chainLength(s->conns); });
    }
  }

  // What the load does not keep comes from the file itself (only a regular file can be read
  // again): the word after the header, and the trailer's and what follows it. The records'
  // bytes are read as the walk reaches them.
  if (view.fileSize < 0) {
    if (view.complete) view.trailerOffset = watch.trailerOffset;
    return;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  long size = -1;
  if (file != nullptr && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  // Bytes [offset, offset + n) of the file, when it holds them all.
  auto range = [&](long offset, long n) {
    std::vector<uint8_t> bytes;
    if (size <= 0 || offset < 0 || n < 0 || offset + n > size) return bytes;
    bytes.resize(static_cast<std::size_t>(n));
    if (n > 0 && (std::fseek(file, offset, SEEK_SET) != 0 ||
                  std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()))
      bytes.clear();
    return bytes;
  };
  auto word = [&](long offset) {
    const std::vector<uint8_t> b = range(offset, 2);
    if (b.size() != 2) return uint16_t{0};
    return view.bigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1])
                          : static_cast<uint16_t>(b[1] << 8 | b[0]);
  };
  if (view.header) view.headerIgnored = word(2);
  if (view.complete) {
    view.trailerOffset = watch.trailerOffset;
    view.trailerIgnored = word(watch.trailerOffset + 2);
    const long end = watch.trailerOffset + BIN_HEADERBYTES;
    view.tail = range(end, std::max(0L, size - end));
    view.afterTrailer = static_cast<long>(view.tail.size());
  }
  if (file != nullptr) std::fclose(file);
}

RecordWalk::~RecordWalk() = default;

}  // namespace zpb
