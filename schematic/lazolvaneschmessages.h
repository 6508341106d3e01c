// lazolvaneschmessages.h - LAZolvaneSchMessageSink: a page's failure line for the host.
//
// While a sink is alive, the failure line of every page loaded on the
// constructing thread (the reading module's one line, "NAME: MESSAGE") is kept
// by the sink instead of being printed on the standard error stream. A host
// that raises its own errors (a binding, a server) reads the line from lines()
// after a reader reported isReadBinarySuccess() false. A line that cannot be kept (no memory
// for it) is printed on the standard error stream at once instead.
//
// Sinks nest: the destructor puts back the one that was set before. Use one
// sink on the thread that made it and destroy it there, innermost first. Not
// copyable.
#ifndef ZPB_SCHEMATIC_LAZOLVANESCHMESSAGES_H
#define ZPB_SCHEMATIC_LAZOLVANESCHMESSAGES_H

#include <string>
#include <vector>

#include "module/zpb_export.h"

class ZPB_API LAZolvaneSchMessageSink {
 public:
  // Takes over the calling thread's failure lines.
  LAZolvaneSchMessageSink();
  LAZolvaneSchMessageSink(const LAZolvaneSchMessageSink&) = delete;
  LAZolvaneSchMessageSink& operator=(const LAZolvaneSchMessageSink&) = delete;
  // Gives the thread's lines back to the sink set before (or the standard error stream).
  ~LAZolvaneSchMessageSink();

  // Every line received, oldest first, each without its newline.
  const std::vector<std::string>& lines() const { return received; }
  // The latest line, or an empty text when none came.
  std::string last() const { return received.empty() ? std::string() : received.back(); }
  // Forgets the lines received so far.
  void clear() { received.clear(); }

 private:
  static void receive(void* ctx, const char* line);

  std::vector<std::string> received;
  void (*previous)(void*, const char*) = nullptr;
  void* previousCtx = nullptr;
};

#endif  // ZPB_SCHEMATIC_LAZOLVANESCHMESSAGES_H
