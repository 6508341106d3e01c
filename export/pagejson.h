// pagejson.h - writes the translated page as the JSON document of `zpb json`.
#ifndef ZPB_EXPORT_PAGEJSON_H
#define ZPB_EXPORT_PAGEJSON_H

#include <string>

#include "analysis/translation.h"
#include "datamodel/ldobjects.h"
#include "export/output.h"

namespace zpb {

// The document, keys in this order (texts are page bytes read as ISO 8859-1):
//   page, directory       the names the translator derived from the path
//   instances             [{name, x, y, component, version, pageBorder,
//                           properties: [{name, value, visibility}],
//                           pinProperties: [{pin, name, value, visibility}]}]
//   wires                 [{x1, y1, x2, y2, pattern, signal (null when none),
//                           properties: [{name, value, visibility}]}]
//   arcs                  [{x, y, radius, start, stop, color}]
//   texts                 [{text, x, y, angle, size, length, color, justification,
//                           box: {left, top, right, bottom}}]
//   messages              [{facility, code, text}]
// Objects come in the order the translator made them; page may be null (nothing translated),
// the lists are then empty. The layout is nlohmann-json's: dump(2) when pretty, dump() when
// not, followed by a line end. The document is written one object at a time, so memory stays
// that of the data model.
void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   bool pretty);

}  // namespace zpb

#endif  // ZPB_EXPORT_PAGEJSON_H
