// checkreport.cpp - the check report, page by page.
#include "export/checkreport.h"

#include "export/latin1.h"
#include "export/output.h"
#include "export/pagejson.h"
#include "export/records.h"

namespace zpb {

// Builds the check report as one JSON stream and, separately, prints warnings as text lines.
// beginCheckReport leaves the root object and the pages array open, emitPageCheck adds a page to
// that array, and endCheckReport closes both around the summary, so the three must run in that
// order on the same sink. writeWarningLines takes no part in that stream and only reads the same
// PageCheck.
void beginCheckReport(JsonSink& s) {
  s.beginObject();
  s.memberString("format", "zpb-check");
  s.member("version", kCheckReportVersion);
  s.key("pages");
  s.beginArray();
}

void emitPageCheck(JsonSink& s, const PageCheck& c) {
  s.beginObject();
  s.key("path");
  emitPath(s, c.path);
  s.memberString("status", c.loaded ? "ok" : "failed");
  s.key("failure");
  if (c.loaded) {
    s.null();
  } else {
    s.beginObject();
    s.memberLatin1("line", c.failureLine);
    s.key("offset");
    // Offset 0 is a real place, so only a negative offset becomes null.
    if (c.failureOffset >= 0)
      s.integer(c.failureOffset);
    else
      s.null();
    s.endObject();
  }
  s.key("counts");
  s.beginObject();
  // The same k picks the name and its pair of counts, so counts must follow the order of
  // kAllKinds.
  for (std::size_t k = 0; k < 6; ++k) {
    s.key(kindName(kAllKinds[k]));
    s.beginArray();
    s.integer(static_cast<long long>(c.counts[k][0]));
    s.integer(static_cast<long long>(c.counts[k][1]));
    s.endArray();
  }
  s.endObject();
  s.memberBool("translated", c.translated);
  s.key("warnings");
  emitWarnings(s, c.warnings);
  s.endObject();
}

void writeWarningLines(OutputFile& out, const PageCheck& c) {
  for (const Warning& w : c.warnings) {
    // One line per warning whatever the page's texts hold: control bytes in the path and in
    // the message's names and values are shown escaped, never sent to the terminal.
    std::string line = printableName(c.path) + ": ";
    if (w.offset >= 0) line += "offset " + std::to_string(w.offset) + ": ";
    line += w.code + ": ";
    std::string message;
    // Converted before escaping, so printableName gets UTF-8 and not raw page bytes.
    appendLatin1AsUtf8(message, w.message);
    line += printableName(message);
    line += "\n";
    out.write(line);
  }
}

void endCheckReport(JsonSink& s, std::size_t pages, std::size_t read, std::size_t failed,
                    std::size_t warnings) {
  s.endArray();
  s.key("summary");
  s.beginObject();
  s.member("pages", static_cast<long long>(pages));
  s.member("read", static_cast<long long>(read));
  s.member("failed", static_cast<long long>(failed));
  s.member("warnings", static_cast<long long>(warnings));
  s.endObject();
  s.endObject();
}

}  // namespace zpb
