// recordscontract.cpp - see recordscontract.h.
#include "bench/recordscontract.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "reader/binpage.h"
#include "reader/zone.h"

namespace zpbbench {
namespace recordscontract {

namespace {

// One record as the load reported it. listing takes the field values from node, and the file
// offset, length and first word w0 from here, since w0 also decides the kind and the set.
struct Rec {
  const void* node;
  long offset, length;
  unsigned w0;
};

// The context pointer handed to each callback below. page has to be set before the first record
// arrives, because onRecord reaches the chains through it; recs keeps the order in which the
// records were reported.
struct Heard {
  binpage_s* page = nullptr;
  std::vector<Rec> recs;
  bool header = false, swapped = false;
  unsigned headerWord = 0;
  long trailer = -1;
};

void onHeader(void* c, unsigned h, int swapped) {
  auto* w = static_cast<Heard*>(c);
  w->header = true;
  w->headerWord = h;
  w->swapped = swapped != 0;
}
// Finds the node by taking the head of its kind's chain, which relies on the load having just
// linked the new record in front. The heads array must follow the order of the kind codes from
// BINKW_COMP on, as the code is used as an index.
void onRecord(void* c, long offset, unsigned w0, long length) {
  auto* w = static_cast<Heard*>(c);
  const binset_s* s = w->page->sets[(w0 & BINKW_SETBIT) ? 1 : 0];
  const void* heads[] = {s->comps, s->wires, s->arcs, s->notes, s->props, s->conns};
  w->recs.push_back({heads[(w0 & BINKW_MASK) - BINKW_COMP], offset, length, w0});
}
void onTrailer(void* c, long offset) { static_cast<Heard*>(c)->trailer = offset; }
void onPage(void* c, binpage_s* page) { static_cast<Heard*>(c)->page = page; }

// Copies a literal without its terminating zero and returns the place after it. Nothing here
// checks for space: the caller has to reserve it first.
template <std::size_t N>
char* lit(char* at, const char (&s)[N]) {
  std::memcpy(at, s, N - 1);
  return at + N - 1;
}
// A number in decimal: one or two digits from a table, the few longer ones by std::to_chars.
inline char* num(char* at, long v) {
  // The two digits of v stand at index 2 * v: for 42 that is index 84, which holds "42".
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  if (v >= 0 && v < 10) {
    *at = static_cast<char>('0' + v);
    return at + 1;
  }
  if (v >= 10 && v < 100) {
    std::memcpy(at, kPairs + 2 * v, 2);
    return at + 2;
  }
  // Takes negative numbers and those from 100 up. A 64-bit long needs at most 20 characters, so
  // the 24 allowed are enough and the error code needs no look.
  return std::to_chars(at, at + 24, v).ptr;
}
// A page text (ISO 8859-1) as a JSON string.
char* str(char* at, const char* t) {
  static const char kHex[] = "0123456789abcdef";
  *at++ = '"';
  for (; *t != 0; ++t) {
    const auto b = static_cast<unsigned char>(*t);
    // Printable ASCII goes out as it is. A byte from 0x80 up becomes two bytes of UTF-8: 0xE9
    // gives 0xC3 0xA9. What remains is a quote, a backslash or a control character, and needs an
    // escape.
    if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
      *at++ = static_cast<char>(b);
    } else if (b >= 0x80) {
      *at++ = static_cast<char>(0xC0 | (b >> 6));
      *at++ = static_cast<char>(0x80 | (b & 0x3F));
    } else {
      const char* e = b == '"'    ? "\\\""
                      : b == '\\' ? "\\\\"
                      : b == '\b' ? "\\b"
                      : b == '\f' ? "\\f"
                      : b == '\n' ? "\\n"
                      : b == '\r' ? "\\r"
                      : b == '\t' ? "\\t"
                                  : nullptr;
      if (e != nullptr) {
        *at++ = e[0];
        *at++ = e[1];
      } else {
        at = lit(at, "\\u00");
        *at++ = kHex[b >> 4];
        *at++ = kHex[b & 0xF];
      }
    }
  }
  *at++ = '"';
  return at;
}

// The file's bytes through one block read along with the records (pread for the few words
// before them and the trailer's, which the first line needs).
struct File {
  int fd = -1;
  long size = 0;
  bool big = false;
  std::unique_ptr<unsigned char[]> b{new unsigned char[1 << 20]};
  long base = 0, have = 0;  // b holds the file's bytes [base, base + have)
  File(const std::string& path, bool bigEndian) : big(bigEndian) {
    fd = ::open(path.c_str(), O_RDONLY);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) throw std::runtime_error(path + ": no file");
    size = static_cast<long>(st.st_size);
  }
  ~File() { ::close(fd); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Makes [o, o + n) resident (n at most the block); o never goes back.
  void need(long o, long n) {
    // Small records mostly end here, as the read below fills the whole block and not just the n
    // bytes asked for.
    if (o >= base && o + n <= base + have) return;
    // The bytes already held from o on move to the front and only the rest is read. With base 0,
    // have 1048576 and o 1048570, six bytes are kept and reading goes on at file offset 1048576.
    const long keep = std::max(0L, base + have - o);
    std::memmove(b.get(), b.get() + (have - keep), static_cast<std::size_t>(keep));
    base = o;
    have = keep;
    while (have < n) {
      const ssize_t k = ::pread(fd, b.get() + have, (1 << 20) - have, base + have);
      // End of file or a read error leaves the window shorter than asked for. word then gives 0
      // for what is outside it, while at does no such check.
      if (k <= 0) break;
      have += k;
    }
  }
  unsigned at(long o) const { return b[static_cast<std::size_t>(o - base)]; }
  unsigned word(long o) const {
    if (o < base || o + 2 > base + have) return 0;
    // The bytes 01 02 give 258 in a big-endian page and 513 in a little-endian one.
    return big ? (at(o) << 8 | at(o + 1)) : (at(o + 1) << 8 | at(o));
  }
  // Whether the text at o shows every byte the file stores there; next: past it.
  bool exact(long o, const char* t, long& next) const {
    // A text is stored as a length byte and its characters, filled up to whole words. Length 3
    // takes 4 bytes, and length 2 takes 4 as well, with one byte of padding.
    const unsigned s0 = word(o), len = s0 >> 8;
    next = o + static_cast<long>((len + 2) / 2 * 2);
    // A zero byte stored inside the text ends t early, so its length falls short of the stored
    // one.
    if (std::strlen(t) != len) return false;
    if (len == 0) return (s0 & 0xFF) == 0;
    // An odd length fills its last word exactly. An even one leaves a padding byte in the low
    // half, and a value other than 0 there would not show in the text.
    return len % 2 != 0 || (word(next - 2) & 0xFF) == 0;
  }
};

// Both halves of a word are read as signed: 0xFE05 gives 5 for lo and -2 for hi.
long lo(binword_t w) { return static_cast<int8_t>(w & 0xFF); }
long hi(binword_t w) { return static_cast<int8_t>(w >> 8); }
long sw(binword_t w) { return static_cast<int16_t>(w); }

}  // namespace

// The watched load fills h with the nodes and their places in the file; File then supplies the
// bytes that the nodes lack. The first line out describes the header, trailer and tail, and one
// line per record follows in the order reported.
void listing(const std::string& path, Out& out) {
  // The zone goes on every way out, throws included. It must outlive the record loop, which reads
  // the nodes loaded with it.
  std::unique_ptr<zone_s, void (*)(zone_s*)> zone(zonecreate(), zonedestroy);
  Heard h;
  struct stat st;
  // Room for one record per 16 bytes of file, so that the vector seldom regrows during the load.
  // When stat fails only this reservation is skipped.
  if (::stat(path.c_str(), &st) == 0) h.recs.reserve(static_cast<std::size_t>(st.st_size) / 16);
  static const binobserver_s kObserver = {onHeader, onRecord, onTrailer, nullptr, onPage, 1};
  if (loadbinpagewatched(path.c_str(), zone.get(), &kObserver, &h) == nullptr)
    throw std::runtime_error(path + ": no load");
  // Must come after the load, because the byte order is known only from the header callback.
  File f(path, h.swapped);
  const long size = f.size, end = h.trailer + 4;
  f.need(0, 4);
  const unsigned headerIgnored = f.word(2);
  f.need(h.trailer, std::min(size - h.trailer, 1L << 20));
  // The window starts at the trailer and holds 1 MiB, four bytes of which are the trailer itself.
  // A longer tail would make the hex loop below read outside it.
  if (size - end > (1L << 20) - 4)
    throw std::runtime_error(path + ": a tail this long is not measured");
  char* at = out.room(4096 + 2 * static_cast<std::size_t>(size - end) + 6 * path.size());
  at = lit(at, "{\"format\":\"zpb-records\",\"version\":1,\"path\":");
  at = str(at, path.c_str());
  at = lit(at, ",\"byteOrder\":");
  at = h.swapped ? lit(at, "\"big\"") : lit(at, "\"little\"");
  at = lit(at, ",\"headerWord\":");
  at = num(at, h.headerWord);
  at = lit(at, ",\"headerIgnored\":");
  at = num(at, static_cast<int16_t>(headerIgnored));
  at = lit(at, ",\"fileSize\":");
  at = num(at, size);
  at = lit(at, ",\"records\":");
  at = num(at, static_cast<long>(h.recs.size()));
  at = lit(at, ",\"complete\":true,\"trailerOffset\":");
  at = num(at, h.trailer);
  at = lit(at, ",\"trailerIgnored\":");
  at = num(at, static_cast<int16_t>(f.word(h.trailer + 2)));
  at = lit(at, ",\"afterTrailer\":");
  at = num(at, size - end);
  at = lit(at, ",\"tail\":\"");
  static const char kHex[] = "0123456789abcdef";
  for (long i = end; i < size; ++i) {
    *at++ = kHex[f.at(i) >> 4];
    *at++ = kHex[f.at(i) & 0xF];
  }
  at = lit(at, "\",\"failure\":null}\n");
  // Text written since room counts only from here on. Another call of room before this line would
  // hand out the same place again.
  out.n = static_cast<std::size_t>(at - out.buf);
  // need can only move forward, and the window now stands at the trailer. Emptying it lets the
  // first record be read afresh.
  f.base = f.have = 0;  // the records from the start
  std::vector<const binpin_s*> pins;
  for (const Rec& r : h.recs) {
    const unsigned kind = r.w0 & BINKW_MASK;
    f.need(r.offset, r.length);
    std::size_t need = 1024;
    if (kind == BINKW_COMP) {
      pins.clear();
      for (const binpin_s* p = static_cast<const bincomp_s*>(r.node)->pins; p; p = p->next)
        pins.push_back(p);
      // The longest pin, "[-32768,-32768],", takes 16 characters.
      need += 16 * pins.size();
    }
    // Two hex digits for each raw byte. A text has at most 255 characters, as its length is one
    // byte, so two texts at six bytes each need 3060 of the 3200.
    need += 2 * static_cast<std::size_t>(r.length) + 3200;  // raw bytes, texts
    // room may flush and start the block over, so the pointer must be taken anew for each record.
    at = out.room(need);
    at = lit(at, "{\"offset\":");
    at = num(at, r.offset);
    at = lit(at, ",\"length\":");
    at = num(at, r.length);
    at = lit(at, ",\"set\":");
    at = num(at, (r.w0 & BINKW_SETBIT) ? 1 : 0);
    // Stays true for wires and arcs, which carry no text.
    bool exact = true;
    long next = 0;
// Expands to two statements, so it must not be the body of an if or a loop without braces. The key
// has to be a string literal because lit takes its length from the array type.
#define ZPB_F(key, value) \
  at = lit(at, key);      \
  at = num(at, value)
    switch (kind) {
      case BINKW_WIRE: {
        const auto& n = *static_cast<const binwire_s*>(r.node);
        ZPB_F(",\"kind\":\"wire\",\"nUsed\":", lo(n.w[0]));
        ZPB_F(",\"head\":", hi(n.w[0]));
        ZPB_F(",\"x1\":", sw(n.w[1]));
        ZPB_F(",\"y1\":", sw(n.w[2]));
        ZPB_F(",\"x2\":", sw(n.w[3]));
        ZPB_F(",\"y2\":", sw(n.w[4]));
        ZPB_F(",\"lt\":", lo(n.w[5]));
        ZPB_F(",\"unUsed\":", hi(n.w[5]));
        ZPB_F(",\"pattern\":", sw(n.w[6]));
        ZPB_F(",\"soe\":", sw(n.w[7]));
        break;
      }
      case BINKW_ARC: {
        const auto& n = *static_cast<const binarc_s*>(r.node);
        ZPB_F(",\"kind\":\"arc\",\"nUsed\":", lo(n.w[0]));
        ZPB_F(",\"head\":", hi(n.w[0]));
        ZPB_F(",\"x\":", sw(n.w[1]));
        ZPB_F(",\"y\":", sw(n.w[2]));
        ZPB_F(",\"radius\":", sw(n.w[3]));
        ZPB_F(",\"start\":", sw(n.w[4]));
        ZPB_F(",\"stop\":", sw(n.w[5]));
        ZPB_F(",\"color\":", lo(n.w[6]));
        ZPB_F(",\"unUsed\":", hi(n.w[6]));
        ZPB_F(",\"soe\":", sw(n.w[7]));
        break;
      }
      case BINKW_COMP: {
        const auto& n = *static_cast<const bincomp_s*>(r.node);
        const char* name = n.name ? n.name : "";
        // The name follows six words, hence offset 12; notes and properties have nine words before
        // their first text, hence 18, and dots three, hence 6.
        exact = f.exact(r.offset + 12, name, next);
        ZPB_F(",\"kind\":\"component\",\"nUsed\":", lo(n.w[0]));
        ZPB_F(",\"head\":", hi(n.w[0]));
        ZPB_F(",\"x\":", sw(n.w[1]));
        ZPB_F(",\"y\":", sw(n.w[2]));
        ZPB_F(",\"color\":", lo(n.w[3]));
        ZPB_F(",\"unUsed\":", hi(n.w[3]));
        ZPB_F(",\"angle\":", sw(n.w[4]));
        ZPB_F(",\"spare\":", sw(n.w[5]));
        at = lit(at, ",\"name\":");
        at = str(at, name);
        ZPB_F(",\"version\":", sw(n.version));
        ZPB_F(",\"nondPin\":", sw(n.nondPin));
        at = lit(at, ",\"pins\":[");
        // Writes the pins from the end of the chain to its front. After the decrement i is the
        // number still to come, so the last pin gets no comma and a component without pins gives
        // an empty list.
        for (std::size_t i = pins.size(); i-- > 0;) {
          *at++ = '[';
          at = num(at, sw(pins[i]->x));
          *at++ = ',';
          at = num(at, sw(pins[i]->y));
          *at++ = ']';
          if (i != 0) *at++ = ',';
        }
        ZPB_F("],\"soe\":", sw(n.soe));
        break;
      }
      case BINKW_NOTE: {
        const auto& n = *static_cast<const binnote_s*>(r.node);
        const char* text = n.text ? n.text : "";
        exact = f.exact(r.offset + 18, text, next);
        ZPB_F(",\"kind\":\"note\",\"nUsed\":", lo(n.w[0]));
        ZPB_F(",\"head\":", hi(n.w[0]));
        ZPB_F(",\"x\":", sw(n.w[1]));
        ZPB_F(",\"y\":", sw(n.w[2]));
        ZPB_F(",\"color\":", lo(n.w[3]));
        ZPB_F(",\"unUsed\":", hi(n.w[3]));
        ZPB_F(",\"angle\":", sw(n.w[4]));
        ZPB_F(",\"slant\":", sw(n.w[5]));
        ZPB_F(",\"size\":", sw(n.w[6]));
        ZPB_F(",\"oi\":", sw(n.w[7]));
        ZPB_F(",\"justification\":", lo(n.w[8]));
        ZPB_F(",\"font\":", hi(n.w[8]));
        at = lit(at, ",\"text\":");
        at = str(at, text);
        ZPB_F(",\"soe\":", sw(n.soe));
        break;
      }
      case BINKW_PROP: {
        const auto& n = *static_cast<const binprop_s*>(r.node);
        const char* name = n.name ? n.name : "";
        const char* value = n.value ? n.value : "";
        // The value begins where the name ended, which the first call leaves in next. When the
        // name is not exact the value is not checked, as the raw bytes are due anyway.
        exact = f.exact(r.offset + 18, name, next) && f.exact(next, value, next);
        ZPB_F(",\"kind\":\"property\",\"nUsed\":", lo(n.w[0]));
        ZPB_F(",\"head\":", hi(n.w[0]));
        ZPB_F(",\"w1\":", sw(n.w[1]));
        ZPB_F(",\"w2\":", sw(n.w[2]));
        ZPB_F(",\"color\":", lo(n.w[3]));
        ZPB_F(",\"unUsed\":", hi(n.w[3]));
        ZPB_F(",\"angle\":", sw(n.w[4]));
        ZPB_F(",\"slant\":", sw(n.w[5]));
        ZPB_F(",\"size\":", sw(n.w[6]));
        ZPB_F(",\"oi\":", sw(n.w[7]));
        ZPB_F(",\"justification\":", lo(n.w[8]));
        ZPB_F(",\"font\":", hi(n.w[8]));
        at = lit(at, ",\"name\":");
        at = str(at, name);
        at = lit(at, ",\"value\":");
        at = str(at, value);
        ZPB_F(",\"nvvv\":", sw(n.p[0]));
        ZPB_F(",\"owner\":", sw(n.p[1]));
        ZPB_F(",\"x1\":", sw(n.p[2]));
        ZPB_F(",\"y1\":", sw(n.p[3]));
        ZPB_F(",\"x2\":", sw(n.p[4]));
        ZPB_F(",\"y2\":", sw(n.p[5]));
        ZPB_F(",\"soe\":", sw(n.p[6]));
        break;
      }
      // Only dots are left here, since onRecord can index just six kinds.
      default: {
        const auto& n = *static_cast<const binconn_s*>(r.node);
        const char* name = n.name ? n.name : "";
        exact = f.exact(r.offset + 6, name, next);
        ZPB_F(",\"kind\":\"dot\",\"drawingNo\":", lo(n.w[0]));
        ZPB_F(",\"head\":", hi(n.w[0]));
        ZPB_F(",\"x\":", sw(n.w[1]));
        ZPB_F(",\"y\":", sw(n.w[2]));
        at = lit(at, ",\"name\":");
        at = str(at, name);
        ZPB_F(",\"t\":[", sw(n.t[0]));
        for (int i = 1; i < 13; ++i) {
          *at++ = ',';
          at = num(at, sw(n.t[i]));
        }
        *at++ = ']';
      }
    }
#undef ZPB_F
    // When a text hides stored bytes, the whole record is added in hex so that nothing is lost. A
    // record reaching past the end of the file gets none, as those bytes do not exist.
    if (!exact && r.offset + r.length <= size) {
      at = lit(at, ",\"raw\":\"");
      for (long i = r.offset; i < r.offset + r.length; ++i) {
        *at++ = kHex[f.at(i) >> 4];
        *at++ = kHex[f.at(i) & 0xF];
      }
      *at++ = '"';
    }
    at = lit(at, "}\n");
    out.n = static_cast<std::size_t>(at - out.buf);
  }
  // room writes only when the block is full, so the last lines are still waiting here.
  out.flush();
}

}  // namespace recordscontract
}  // namespace zpbbench
