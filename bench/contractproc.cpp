// contractproc.cpp - the contract floor of a page command as a process (zpb_contractproc): a
// program linked as the tool is that starts, makes "zpb json"'s document of the page once by the
// benchmark's own plain code (bench/jsonfloor.h: one load, nothing of our other layers), delivers
// it as the tool does, to a new file renamed over OUT, and exits. Its heap is taken as the tool
// takes it (cli/heapsetup.h): the same means are open to both. Beside "zpb json PAGE -o OUT"
// it is the least a process delivering the same file can take, with the fresh process's costs
// (the memory it faults in, reading the page, writing the file, the exit) that jsonfloor, timed
// in the benchmark's warm process, does not pay.
//
//   zpb_contractproc json PAGE OUT
//
// Exit status 0, 1 with a message when the page does not load or OUT cannot be written, 2 on a
// usage error.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "bench/jsonfloor.h"
#include "cli/heapsetup.h"

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "json") != 0) {
    std::fputs("usage: zpb_contractproc json PAGE OUT\n", stderr);
    return 2;
  }
  const std::string page = argv[2], out = argv[3];
  const std::string temporary = out + ".contractproc";
  zpb::prepareHeapFor(page);
  try {
    zpbbench::jsonFloorStage(page, temporary);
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
