// checkreport.h - the report of `zpb check`: warning lines, and the machine-readable report of
// `--format json`:
//
//   {"format": "zpb-check", "version": 1,
//    "pages": [{"path", "status": "ok" | "failed",
//               "failure": null | {"line": the reader's line, "offset": where it broke or null},
//               "counts": {"component": [first set, second set], "wire": [...], "arc", "note",
//                          "property", "dot"},
//               "translated": whether the translator ran,
//               "warnings": [{code, offset, kind, set, message[, owner, key]}]}],
//    "summary": {"pages", "read", "failed", "warnings"}}
// Pages are written as they are checked; "failed" counts folders that could not be read too.
// Schema: docs/schema/check.schema.json.
#ifndef ZPB_EXPORT_CHECKREPORT_H
#define ZPB_EXPORT_CHECKREPORT_H

#include <cstddef>

#include "analysis/report.h"
#include "export/jsonsink.h"
#include "export/output.h"

namespace zpb {

constexpr int kCheckReportVersion = 1;

// Opens the document and its "pages" array.
void beginCheckReport(JsonSink& sink);
// One page of the array.
void emitPageCheck(JsonSink& sink, const PageCheck& check);
// The page's warnings as text lines, "PATH: offset N: CODE: MESSAGE" ("PATH: CODE: MESSAGE"
// for a finding without a place), texts read as ISO 8859-1.
void writeWarningLines(OutputFile& out, const PageCheck& check);

// Closes the array and writes the summary.
void endCheckReport(JsonSink& sink, std::size_t pages, std::size_t read, std::size_t failed,
                    std::size_t warnings);

}  // namespace zpb

#endif  // ZPB_EXPORT_CHECKREPORT_H
