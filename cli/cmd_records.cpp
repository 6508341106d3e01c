// cmd_records.cpp - zpb records: every record of a page, one JSON object per line.
#include "analysis/pageview.h"
#include "analysis/translation.h"
#include "cli/commands.h"
#include "export/output.h"
#include "export/records.h"

namespace zpb {

int runRecords(const std::string& page, const std::string& output) {
  if (outputIsInput(output, page)) return kExitFailed;
  // The page view reads the file again after the load: standard input is kept whole first.
  if (page == "-" && !holdStandardInput()) return kExitFailed;
  PageView view = loadPageView(pagePathOf(page));
  if (!view.opened) return kExitFailed;  // the reader has said why
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  // A broken page still lists the records read whole and where it broke, on standard output;
  // like every run that fails, it replaces no file.
  writeRecords(out, view);
  if (!view.complete) {
    out.discard();
    return kExitFailed;
  }
  return out.close() ? kExitOk : kExitFailed;
}

}  // namespace zpb
