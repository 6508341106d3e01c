// recordwalk.h - every record of one load in file order, handed out one at a time.
//
// RecordWalk gives what a PageView gives (analysis/pageview.h): the page's facts and every
// record read whole, both sets, in file order, with the same fields and the same raw bytes;
// but it keeps no vector of fields. The load's own nodes stay in its zone and are read as the
// walk reaches them, and the file's bytes that the load does not keep are read again through
// one block that moves along the file with the walk. A listing of every record (`zpb
// records`) thus holds the load and a small entry per record, not a second copy of the page.
//
// Texts are the page's bytes, interned in the process-wide text table and valid as long as the
// walk. Use on one thread.
#ifndef ZPB_ANALYSIS_RECORDWALK_H
#define ZPB_ANALYSIS_RECORDWALK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/nodefields.h"
#include "analysis/pageview.h"
#include "reader/binpage.h"
#include "reader/zone.h"

namespace zpb {

// One record as the walk hands it out, with its fields beside it.
struct WalkedRecord {
  long offset = 0;
  long length = 0;
  int set = 0;
  RecordKind kind = RecordKind::Wire;
  // The record's bytes as the file holds them, when its fields do not show them all (as
  // PageView::raw); null otherwise. Valid during the visit only.
  const uint8_t* raw = nullptr;
  std::size_t rawSize = 0;
  // The lengths of its texts, in the order of its fields (a property's name, then its value).
  std::size_t textLengths[2] = {0, 0};
};

// The file's bytes in one block that moves forward along the file: [base, base + size).
class FileWindow {
 public:
  // use false: a window that never holds a byte (a file that cannot be read again).
  FileWindow(const std::string& path, bool bigEndian, bool use);
  ~FileWindow();
  FileWindow(const FileWindow&) = delete;
  FileWindow& operator=(const FileWindow&) = delete;

  // Makes [offset, offset + n) resident as far as the file holds it; offsets never go back
  // before an earlier call's offset.
  void need(long offset, long n) {
    if (offset >= base_ && offset + n <= base_ + static_cast<long>(size_)) return;
    refill(offset, n);
  }
  bool has(long offset, long n) const {
    return offset >= base_ && offset + n <= base_ + static_cast<long>(size_);
  }
  const uint8_t* at(long offset) const { return buffer_.get() + (offset - base_); }
  // The word at offset in the file's byte order; 0 when it is not resident.
  uint16_t word(long offset) const {
    if (!has(offset, 2)) return 0;
    const uint8_t* p = at(offset);
    return big_ ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }

 private:
  void refill(long offset, long n);

  std::FILE* file_ = nullptr;
  bool big_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  long base_ = 0;         // file offset of buffer_[0]
  std::size_t size_ = 0;  // resident bytes
  bool end_ = false;      // the file has no more
};

class RecordWalk {
 public:
  // Loads the page at path once, watching the load, as loadPageView(path) does (the same
  // failure line, the same refusal of a path that is too long).
  explicit RecordWalk(const std::string& path);
  ~RecordWalk();
  RecordWalk(const RecordWalk&) = delete;
  RecordWalk& operator=(const RecordWalk&) = delete;

  // The page's facts as loadPageView(path) gives them; its record vectors stay empty.
  const PageView& page() const { return page_; }
  // How many records were read whole.
  std::size_t size() const { return entries_.size(); }

  // Calls visit(record, fields) for every record in file order, fields being the record's
  // WireFields, ArcFields, ComponentFields, NoteFields, PropertyFields or DotFields (valid
  // during the call). Reads the file again for the bytes the load does not keep.
  template <typename Visit>
  void forEach(Visit&& visit) const;

 private:
  struct Entry {
    const void* node;  // the record's node in the load's chains
    long offset;
    uint32_t length;
    uint16_t w0;
  };
  struct Watch;
  struct ZoneDeleter {
    void operator()(zone_s* zone) const { zonedestroy(zone); }
  };

  static bool textExact(const FileWindow& file, long offset, std::size_t n, long& next);

  PageView page_;  // first: its text hold is taken before the load interns the page's texts
  std::unique_ptr<zone_s, ZoneDeleter> zone_;
  std::vector<Entry> entries_;
};

// --- The walk, inline: the visit is a template so that each record costs no call. ----------

// Whether the text of n bytes read from the string at offset shows every byte the string stores:
// its length byte, no zero byte cut it short, a zero filler after an even length, a zero first
// byte when it is empty. Sets `next` to the offset after the string.
inline bool RecordWalk::textExact(const FileWindow& file, long offset, std::size_t n, long& next) {
  const uint16_t s0 = file.word(offset);
  const std::size_t length = s0 >> 8;
  next = offset + static_cast<long>((length + 2) / 2 * 2);
  if (n != length) return false;
  if (length == 0) return (s0 & 0xFF) == 0;
  if (length % 2 == 0) return (file.word(next - 2) & 0xFF) == 0;
  return true;
}

template <typename Visit>
void RecordWalk::forEach(Visit&& visit) const {
  const bool reread = page_.fileSize >= 0;
  FileWindow file(page_.path, page_.bigEndian, reread && !entries_.empty());
  // A record whose fields do not show every byte it stores comes with those bytes.
  auto keepRaw = [&file](WalkedRecord& r, bool exact) {
    if (!exact && file.has(r.offset, r.length)) {
      r.raw = file.at(r.offset);
      r.rawSize = static_cast<std::size_t>(r.length);
    }
  };
  std::vector<PinPair> pins;  // one component's pins at a time
  for (const Entry& e : entries_) {
    WalkedRecord r;
    r.offset = e.offset;
    r.length = static_cast<long>(e.length);
    r.set = (e.w0 & BINKW_SETBIT) != 0 ? 1 : 0;
    r.kind = static_cast<RecordKind>(e.w0 & BINKW_MASK);
    if (reread) file.need(r.offset, r.length);
    long next = 0;
    switch (r.kind) {
      case RecordKind::Wire: {
        const auto& n = *static_cast<const binwire_s*>(e.node);
        WireFields f;
        fillFields(n, f);
        visit(r, f);
        break;
      }
      case RecordKind::Arc: {
        const auto& n = *static_cast<const binarc_s*>(e.node);
        ArcFields f;
        fillFields(n, f);
        visit(r, f);
        break;
      }
      case RecordKind::Component: {
        const auto& n = *static_cast<const bincomp_s*>(e.node);
        ComponentFields f;
        pins.clear();
        fillFields(n, f, pins);
        r.textLengths[0] = n.namelen;
        if (reread) keepRaw(r, textExact(file, r.offset + 12, r.textLengths[0], next));
        visit(r, static_cast<const ComponentFields&>(f));
        break;
      }
      case RecordKind::Note: {
        const auto& n = *static_cast<const binnote_s*>(e.node);
        NoteFields f;
        fillFields(n, f);
        r.textLengths[0] = n.textlen;
        if (reread) keepRaw(r, textExact(file, r.offset + 18, r.textLengths[0], next));
        visit(r, f);
        break;
      }
      case RecordKind::Property: {
        const auto& n = *static_cast<const binprop_s*>(e.node);
        PropertyFields f;
        fillFields(n, f);
        r.textLengths[0] = n.namelen;
        r.textLengths[1] = n.valuelen;
        if (reread)
          keepRaw(r, textExact(file, r.offset + 18, r.textLengths[0], next) &&
                         textExact(file, next, r.textLengths[1], next));
        visit(r, f);
        break;
      }
      case RecordKind::Dot: {
        const auto& n = *static_cast<const binconn_s*>(e.node);
        DotFields f;
        fillFields(n, f);
        r.textLengths[0] = n.namelen;
        if (reread) keepRaw(r, textExact(file, r.offset + 6, r.textLengths[0], next));
        visit(r, f);
        break;
      }
    }
  }
}

}  // namespace zpb

#endif  // ZPB_ANALYSIS_RECORDWALK_H
