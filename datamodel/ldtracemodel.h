// ldtracemodel.h - LDTraceModel, a lean data model for tracing: it keeps only what later calls
// look up.
#ifndef ZPB_DATAMODEL_LDTRACEMODEL_H
#define ZPB_DATAMODEL_LDTRACEMODEL_H

#include <deque>

#include "base/lbobject.h"
#include "base/lbstring.h"
#include "datamodel/lddmpi.h"
#include "datamodel/ldobjects.h"
#include "datamodel/ldschmodel.h"
#include "module/zpb_export.h"

// LDTraceModel: answers every call as LDSchModel does (the same results, the same ids, the
// same getObjContext lookups), but keeps nothing that no later call can ask for. It is the
// model behind a recorder whose log is all that is wanted.
//
// - Pages, contexts and instances go to an inner LDSchModel, so their lookups by name and
//   their ids are LDSchModel's own.
// - A wire is an LDWire that knows only its id (counted from 1 as LDSchModel counts them):
//   no coordinates, no page, no signal name (setSigName does nothing), no properties. Wires
//   live in one block list, without an address index.
// - Properties are not kept: the instance calls give true for a non-null instance, the wire
//   call for a non-null wire.
// - Arcs and texts are not kept: every addArc (addText) returns the same object, made by the
//   inner model on the first call.
class ZPB_API LDTraceModel : public LDSchDMPI {
 public:
  LDTraceModel();
  ~LDTraceModel() override;

  bool setObjContext(int kind, const char* name) override;
  void* getObjContext(int kind, const char* name) override;
  LDArc* addArc(int x, int y, int radiusX, int radiusY, double start, double stop, int color,
                Domain domain, LBObject* owner, bool flag, LDShape* shape) override;
  LDCommentText* addText(const char* text, int left, int top, int right, int bottom, int x, int y,
                         double angle, int size, int length, int color, int justification,
                         Domain domain, LBObject* owner, bool flag, LDShape* shape) override;
  LDPage* addPage(const char* name) override;
  bool addInstance(const char* name, int x, int y, void* page) override;
  LDWire* addWire(int x1, int y1, int x2, int y2, int a, int b, int pattern, Domain domain,
                  void* page) override;
  bool addInstanceProperty(const char* name, const char* value, int visibility, void* instance,
                           bool flag) override;
  bool addWireProperty(const char* name, const char* value, int visibility, void* wire,
                       bool flag) override;
  bool addPinProperty(const char* name, const char* value, int visibility, void* instance,
                      bool flag, LBString pinKey) override;

 private:
  // A wire that is its id.
  class Wire : public LDWire {
   public:
    explicit Wire(int id) : id_(id) {}
    int getId() const override { return id_; }

   private:
    int id_;
  };

  LDSchModel kept_;  // pages, contexts, instances
  std::deque<Wire> wires_;
  LDArc* arc_ = nullptr;
  LDCommentText* text_ = nullptr;
};

#endif  // ZPB_DATAMODEL_LDTRACEMODEL_H
