// cmd_records.cpp - zpb records: every record of a page, one JSON object per line.
#include "analysis/recordwalk.h"
#include "analysis/translation.h"
#include "cli/commands.h"
#include "export/output.h"
#include "export/records.h"

namespace zpb {

int runRecords(const std::string& page, const std::string& output) {
  if (outputIsInput(output, page)) return kExitFailed;
  // The walk reads the file again after the load: standard input is kept whole first.
  if (page == "-" && !holdStandardInput()) return kExitFailed;
  const RecordWalk walk(pagePathOf(page));
  if (!walk.page().opened) return kExitFailed;  // the reader has said why
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  // A broken page still lists the records read whole and where it broke, on standard output;
  // like every run that fails, it replaces no file.
  writeRecords(out, walk);
  if (!walk.page().complete) {
    out.discard();
    return kExitFailed;
  }
  return out.close() ? kExitOk : kExitFailed;
}

}  // namespace zpb
