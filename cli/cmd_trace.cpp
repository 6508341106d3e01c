// cmd_trace.cpp - zpb trace: every data model call of a translation as it happens.
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/translation.h"
#include "cli/commands.h"
#include "datamodel/ldrecorder.h"
#include "datamodel/ldtracemodel.h"
#include "export/callline.h"
#include "export/output.h"

namespace zpb {

namespace {

// Writes trace lines to standard output, except at the start: init and close call the data
// model whether or not the page loaded, and a page that fails to load must print nothing. The
// lines are held until the reading pass makes its first call (which it makes only for a loaded
// page), or until the caller, knowing the page loaded, releases them; from then on every line
// goes out as it comes.
class TraceGate {
 public:
  explicit TraceGate(OutputFile& out) : out_(out) {}

  // The call as its line, through one buffer reused for every call.
  void line(const LDCall& call) {
    text_.clear();
    appendCallLine(text_, call);
    text_.push_back('\n');
    if (!holding_) {
      out_.write(text_);
      return;
    }
    held_.push_back(text_);
    if (reading_) release();
  }
  // Calls between these two come from the reading pass.
  void startReading() { reading_ = true; }
  void stopReading() { reading_ = false; }
  // Writes the held lines and stops holding.
  void release() {
    for (const std::string& text : held_) out_.write(text);
    held_.clear();
    holding_ = false;
  }

 private:
  OutputFile& out_;
  bool holding_ = true;
  bool reading_ = false;
  std::vector<std::string> held_;
  std::string text_;
};

}  // namespace

int runTrace(const std::string& page) {
  OutputFile out("");
  TraceGate gate(out);
  LDTraceModel model;  // keeps only what the translation looks up again
  LDRecorder recorder(model, [&gate](const LDCall& call) { gate.line(call); });
  recorder.setKeepCalls(false);  // the lines are streamed; the recorder keeps no copy of them
  recorder.setOwnWires(true);    // one object per wire: the trace never asks a wire back

  ReadingWatch watch{[&gate] { gate.startReading(); }, [&gate] { gate.stopReading(); }};
  TranslationResult result = translatePage(page, recorder, watch);
  if (!result.loaded) return kExitFailed;  // the reader's line is all there is to say
  gate.release();
  bool written = out.close();
  printMessages(result.messages);
  return result.succeeded() && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
