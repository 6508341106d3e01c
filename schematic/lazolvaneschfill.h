// lazolvaneschfill.h - fills a record object from its raw node of the loaded page.
//
// One function per kind, shared by the reader's builders and the parser, which builds its
// records in place. Each sets every field the reader carries; the record must be new
// (value-initialised, or default-constructed where every field has its initializer), so that
// the fields not carried stay 0.
#ifndef ZPB_SCHEMATIC_LAZOLVANESCHFILL_H
#define ZPB_SCHEMATIC_LAZOLVANESCHFILL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reader/binpage.h"
#include "schematic/lazolvaneschdatatype.h"

namespace lazolvanefill {

using Datatype = LAZolvaneSchDatatype;

inline int8_t lo(binword_t w) { return static_cast<int8_t>(w & 0xFF); }
inline int8_t hi(binword_t w) { return static_cast<int8_t>(w >> 8); }
inline int16_t word(binword_t w) { return static_cast<int16_t>(w); }

// On a little-endian host a node's word is its record's pair of bytes (the low one first) or its
// 16-bit field, byte for byte, and the property and component records lay out their fields in
// the node's order: runs of fields are copied whole there.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define LAZOLVANE_FILL_RUNS 1
// offsetof of a class with virtual functions: supported by the compilers that define the macros
// above, which warn that the language does not promise it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define LAZOLVANE_RUN(T, first, last, bytes)                                         \
  static_assert(offsetof(T, last) + sizeof(T::last) - offsetof(T, first) == (bytes), \
                "the fields " #first " to " #last " lie side by side")
LAZOLVANE_RUN(Datatype::zolvane_inprop_s, nUsed, head, 2);
LAZOLVANE_RUN(Datatype::zolvane_inprop_s, color, font, 12);
LAZOLVANE_RUN(Datatype::zolvane_inprop_s, nvvv, soe, 14);
LAZOLVANE_RUN(Datatype::zolvane_incomp_s, nUsed, spare, 12);
LAZOLVANE_RUN(Datatype::zolvane_incomp_s, version, nondPin, 4);
#undef LAZOLVANE_RUN
#pragma GCC diagnostic pop
#else
#define LAZOLVANE_FILL_RUNS 0
#endif

inline void wire(const binwire_s& n, Datatype::zolvane_inwire_s& r) {
  const binword_t* w = n.w;
  r.nUsed = lo(w[0]);
  r.head = hi(w[0]);
  r.x1 = word(w[1]);
  r.y1 = word(w[2]);
  r.x2 = word(w[3]);
  r.y2 = word(w[4]);
  r.lt = lo(w[5]);
  r.unUsed = hi(w[5]);
  r.pattern = word(w[6]);
  r.soe = word(w[7]);
}

inline void arc(const binarc_s& n, Datatype::zolvane_inarc_s& r) {
  const binword_t* w = n.w;
  r.nUsed = lo(w[0]);
  r.head = hi(w[0]);
  r.x = word(w[1]);
  r.y = word(w[2]);
  r.radius = word(w[3]);
  r.start = word(w[4]);
  r.stop = word(w[5]);
  r.color = lo(w[6]);
  r.unUsed = hi(w[6]);
  r.soe = word(w[7]);
}

inline void comp(const bincomp_s& n, Datatype::zolvane_incomp_s& r) {
  const binword_t* w = n.w;
#if LAZOLVANE_FILL_RUNS
  std::memcpy(&r.nUsed, w, 12);
  r.name.share(n.name, n.namelen);
  std::memcpy(&r.version, &n.version, 4);
  r.pins = nullptr;
  r.soe = word(n.soe);
#else
  r.nUsed = lo(w[0]);
  r.head = hi(w[0]);
  r.x = word(w[1]);
  r.y = word(w[2]);
  r.color = lo(w[3]);
  r.unUsed = hi(w[3]);
  r.angle = word(w[4]);
  r.spare = word(w[5]);
  r.name.share(n.name, n.namelen);
  r.version = word(n.version);
  r.nondPin = word(n.nondPin);
  r.pins = nullptr;  // pin coordinates are not handed on
  r.soe = word(n.soe);
#endif
}

inline void note(const binnote_s& n, Datatype::zolvane_innote_s& r) {
  const binword_t* w = n.w;
  r.nUsed = lo(w[0]);
  r.head = hi(w[0]);
  r.x = word(w[1]);
  r.y = word(w[2]);
  r.color = lo(w[3]);
  r.unUsed = hi(w[3]);
  r.angle = word(w[4]);
  r.slant = word(w[5]);
  r.size = word(w[6]);
  r.oi = word(w[7]);
  r.justification = lo(w[8]);
  r.font = hi(w[8]);
  r.text.share(n.text, n.textlen);
  r.soe = word(n.soe);
}

inline void prop(const binprop_s& n, Datatype::zolvane_inprop_s& r) {
  const binword_t* w = n.w;
  const binword_t* p = n.p;
  r.name.share(n.name, n.namelen);
  r.value.share(n.value, n.valuelen);
#if LAZOLVANE_FILL_RUNS
  std::memcpy(&r.nUsed, w, 2);
  std::memcpy(&r.color, w + 3, 12);
  std::memcpy(&r.nvvv, p, 14);
#else
  r.nUsed = lo(w[0]);
  r.head = hi(w[0]);
  r.color = lo(w[3]);  // w1 and w2 are not carried: x and y stay 0
  r.unUsed = hi(w[3]);
  r.angle = word(w[4]);
  r.slant = word(w[5]);
  r.size = word(w[6]);
  r.oi = word(w[7]);
  r.justification = lo(w[8]);
  r.font = hi(w[8]);
  r.nvvv = word(p[0]);
  r.owner = word(p[1]);
  r.x1 = word(p[2]);
  r.y1 = word(p[3]);
  r.x2 = word(p[4]);
  r.y2 = word(p[5]);
  r.soe = word(p[6]);
#endif
}

// t0 to t12 are not carried: their fields stay 0.
inline void conn(const binconn_s& n, Datatype::zolvane_inconn_s& r) {
  const binword_t* w = n.w;
  r.drawingNo = lo(w[0]);
  r.head = hi(w[0]);
  r.x = word(w[1]);
  r.y = word(w[2]);
  r.name = n.name;
}

}  // namespace lazolvanefill

#endif  // ZPB_SCHEMATIC_LAZOLVANESCHFILL_H
