// svg.h - writes a laid-out page (Scene) as an SVG picture that reads as a schematic.
#ifndef ZPB_EXPORT_SVG_H
#define ZPB_EXPORT_SVG_H

#include <cstdio>
#include <string>

#include "export/scene.h"

namespace zpb {

struct SvgOptions {
  // Every colour black on white (the palette's one-ink form).
  bool blackAndWhite = false;
  // For the HTML viewer: no XML declaration, no line ends between elements and no tooltips
  // (each would be a node more of the browser's page; the viewer has its panel).
  bool embedded = false;
};

// Writes one SVG document for scene to out. The page's y axis points up, SVG's down: SVG
// coordinates are the page's with y negated. The root has a viewBox around everything drawn
// and width 100%, so it fits its window. Every drawn element has a class and the attributes
// data-kind (the record kind) and data-offset (its byte offset, -1 when unknown); wires,
// instances, notes, arcs and dots also carry data-i, their index in the scene.
//   <line class="wire">          a wire; also "heavy" (HEAVYWIRE) or "pattern-N" (dashes)
//   <text class="net-name">      the wire's net name, at its middle
//   <g class="instance">         per instance: <rect class="body">, a <line class="stub"> per pin
//                                (from the pin to the body), <text class="property"> labels
//   <g class="instance page-border">  the page border: <rect class="frame">, title labels
//   <circle class="dot">         a connection dot
//   <circle class="junction">    where wires join without a dot record (no record: no data-)
//   <path|circle class="arc">    an arc
//   <text class="note">          a note, with <rect class="note-box"> behind it
// Texts are escaped with xmlText; the title (the page's name) with xmlName. Colour codes map
// through the palette (colourOf).
void writeSvg(FILE* out, const Scene& scene, const std::string& title,
              const SvgOptions& options = {});

// The palette: colour code 0 is the kind's own colour (null), 1 to 15 the table below, codes
// 16 to 99 repeat it (code mod 16); negative codes and codes above 99 (which the translator
// clamps to 0) are 0. Black-and-white: always null.
//   1 #c01c28 red      2 #26804a green    3 #1c5fb4 blue     4 #0f8b8d teal
//   5 #a3319e magenta  6 #9c6d00 ochre    7 #5e5c64 grey     8 #3d3846 dark grey
//   9 #e66100 orange  10 #2ec27e light green 11 #3584e4 light blue 12 #33b2a4 aqua
//  13 #c061cb violet  14 #c88800 gold    15 #241f31 black
const char* colourOf(int code, bool blackAndWhite);

// A page text escaped for XML character data and attribute values, its bytes decoded in the
// page text encoding (ISO 8859-1 unless set otherwise, export/textcodec.h); controls other
// than tab and line ends become U+FFFD.
std::string xmlText(const std::string& bytes);
// xmlText appended to out.
void appendXmlText(std::string& out, const std::string& bytes);
// The same for a name from the page's path (decodeName: UTF-8 when valid).
std::string xmlName(const std::string& bytes);

}  // namespace zpb

#endif  // ZPB_EXPORT_SVG_H
