// contractproc.cpp - the contract floor of a page command as a process (zpb_contractproc): a
// program linked as the tool is that starts, makes the command's output for the page once by
// the benchmark's own plain code, delivers it as the tool does, to a new file renamed over OUT,
// and exits. Its heap is taken as the tool takes it (cli/heapsetup.h): the same means are open
// to both. Beside the tool's command it is the least a process delivering the same file can
// take, with the fresh process's costs (the memory it faults in, reading the page, writing the
// file, the exit) that the floors timed in the benchmark's warm process do not pay.
//
//   zpb_contractproc json PAGE OUT      "zpb json"'s document (bench/jsonfloor.h: one load,
//                                       nothing of our other layers)
//   zpb_contractproc records PAGE OUT   "zpb records"' listing (bench/recordscontract.h: one
//                                       watched load, the lines by plain code)
//
// Exit status 0, 1 with a message when the page does not load or OUT cannot be written, 2 on a
// usage error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/jsonfloor.h"
#include "bench/recordscontract.h"
#include "cli/heapsetup.h"

namespace {

void recordsStage(const std::string& page, const std::string& out) {
  auto sink = std::make_unique<zpbbench::recordscontract::Out>();
  sink->fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (sink->fd < 0) throw std::runtime_error(out + ": cannot open");
  try {
    zpbbench::recordscontract::listing(page, *sink);
  } catch (...) {
    ::close(sink->fd);
    throw;
  }
  if (::close(sink->fd) != 0) throw std::runtime_error(out + ": cannot write");
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = argc == 4 && std::strcmp(argv[1], "json") == 0;
  const bool records = argc == 4 && std::strcmp(argv[1], "records") == 0;
  if (!json && !records) {
    std::fputs("usage: zpb_contractproc json|records PAGE OUT\n", stderr);
    return 2;
  }
  const std::string page = argv[2], out = argv[3];
  const std::string temporary = out + ".contractproc";
  zpb::prepareHeapFor(page);
  try {
    if (json)
      zpbbench::jsonFloorStage(page, temporary);
    else
      recordsStage(page, temporary);
  } catch (const std::exception& e) {
    std::remove(temporary.c_str());
    std::fprintf(stderr, "zpb_contractproc: %s\n", e.what());
    return 1;
  }
  if (std::rename(temporary.c_str(), out.c_str()) != 0) {
    std::perror(("zpb_contractproc: " + out).c_str());
    return 1;
  }
  return 0;
}
