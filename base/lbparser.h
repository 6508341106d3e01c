// lbparser.h - LBParser, the init/read/close protocol that page consumers plug into.
#ifndef ZPB_BASE_LBPARSER_H
#define ZPB_BASE_LBPARSER_H

#include "base/lbobject.h"
#include "module/zpb_export.h"

class LBStatus;

// LBParser: a pass over some input driven by the host through init, read and close, each
// taking the same status and normally returning it. The status is never owned by the parser.
// Failures are recorded in the status (setFailure), not thrown. The virtual slots continue
// after LBObject's seventeen in this order: init, read, close, parse, processObject.
class ZPB_API LBParser : public LBObject {
 public:
  LBParser();
  LBParser(const LBParser&) = default;
  LBParser& operator=(const LBParser&) = default;
  ~LBParser() override;

  // Each default does nothing and returns s.
  virtual LBStatus* init(LBStatus* s);
  virtual LBStatus* read(LBStatus* s);
  virtual LBStatus* close(LBStatus* s);
  // Runs init, then read, then close, each with s, stopping after a step whose result is null
  // or reports !isSuccess(true). Returns s.
  virtual LBStatus* parse(LBStatus* s);
  // Hook for one object of the input; the default does nothing and returns s.
  virtual LBStatus* processObject(LBObject* object, LBStatus* s);

  // "LBParser"; isKindOf accepts "LBParser", then asks LBObject.
  LBString* getClassName() const override;
  bool isKindOf(const char* name) const override;
};

#endif  // ZPB_BASE_LBPARSER_H
