// pagejson.h - writes the translated page as the JSON document of `zpb json`.
#ifndef ZPB_EXPORT_PAGEJSON_H
#define ZPB_EXPORT_PAGEJSON_H

#include <string>

#include "analysis/pageitems.h"
#include "analysis/pageview.h"
#include "analysis/report.h"
#include "analysis/translatedpage.h"
#include "analysis/translation.h"
#include "datamodel/ldobjects.h"
#include "export/jsonsink.h"
#include "export/output.h"

namespace zpb {

// Version of the document's format, the value of its "version" key. Version 1 was the document
// before it had the key (the keys up to "messages" below, "signal" always null).
constexpr int kPageJsonVersion = 2;

// The document, keys in this order (texts are page bytes read as ISO 8859-1). Schema:
// docs/schema/page.schema.json.
//   page, directory       the names the translator derived from the path
//   instances             [{name, x, y, component, version, pageBorder,
//                           properties: [{name, value, visibility}],
//                           pinProperties: [{pin, name, value, visibility}],
//                           offset, propertyOffsets, pinPropertyOffsets,
//                           pins: [{x, y, raw: {x, y}, key,
//                                   properties: [{name, value, visibility, offset}]}]}]
//   wires                 [{x1, y1, x2, y2, pattern, signal, properties: [...],
//                           offset, propertyOffsets}]
//   arcs                  [{x, y, radius, start, stop, color, offset}]
//   texts                 [{text, x, y, angle, size, length, color, justification,
//                           box: {left, top, right, bottom}, offset}]
//   messages              [{facility, code, text}]
//   version               kPageJsonVersion
//   pinRule               {rule, placedBy, reason, pins, relativeHits, absoluteHits,
//                          keysRelative, keysAbsolute}
//   dots                  [{x, y, name, offset}]
//   unnamedComponents     [{name, x, y, version, offset, pins: [...]}]
//   secondSet             [records of the second set, as `zpb records` lists them]
//   warnings              [{code, offset, kind, set, message[, owner, key]}]  (analysis/report.h)
// The keys up to "messages" are the data model's, in the order the translator made the objects;
// page may be null (nothing translated), the lists are then empty. "signal" is the wire's signal
// name: the one the translator set, else the value of the wire's first SIG_NAME property, else
// null. The keys after them are appended to each object so that the data model's part reads as
// before: "offset" is the byte offset of the record an object came from, the *Offsets lists run
// parallel to the property lists (null when the data model and the page view disagree, as after
// an interrupted translation). Pins are placed by the page's pin rule (analysis/pins.h).
// When pretty, the layout is nlohmann-json's dump(2); else dump(); then a line end.
void emitPageJson(JsonSink& sink, const TranslationResult& result, const LDPage* page,
                  const PageView& view);

// The same, with the owners of the view already found (findOwners(view)).
void emitPageJson(JsonSink& sink, const TranslationResult& result, const LDPage* page,
                  const PageView& view, const PageOwners& owners);

// The report's warnings as a JSON array of {code, offset, kind, set, message[, owner, key]}.
void emitWarnings(JsonSink& sink, const std::vector<Warning>& warnings);

// The document written to out as a stream.
void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   const PageView& view, bool pretty);
void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   const PageView& view, const PageOwners& owners, bool pretty);

// The document of a page source (translateForDocument): from the view alone when
// source.direct, else from the source's translated page as above. The same bytes either way.
void emitPageJson(JsonSink& sink, const PageSource& source);
void writePageJson(OutputFile& out, const PageSource& source, bool pretty);

}  // namespace zpb

#endif  // ZPB_EXPORT_PAGEJSON_H
