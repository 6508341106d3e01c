// nodefields.h - a loaded record's fields, read from its node in the load's chains: the one
// place that knows which word of a node holds which field, for the page view and the records'
// walk alike.
#ifndef ZPB_ANALYSIS_NODEFIELDS_H
#define ZPB_ANALYSIS_NODEFIELDS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analysis/pageview.h"
#include "reader/binpage.h"

namespace zpb {
namespace nodefields {

inline int8_t lo(binword_t w) { return static_cast<int8_t>(w & 0xFF); }
inline int8_t hi(binword_t w) { return static_cast<int8_t>(w >> 8); }
inline int16_t sw(binword_t w) { return static_cast<int16_t>(w); }
inline const char* text(const char* t) { return t != nullptr ? t : ""; }

}  // namespace nodefields

// Each fills every field of f from the node n; a missing text is the empty text.
inline void fillFields(const binwire_s& n, WireFields& f) {
  using namespace nodefields;
  f.nUsed = lo(n.w[0]);
  f.head = hi(n.w[0]);
  f.x1 = sw(n.w[1]);
  f.y1 = sw(n.w[2]);
  f.x2 = sw(n.w[3]);
  f.y2 = sw(n.w[4]);
  f.lt = lo(n.w[5]);
  f.unUsed = hi(n.w[5]);
  f.pattern = sw(n.w[6]);
  f.soe = sw(n.w[7]);
}

inline void fillFields(const binarc_s& n, ArcFields& f) {
  using namespace nodefields;
  f.nUsed = lo(n.w[0]);
  f.head = hi(n.w[0]);
  f.x = sw(n.w[1]);
  f.y = sw(n.w[2]);
  f.radius = sw(n.w[3]);
  f.start = sw(n.w[4]);
  f.stop = sw(n.w[5]);
  f.color = lo(n.w[6]);
  f.unUsed = hi(n.w[6]);
  f.soe = sw(n.w[7]);
}

// Every field but the pins.
inline void fillFieldsButPins(const bincomp_s& n, ComponentFields& f) {
  using namespace nodefields;
  f.nUsed = lo(n.w[0]);
  f.head = hi(n.w[0]);
  f.x = sw(n.w[1]);
  f.y = sw(n.w[2]);
  f.color = lo(n.w[3]);
  f.unUsed = hi(n.w[3]);
  f.angle = sw(n.w[4]);
  f.spare = sw(n.w[5]);
  f.name = text(n.name);
  f.version = sw(n.version);
  f.nondPin = sw(n.nondPin);
  f.soe = sw(n.soe);
}

// The pins are appended to `pins` in file order and f.pins points at them there (valid until
// `pins` next grows).
inline void fillFields(const bincomp_s& n, ComponentFields& f, std::vector<PinPair>& pins) {
  using namespace nodefields;
  fillFieldsButPins(n, f);
  // The chain runs from the last pin to the first.
  const std::size_t first = pins.size();
  for (const binpin_s* p = n.pins; p != nullptr; p = p->next) pins.push_back({sw(p->x), sw(p->y)});
  std::reverse(pins.begin() + static_cast<std::ptrdiff_t>(first), pins.end());
  f.pins = {pins.data() + first, pins.size() - first};
}

namespace nodefields {

// The nine words a note and a property begin with, alike but for words 1 and 2 (a note's
// position; a property's two words the record class leaves unfilled), which go to w1 and w2.
template <typename Fields>
inline void fillTextWords(const binword_t (&w)[9], Fields& f, int16_t& w1, int16_t& w2) {
  f.nUsed = lo(w[0]);
  f.head = hi(w[0]);
  w1 = sw(w[1]);
  w2 = sw(w[2]);
  f.color = lo(w[3]);
  f.unUsed = hi(w[3]);
  f.angle = sw(w[4]);
  f.slant = sw(w[5]);
  f.size = sw(w[6]);
  f.oi = sw(w[7]);
  f.justification = lo(w[8]);
  f.font = hi(w[8]);
}

}  // namespace nodefields

inline void fillFields(const binnote_s& n, NoteFields& f) {
  using namespace nodefields;
  fillTextWords(n.w, f, f.x, f.y);
  f.text = text(n.text);
  f.soe = sw(n.soe);
}

inline void fillFields(const binprop_s& n, PropertyFields& f) {
  using namespace nodefields;
  fillTextWords(n.w, f, f.w1, f.w2);
  f.name = text(n.name);
  f.value = text(n.value);
  f.nvvv = sw(n.p[0]);
  f.owner = sw(n.p[1]);
  f.x1 = sw(n.p[2]);
  f.y1 = sw(n.p[3]);
  f.x2 = sw(n.p[4]);
  f.y2 = sw(n.p[5]);
  f.soe = sw(n.p[6]);
}

inline void fillFields(const binconn_s& n, DotFields& f) {
  using namespace nodefields;
  f.drawingNo = lo(n.w[0]);
  f.head = hi(n.w[0]);
  f.x = sw(n.w[1]);
  f.y = sw(n.w[2]);
  f.name = text(n.name);
  for (std::size_t i = 0; i < f.t.size(); ++i) f.t[i] = sw(n.t[i]);
}

}  // namespace zpb

#endif  // ZPB_ANALYSIS_NODEFIELDS_H
