// svgpage.h - writes a translated page as an SVG picture.
#ifndef ZPB_EXPORT_SVGPAGE_H
#define ZPB_EXPORT_SVGPAGE_H

#include <cstdio>
#include <string>

#include "datamodel/ldobjects.h"

namespace zpb {

// Writes one SVG document for page to out:
//   wires        <line class="wire">, class "wire heavy" for the HEAVYWIRE pattern (1)
//   arcs         <path class="arc">, or <circle class="arc"> when the arc closes
//   texts        <text class="note"> at the text's position and size, rotated by its angle
//   instances    <g class="instance"> (also "page-border" for the page border's) holding a
//                marker <circle> and a <text> label "INSTANCE COMPONENT"
// The page's y axis points up: SVG coordinates are the page's with y negated, so the picture
// shows the page the right way up. The viewBox fits everything with a margin. Angles are
// degrees, counter-clockwise; arcs run counter-clockwise from start to stop. Texts are page
// bytes read as ISO 8859-1; control characters, which XML cannot carry, become U+FFFD.
// title names the picture (its <title>); it is a name from the page's path (decodeName), the
// page's texts are decoded in pageTextEncoding().
void writeSvg(FILE* out, const LDPage& page, const std::string& title);

// UTF-8 text escaped for XML character data and attribute values; control characters that XML
// 1.0 cannot hold become U+FFFD.
std::string xmlText(const std::string& utf8);

}  // namespace zpb

#endif  // ZPB_EXPORT_SVGPAGE_H
