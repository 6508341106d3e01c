// lazolvaneschtotext.h - LAZolvaneSchToText: writes every record of one page as labelled lines.
//
// A consumer of LAZolvaneSchParser. Each hook writes one block for its record, one line per
// field ("\n<Kind> <Label> :<value> \n" and a few variants), and ends it with the separator
// "\n**************************************\n". Blocks come in the parser's hook order: wires,
// components (once per matching PATH property, then the page border), arcs, notes, dots, and
// last every property not named PATH. A few coded fields (wire pattern, note justification,
// property owner and visibility) are also written by name. processWireSignalProp writes nothing.
//
// Output is bytes: the stream is binary, texts are written as they stand. A file the writer
// owns is complete once close() has run (or, undriven, once the writer is destroyed). Each
// block is in the stream before its hook returns (one fwrite, or a few for texts of several
// KiB); a stream the writer opens itself gets a larger buffer than the default, a borrowed
// one is left as it is.
//
// Construction loads the page first (the parser's constructor), then opens and empties the
// dump file, before init is called; a writer that is never driven leaves an empty file.
//
// Failure: when the dump file cannot be opened the writer holds no stream and never writes
// or closes one; read() then calls setFailure() once, adds one LBMessage (facility "zpb",
// code "001", text "cannot open dump file NAME: SYSTEM ERROR TEXT", the system text being
// that of the failed open) and runs no pass. A page that fails to load gets the parser's
// failure and no hook, so the dump stays empty. A dump file the writer opened itself is
// flushed and closed by close(): when a write, the flush or the close failed (a full disk),
// close() calls setFailure() once and adds one LBMessage (facility "zpb", code "002", text
// "cannot write dump file NAME: SYSTEM ERROR TEXT"). A borrowed stream is left to its owner,
// who flushes it and checks its error flag.
//
// Not copyable (it owns its stream and the parser's parts). Use on one thread; every writer
// built with the fixed path writes the same file.
#ifndef ZPB_DUMP_LAZOLVANESCHTOTEXT_H
#define ZPB_DUMP_LAZOLVANESCHTOTEXT_H

#include <cstdio>
#include <memory>

#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "module/zpb_export.h"
#include "schematic/lazolvaneschparser.h"

class ZPB_API LAZolvaneSchToText : public LAZolvaneSchParser {
 public:
  // Where the one-argument constructor writes. Windows keeps the historical drive path; other
  // platforms use the shared temporary folder.
#ifdef _WIN32
  static constexpr const char* kFixedDumpPath = "c:\\temp\\Schematic_txt.txt";
#else
  static constexpr const char* kFixedDumpPath = "/tmp/Schematic_txt.txt";
#endif

  // Loads the page at path, then creates or empties kFixedDumpPath. On POSIX the fixed file
  // lives in a folder that other users can write to, so it is opened without following a
  // symbolic link and kept only when it is a regular file with one link that this user owns
  // (see dump/dumpfile.h); anything else counts as a file that cannot be opened.
  explicit LAZolvaneSchToText(LBString path);
  // Loads the page at path, then creates or empties dumpPath (fopen "w+b"; the caller chose
  // the name, so symbolic links are followed as usual).
  LAZolvaneSchToText(LBString path, LBString dumpPath);
  // Loads the page at path and dumps to stream, which the caller owns and keeps open for the
  // writer's life (stdout, say); the writer never closes it. A null stream counts as a dump
  // file that cannot be opened.
  LAZolvaneSchToText(LBString path, FILE* stream);
  LAZolvaneSchToText(const LAZolvaneSchToText&) = delete;
  LAZolvaneSchToText& operator=(const LAZolvaneSchToText&) = delete;
  // Closes the dump file when the writer opened it; a borrowed stream is left open.
  ~LAZolvaneSchToText() override;

  // One process-wide "LAZolvaneSchToText".
  LBString* getClassName() const override;
  // True for exactly "LAZolvaneSchToText", else LAZolvaneSchParser's answer.
  bool isKindOf(const char* name) const override;

  // The parser's pass when the dump file is open; otherwise the failure described above.
  // Returns status.
  LBStatus* read(LBStatus* status) override;

  // The stream the hooks write to; null when the dump file could not be opened, and after
  // close() for a file the writer opened.
  FILE* getDumpFile() const { return dumpFile; }

 protected:
  // Flushes and closes a dump file the writer opened (getDumpFile() is null afterwards) and
  // reports a failed write as described above; a borrowed stream stays open. Returns status.
  LBStatus* close(LBStatus* status) override;

  void processWire(zolvane_inwire_s* wire) override;
  void processWireSignalProp(LBString wireKey, LBString signalName) override;  // writes nothing
  void processArc(zolvane_inarc_s* arc) override;
  // The name that comes with the component (its path, or "PAGE_BORDER") is not written.
  void processComponent(zolvane_incomp_s* component, LBString name) override;
  void processNote(zolvane_innote_s* note) override;
  void processProperty(zolvane_inprop_s* property) override;
  void processDot(zolvane_inconn_s* dot) override;

 private:
  FILE* dumpFile = nullptr;              // null when the dump file could not be opened
  bool ownsDumpFile = false;             // true when the writer opened dumpFile and must close it
  LBString dumpName;                     // the dump file's name, for the failure message
  int openError = 0;                     // errno of the failed open
  std::unique_ptr<char[]> streamBuffer;  // the buffer of a stream the writer opened, or null
};

#endif  // ZPB_DUMP_LAZOLVANESCHTOTEXT_H
