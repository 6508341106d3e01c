// cmd_records.cpp - zpb records: every record of a page, one JSON object per line.
#include "analysis/pageview.h"
#include "cli/commands.h"
#include "export/output.h"
#include "export/records.h"

namespace zpb {

int runRecords(const std::string& page, const std::string& output) {
  PageView view = loadPageView(page);
  if (!view.opened) return kExitFailed;  // the reader has said why
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  // A broken page still lists the records read whole and where it broke; it fails all the same.
  writeRecords(out, view);
  bool written = out.close();
  return view.complete && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
