// records.h - `zpb records`: every record of a page as JSON Lines, losslessly.
//
// The first line describes the page:
//   {"format": "zpb-records", "version": 1, "path", "byteOrder": "little"|"big"|null,
//    "headerWord", "headerIgnored", "fileSize" (null when unknown), "records" (count),
//    "complete", "trailerOffset", "trailerIgnored" (null when no trailer was read),
//    "afterTrailer" (bytes after the trailer), "tail" (those bytes in hex),
//    "failure": null | {"offset", "consumed", "kind" (null when not inside a record), "set"}}
// then one line per record read whole, in file order, both sets:
//   {"offset", "length", "set", "kind", then every field in file order under the record
//    classes' names; "w1", "w2" for the property's two uninterpreted words; "pins": [[x, y]...]
//    for the component's pairs; "t": [t0 ... t12] for the dot's thirteen words}
// Byte fields are signed 8-bit numbers, word fields signed 16-bit numbers, texts the page's bytes
// read as ISO 8859-1 (so each character's code is the byte). A record whose fields cannot show
// every byte it stores (a text holding a zero byte, a filler byte or an empty text's first byte
// that is not zero) also has "raw": its bytes in hex, as the file holds them. The listing thus
// rebuilds the page byte for byte.
// Schema: docs/schema/records.schema.json.
#ifndef ZPB_EXPORT_RECORDS_H
#define ZPB_EXPORT_RECORDS_H

#include "analysis/pageview.h"
#include "analysis/recordwalk.h"
#include "export/jsonsink.h"
#include "export/output.h"

namespace zpb {

constexpr int kRecordsVersion = 1;

// The first line's object.
void emitPageLine(JsonSink& sink, const PageView& view);
// One record's object.
void emitRecord(JsonSink& sink, const PageView& view, const PageRecord& record);
// A path as text: itself when it is valid UTF-8, else its bytes read as ISO 8859-1.
void emitPath(JsonSink& sink, const std::string& path);

// Where formatRecords hands its bytes: called with each block in order, ctx as given.
using RecordsBlockOut = void (*)(void* ctx, const char* bytes, std::size_t n);

// The listing's bytes, every line ended by a line end, exactly as emitPageLine and emitRecord
// write them to a compact JsonTextWriter; handed to out in blocks of about kRecordsBlock bytes.
// The records are formatted straight into the block, without sink events.
constexpr std::size_t kRecordsBlock = 1 << 18;
void formatRecords(const PageView& view, RecordsBlockOut out, void* ctx);
// The same bytes for the records of a walk (analysis/recordwalk.h), as they come: the listing
// of a page without its page view.
void formatRecords(const RecordWalk& walk, RecordsBlockOut out, void* ctx);

// Writes every line to out (formatRecords). Failures of out are left to out.close().
void writeRecords(OutputFile& out, const PageView& view);
void writeRecords(OutputFile& out, const RecordWalk& walk);

}  // namespace zpb

#endif  // ZPB_EXPORT_RECORDS_H
