// lddmpi.h - LDLibDMPI and LDSchDMPI, the interfaces through which a schematic is built.
#ifndef ZPB_DATAMODEL_LDDMPI_H
#define ZPB_DATAMODEL_LDDMPI_H

#include "base/lbobject.h"
#include "base/lbstring.h"
#include "datamodel/lddomain.h"
#include "datamodel/ldobjects.h"
#include "module/zpb_export.h"

// Context kinds of setObjContext and getObjContext.
constexpr int LD_CONTEXT_DESIGN = 17;    // the design directory
constexpr int LD_CONTEXT_PAGE = 18;      // the page
constexpr int LD_CONTEXT_INSTANCE = 19;  // the instance

// LDLibDMPI: context handling and the drawing primitives.
//
// Contract for every implementation: texts are copied during the call (a null text counts as
// empty); objects returned are owned by the implementation and stay valid while it lives;
// pointers passed in (owners, pages, instances, wires, shapes) are not owned and may be null
// or unknown to the implementation, which must then not use them.
class ZPB_API LDLibDMPI : public LBObject {
 public:
  ~LDLibDMPI() override;
  LDLibDMPI(const LDLibDMPI&) = delete;
  LDLibDMPI& operator=(const LDLibDMPI&) = delete;

  // Makes name the current context of the kind. False for a kind the implementation does not
  // know.
  virtual bool setObjContext(int kind, const char* name) = 0;
  // The object of that kind and name, or null: an LDInstance for LD_CONTEXT_INSTANCE, an
  // LDPage for LD_CONTEXT_PAGE (so a caller may cast the result to that type).
  virtual void* getObjContext(int kind, const char* name) = 0;
  virtual LDArc* addArc(int x, int y, int radiusX, int radiusY, double start, double stop,
                        int color, Domain domain, LBObject* owner, bool flag, LDShape* shape) = 0;
  virtual LDCommentText* addText(const char* text, int left, int top, int right, int bottom, int x,
                                 int y, double angle, int size, int length, int color,
                                 int justification, Domain domain, LBObject* owner, bool flag,
                                 LDShape* shape) = 0;

 protected:
  LDLibDMPI();
};

// LDSchDMPI: pages, instances, wires and their properties. page, instance and wire arguments
// are the pointers that addPage, getObjContext and addWire returned, passed as void*.
class ZPB_API LDSchDMPI : public LDLibDMPI {
 public:
  ~LDSchDMPI() override;

  virtual LDPage* addPage(const char* name) = 0;
  // The new instance is then found with getObjContext(LD_CONTEXT_INSTANCE, name).
  virtual bool addInstance(const char* name, int x, int y, void* page) = 0;
  virtual LDWire* addWire(int x1, int y1, int x2, int y2, int a, int b, int pattern, Domain domain,
                          void* page) = 0;
  // The three property calls return false, and add nothing, when the owner is null or not
  // one of the implementation's instances (wires).
  virtual bool addInstanceProperty(const char* name, const char* value, int visibility,
                                   void* instance, bool flag) = 0;
  virtual bool addWireProperty(const char* name, const char* value, int visibility, void* wire,
                               bool flag) = 0;
  virtual bool addPinProperty(const char* name, const char* value, int visibility, void* instance,
                              bool flag, LBString pinKey) = 0;

 protected:
  LDSchDMPI();
};

#endif  // ZPB_DATAMODEL_LDDMPI_H
