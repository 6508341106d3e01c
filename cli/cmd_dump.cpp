// cmd_dump.cpp - zpb dump: the library's text dump, to a file or to standard output.
#include <cerrno>
#include <cstdio>
#include <memory>

#include "analysis/translation.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "cli/commands.h"
#include "dump/lazolvaneschtotext.h"
#include "export/output.h"

namespace zpb {

int runDump(const std::string& page, const std::string& output) {
  // The writer loads the page first and then creates or empties the dump file, so a page that
  // does not load leaves an empty file behind, as a dump of nothing.
  const bool toStdout = isStandardOutput(output);
  std::unique_ptr<LAZolvaneSchToText> writer =
      toStdout
          ? std::make_unique<LAZolvaneSchToText>(LBString(page.c_str()), stdout)
          : std::make_unique<LAZolvaneSchToText>(LBString(page.c_str()), LBString(output.c_str()));
  LBStatus status;
  // close is the writer's protected step; the protocol goes through the parser interface.
  LBParser& parser = *writer;
  parser.init(&status);
  parser.read(&status);
  parser.close(&status);

  const std::vector<StatusMessage> messages = messagesOf(status);
  printMessages(messages);  // the dump file that could not be opened

  bool written = true;
  if (FILE* stream = writer->getDumpFile()) {
    errno = 0;
    if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
      if (errno == 0) errno = EIO;
      written = reportWriteError(toStdout ? "standard output" : output);
    }
  }
  writer.reset();  // closes the dump file
  return status.getFailureCount() == 0 && messages.empty() && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
