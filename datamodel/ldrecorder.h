// ldrecorder.h - LDRecorder, a data model decorator that logs every call before passing it on.
#ifndef ZPB_DATAMODEL_LDRECORDER_H
#define ZPB_DATAMODEL_LDRECORDER_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/lbobject.h"
#include "base/lbstring.h"
#include "datamodel/ldcall.h"
#include "datamodel/lddmpi.h"
#include "datamodel/ldobjects.h"
#include "module/zpb_export.h"

// LDRecorder: an LDSchDMPI over another one (the inner model, not owned, which must outlive
// the recorder). Every call is forwarded to the inner model and logged as an LDCall once the
// inner call has returned (a call that throws is not logged).
//
// Instances and wires: addWire and getObjContext(LD_CONTEXT_INSTANCE, ...) return proxies
// instead of the inner objects. A proxy is an LDInstance (LDWire) owned by the recorder, one
// per inner object, living as long as the recorder: its setters are logged (with the inner
// object as target) and forwarded, its getters answer for the inner object. Pages, arcs and
// texts are handed out as the inner objects themselves.
//
// Pointers passed back in (page, instance, wire, owner) are translated: a proxy becomes its
// inner object; any other pointer is passed on unchanged (the inner model decides what to do
// with it). In the log, a pointer is recorded as the reference of the inner object it stands
// for ("page#1", "instance#2", "wire#3", by the inner object's id), NULL_VALUE when null, and
// LD_UNKNOWN_OBJECT when the recorder has never handed it out or seen it returned.
class ZPB_API LDRecorder : public LDSchDMPI {
 public:
  // Called with each call as it is logged; the reference is valid during the callback only.
  using Sink = std::function<void(const LDCall&)>;

  // inner: the model that does the work. sink: optional, may be empty.
  explicit LDRecorder(LDSchDMPI& inner, Sink sink = Sink());
  // A recorder over another recorder (without this, the deleted copy constructor would be
  // chosen for a recorder argument).
  explicit LDRecorder(LDRecorder& inner, Sink sink = Sink());
  ~LDRecorder() override;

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

  // The calls logged so far, in order (empty while keeping is off).
  const std::vector<LDCall>& calls() const { return calls_; }
  // Whether calls() keeps the calls (on by default). Off, only the sink sees them, which
  // keeps memory flat for big pages.
  void setKeepCalls(bool keep) { keepCalls_ = keep; }
  // Whether the recorder makes the wires itself (off by default). On, addWire is not forwarded:
  // the recorder makes a wire of its own, with ids from 1 in call order (as an in-memory model
  // counts them) and no inner object, so a page of millions of wires holds one object per wire,
  // not two. setSigName and addWireProperty on such a wire are logged and not forwarded (the
  // property call gives true); its getters answer as an empty wire but for its id. Set it
  // before the first addWire.
  void setOwnWires(bool own) { ownWires_ = own; }

 private:
  class InstanceProxy;
  // One per wire of the page: it keeps the inner wire's id, not its reference text. A wire the
  // recorder makes itself (own wires) has no inner wire: its getters answer as an empty wire.
  class WireProxy : public LDWire {
   public:
    WireProxy(LDRecorder& recorder, LDWire* inner, int id)
        : recorder_(recorder), inner_(inner), id_(id) {}

    void setSigName(LBString* name) override;

    int getId() const override { return inner_ != nullptr ? inner_->getId() : id_; }
    int getX1() const override { return inner_ != nullptr ? inner_->getX1() : LDWire::getX1(); }
    int getY1() const override { return inner_ != nullptr ? inner_->getY1() : LDWire::getY1(); }
    int getX2() const override { return inner_ != nullptr ? inner_->getX2() : LDWire::getX2(); }
    int getY2() const override { return inner_ != nullptr ? inner_->getY2() : LDWire::getY2(); }
    int getA() const override { return inner_ != nullptr ? inner_->getA() : LDWire::getA(); }
    int getB() const override { return inner_ != nullptr ? inner_->getB() : LDWire::getB(); }
    int getPattern() const override {
      return inner_ != nullptr ? inner_->getPattern() : LDWire::getPattern();
    }
    Domain getDomain() const override {
      return inner_ != nullptr ? inner_->getDomain() : LDWire::getDomain();
    }
    const LDPage* getPage() const override {
      return inner_ != nullptr ? inner_->getPage() : LDWire::getPage();
    }
    const LBString& getSigName() const override {
      return inner_ != nullptr ? inner_->getSigName() : LDWire::getSigName();
    }
    bool hasSigName() const override {
      return inner_ != nullptr ? inner_->hasSigName() : LDWire::hasSigName();
    }
    const LDList<LDProperty>& properties() const override {
      return inner_ != nullptr ? inner_->properties() : LDWire::properties();
    }

   private:
    LDRecorder& recorder_;
    LDWire* inner_;  // null for an own wire
    int id_;
  };

  // What the recorder knows about an object it has handed out or seen returned. Its
  // reference ("page#1", "instance#2", ...) is made from kind and id when it is logged.
  struct Known {
    void* innerHandle;      // the inner object as the inner model's void* arguments take it
    LBObject* innerObject;  // the inner object as an LBObject* argument
    int id;                 // the inner object's id
    char kind;              // 'p' page, 'i' instance, 'w' wire
  };
  // One address: what it stands for and, for an inner wire, its proxy (indexes + 1; 0: none).
  // An own wire's address has no entry in known_ (known 0) and its own index as wireProxy.
  struct Slot {
    const void* address;  // null: a free slot
    uint32_t known;
    uint32_t wireProxy;  // into wireProxies_
  };

  void log(LDCall call);
  static std::string referenceOf(const Known& known);
  const Known* find(const void* address) const;
  Slot& slot(const void* address);  // made (all zero but the address) when missing
  LDArg referenceArg(const void* address) const;
  std::string resultReference(const void* address) const;
  void* innerHandle(void* address) const;
  LBObject* innerObject(LBObject* address) const;
  void knowPage(LDPage* page);
  LDInstance* proxyFor(LDInstance* inner);
  LDWire* proxyFor(LDWire* inner);
  LDWire* ownWire();
  // Registers entry under the two addresses by which object may come back (one when they are
  // the same); an address known already keeps what it stood for.
  template <typename T>
  void remember(T* object, uint32_t entry);

  LDSchDMPI& inner_;
  Sink sink_;
  bool keepCalls_ = true;
  bool ownWires_ = false;
  int ownWireCount_ = 0;
  std::vector<LDCall> calls_;
  std::vector<std::unique_ptr<LBObject>> proxies_;  // instance proxies
  std::deque<WireProxy> wireProxies_;               // in blocks: no allocation of its own per wire
  // Every address seen, in an open-addressing table at most three quarters full: a few dozen
  // bytes per object, where a page of millions of wires has millions of them.
  std::vector<Known> known_;
  std::vector<Slot> slots_;
  size_t slotsUsed_ = 0;
  // What find() gives for an own wire, valid until the next find().
  mutable Known ownWireFound_{nullptr, nullptr, 0, 'w'};
  std::unordered_map<const LDInstance*, LDInstance*> instanceProxies_;  // inner -> its proxy
};

#endif  // ZPB_DATAMODEL_LDRECORDER_H
