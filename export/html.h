// html.h - writes a laid-out page as one self-contained HTML viewer.
#ifndef ZPB_EXPORT_HTML_H
#define ZPB_EXPORT_HTML_H

#include <cstdio>
#include <string>
#include <string_view>

#include "export/scene.h"
#include "export/svg.h"

namespace zpb {

// The names the viewer shows (page bytes).
struct HtmlPageInfo {
  std::string page;       // the page name
  std::string directory;  // its folder's name
  std::string indexLink;  // a relative link back to the folder's index; empty for none
};

// Writes one HTML document to out: the page's SVG inline (writeSvg, embedded; on a page of more
// than 20,000 drawn elements as the text of <script type="image/svg+xml" id="zpb-svg">, which
// the viewer puts in place, because browsers parse it that way many times faster), the viewer's
// style and script (export/viewer/, compiled in), and the page's data as JSON in a
// <script type="application/json" id="zpb-data"> element: per instance its name, component,
// refdes, value, position, version, record offset, properties, pins and pin properties; wires,
// nets, notes, dots, arcs; the warnings. Nothing is fetched: a Content-Security-Policy allows
// no source but the document's own style and its one script (by nonce). Texts are escaped for
// their place: XML escapes in the markup, JSON with '<', '>' and '&' written as \u escapes.
void writeHtml(FILE* out, const Scene& scene, const HtmlPageInfo& info,
               const SvgOptions& options = {});

// Text escaped for HTML character data and attribute values: a page text (xmlText), a name
// from the page's path (xmlName).
std::string htmlText(const std::string& bytes);
std::string htmlName(const std::string& bytes);

// A UTF-8 text appended to out as a JSON string fit for a script element: ASCII only, the
// controls, '"' and '\\' escaped as JSON escapes them, '<', '>', '&', U+007F and every other
// character as \u escapes (beyond U+FFFF a surrogate pair, lower-case hex). Bytes that are not
// UTF-8 are replaced by U+FFFD.
void appendScriptJsonString(std::string& out, std::string_view utf8);

}  // namespace zpb

#endif  // ZPB_EXPORT_HTML_H
