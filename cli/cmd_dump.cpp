// cmd_dump.cpp - zpb dump: the library's text dump, to a file or to standard output.
#include <cstdio>

#include "analysis/translation.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "cli/commands.h"
#include "dump/lazolvaneschtotext.h"
#include "export/output.h"

namespace zpb {

int runDump(const std::string& page, const std::string& output) {
  if (outputIsInput(output, page)) return kExitFailed;
  // The dump goes to a temporary file beside FILE, which replaces FILE only when the whole
  // dump was written: a page that does not load leaves FILE as it was.
  OutputFile out(output);
  if (!out.isOpen()) return kExitFailed;
  LBStatus status;
  {
    LAZolvaneSchToText writer(LBString(pagePathOf(page).c_str()), out.get());
    // close is the writer's protected step; the protocol goes through the parser interface.
    LBParser& parser = writer;
    parser.init(&status);
    parser.read(&status);
    parser.close(&status);
  }
  const std::vector<StatusMessage> messages = messagesOf(status);
  if (status.getFailureCount() != 0 || !messages.empty()) {
    out.discard();
    printMessages(messages);
    return kExitFailed;
  }
  return out.close() ? kExitOk : kExitFailed;
}

}  // namespace zpb
