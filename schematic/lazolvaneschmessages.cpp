// lazolvaneschmessages.cpp - the reading module's failure lines kept for a host.
#include "schematic/lazolvaneschmessages.h"

#include <cstdio>

#include "reader/binpage.h"

LAZolvaneSchMessageSink::LAZolvaneSchMessageSink() {
  previous = setbinmessagesink(&LAZolvaneSchMessageSink::receive, this, &previousCtx);
}

LAZolvaneSchMessageSink::~LAZolvaneSchMessageSink() {
  setbinmessagesink(previous, previousCtx, nullptr);
}

void LAZolvaneSchMessageSink::receive(void* ctx, const char* line) {
  // Called from the reading module's C frames: nothing may leave by an exception. A line
  // that cannot be kept is printed at once rather than lost.
  try {
    static_cast<LAZolvaneSchMessageSink*>(ctx)->received.emplace_back(line);
  } catch (...) {
    std::fprintf(stderr, "%s\n", line);
  }
}
