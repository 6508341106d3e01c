// ldobjects.h - the objects of the schematic data model: pages, instances, wires, arcs, texts.
#ifndef ZPB_DATAMODEL_LDOBJECTS_H
#define ZPB_DATAMODEL_LDOBJECTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/lbkeyedhash.h"
#include "base/lbobject.h"
#include "base/lbpool.h"
#include "base/lbstring.h"
#include "datamodel/lddomain.h"
#include "datamodel/ldrange.h"
#include "module/zpb_export.h"

class LDInstance;
class LDPage;
class LDSchModel;
template <typename T>
class LDSlabs;

// The name an instance was added with, for the model's indexes by name.
struct LDInstanceNameOf {
  std::string_view operator()(const LDInstance* instance) const;
};

// A page holds hundreds of thousands of these objects: instances, wires, arcs and texts take
// their storage from the small-object pool (base/lbpool.h), as the reader's records do.
//
// Every object here is made and owned by an LDSchModel (its friend) and lives as long as that
// model; pointers to them are non-owning. None is copyable. Numbers, flags, visibilities and
// domains are kept exactly as the model received them: the model attaches no meaning to them.
// Ids count per kind from 1 in creation order within one model.

// A property of an instance or a wire, as received.
struct LDProperty {
  LBString name;
  LBString value;
  int visibility = 0;
  bool flag = false;
};

// A pin property: a property of an instance plus the key of the pin it belongs to.
struct LDPinProperty : LDProperty {
  LBString pinKey;
};

// LDList<T>: the properties of one owner, in the order added. The model keeps them back to back
// in storage of its own (blocks shared by all its owners, not one allocation per owner); the
// list destroys them with its owner. Read like a vector: begin/end, size, empty, [].
template <typename T>
class LDList {
 public:
  LDList() = default;
  LDList(const LDList&) = delete;
  LDList& operator=(const LDList&) = delete;
  ~LDList() {
    for (uint32_t i = 0; i < size_; i++) data_[i].~T();
  }

  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }

 private:
  friend class LDSchModel;
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// A drawing shape. The model stores the pointers it is given and never uses them.
class ZPB_API LDShape : public LBObject {
 public:
  LDShape();
  ~LDShape() override;
  LDShape(const LDShape&) = delete;
  LDShape& operator=(const LDShape&) = delete;
};

// An instance of a component on a page.
//
// The getters are virtual so that a decorator (see LDRecorder) can subclass LDInstance and
// forward them to the instance it wraps; the protected default constructor exists for that.
class ZPB_API LDInstance : public LBObject {
 public:
  LB_POOLED_STORAGE
  ~LDInstance() override;
  LDInstance(const LDInstance&) = delete;
  LDInstance& operator=(const LDInstance&) = delete;

  // Copies the text of *name into the component name; a null name is ignored.
  virtual void setCompName(LBString* name);
  virtual void setVersion(int version);
  virtual void setPageBorder(bool border);

  virtual int getId() const;
  virtual const LBString& getName() const;
  virtual int getX() const;
  virtual int getY() const;
  // The page the instance was added to; null when it was added without a page of its model.
  virtual const LDPage* getPage() const;
  // Empty, 0 and false until set.
  virtual const LBString& getCompName() const;
  virtual int getVersion() const;
  virtual bool isPageBorder() const;
  // In the order added.
  virtual const LDList<LDProperty>& properties() const;
  virtual const LDList<LDPinProperty>& pinProperties() const;

 protected:
  LDInstance();  // id 0, no name, no page: for subclasses that forward every getter

 private:
  friend class LDSchModel;
  friend class LDSlabs<LDInstance>;
  friend struct LDInstanceNameOf;
  LDInstance(int id, const char* name, int x, int y, LDPage* page);

  int id_ = 0;
  uint32_t placeInBucket_ = 0;  // where the instance stands in its page's instances()
  LBString name_;
  int x_ = 0;
  int y_ = 0;
  LDPage* page_ = nullptr;
  LBString compName_;
  int version_ = 0;
  bool pageBorder_ = false;
  bool renamedAway_ = false;  // a later instance of its page took its name in the page's index
  LDList<LDProperty> properties_;
  LDList<LDPinProperty> pinProperties_;
};

// A wire from (x1, y1) to (x2, y2). Subclassing works as for LDInstance.
class ZPB_API LDWire : public LBObject {
 public:
  LB_POOLED_STORAGE
  ~LDWire() override;
  LDWire(const LDWire&) = delete;
  LDWire& operator=(const LDWire&) = delete;

  // Copies the text of *name into the signal name; a null name is ignored (and does not count
  // as set).
  virtual void setSigName(LBString* name);

  virtual int getId() const;
  virtual int getX1() const;
  virtual int getY1() const;
  virtual int getX2() const;
  virtual int getY2() const;
  // The fifth and sixth arguments of addWire, kept as given.
  virtual int getA() const;
  virtual int getB() const;
  virtual int getPattern() const;
  virtual Domain getDomain() const;
  // As for LDInstance::getPage.
  virtual const LDPage* getPage() const;
  // Empty until setSigName is called with a name; hasSigName tells an empty name set apart.
  virtual const LBString& getSigName() const;
  virtual bool hasSigName() const;
  // In the order added.
  virtual const LDList<LDProperty>& properties() const;

 protected:
  LDWire();  // id 0, all zero: for subclasses that forward every getter

 private:
  friend class LDSchModel;
  friend class LDSlabs<LDWire>;

  int id_ = 0;
  int x1_ = 0;
  int y1_ = 0;
  int x2_ = 0;
  int y2_ = 0;
  int a_ = 0;
  int b_ = 0;
  int pattern_ = 0;
  Domain domain_ = DOMAIN_NONE;
  bool hasSigName_ = false;
  LDPage* page_ = nullptr;
  LBString sigName_;
  LDList<LDProperty> properties_;
};

// An arc, with every argument of addArc. getOwner is the owner pointer as given (compare it,
// never use it: it need not be an object of the model); getPage is that owner when it is one of
// the model's pages, otherwise null. getShape is likewise the pointer as given.
class ZPB_API LDArc : public LBObject {
 public:
  LB_POOLED_STORAGE
  ~LDArc() override;
  LDArc(const LDArc&) = delete;
  LDArc& operator=(const LDArc&) = delete;

  int getId() const { return id_; }
  int getX() const { return x_; }
  int getY() const { return y_; }
  int getRadiusX() const { return radiusX_; }
  int getRadiusY() const { return radiusY_; }
  double getStart() const { return start_; }
  double getStop() const { return stop_; }
  int getColor() const { return color_; }
  Domain getDomain() const { return domain_; }
  const LBObject* getOwner() const { return owner_; }
  const LDPage* getPage() const { return page_; }
  bool getFlag() const { return flag_; }
  const LDShape* getShape() const { return shape_; }

 private:
  friend class LDSchModel;
  friend class LDSlabs<LDArc>;
  LDArc();

  int id_ = 0;
  int x_ = 0;
  int y_ = 0;
  int radiusX_ = 0;
  int radiusY_ = 0;
  double start_ = 0.0;
  double stop_ = 0.0;
  int color_ = 0;
  Domain domain_ = DOMAIN_NONE;
  const LBObject* owner_ = nullptr;
  const LDPage* page_ = nullptr;
  bool flag_ = false;
  const LDShape* shape_ = nullptr;
};

// A comment text, with every argument of addText (owner, page and shape as for LDArc).
class ZPB_API LDCommentText : public LBObject {
 public:
  LB_POOLED_STORAGE
  ~LDCommentText() override;
  LDCommentText(const LDCommentText&) = delete;
  LDCommentText& operator=(const LDCommentText&) = delete;

  int getId() const { return id_; }
  const LBString& getText() const { return text_; }
  int getLeft() const { return left_; }
  int getTop() const { return top_; }
  int getRight() const { return right_; }
  int getBottom() const { return bottom_; }
  int getX() const { return x_; }
  int getY() const { return y_; }
  double getAngle() const { return angle_; }
  int getSize() const { return size_; }
  int getLength() const { return length_; }
  int getColor() const { return color_; }
  int getJustification() const { return justification_; }
  Domain getDomain() const { return domain_; }
  const LBObject* getOwner() const { return owner_; }
  const LDPage* getPage() const { return page_; }
  bool getFlag() const { return flag_; }
  const LDShape* getShape() const { return shape_; }

 private:
  friend class LDSchModel;
  friend class LDSlabs<LDCommentText>;
  LDCommentText();

  int id_ = 0;
  LBString text_;
  int left_ = 0;
  int top_ = 0;
  int right_ = 0;
  int bottom_ = 0;
  int x_ = 0;
  int y_ = 0;
  double angle_ = 0.0;
  int size_ = 0;
  int length_ = 0;
  int color_ = 0;
  int justification_ = 0;
  Domain domain_ = DOMAIN_NONE;
  const LBObject* owner_ = nullptr;
  const LDPage* page_ = nullptr;
  bool flag_ = false;
  const LDShape* shape_ = nullptr;
};

// A page: a name and everything added to it, each kind in the order added. Its model owns
// those objects. The model's bucket of objects added without one of its pages is also an LDPage
// (id 0, empty name; see LDSchModel::unplaced).
class ZPB_API LDPage : public LBObject {
 public:
  ~LDPage() override;
  LDPage(const LDPage&) = delete;
  LDPage& operator=(const LDPage&) = delete;

  const LBString& getName() const { return name_; }
  int getId() const { return id_; }

  LDRange<LDInstance> instances() const { return LDRange<LDInstance>(instances_); }
  LDRange<LDWire> wires() const { return LDRange<LDWire>(wires_); }
  LDRange<LDArc> arcs() const { return LDRange<LDArc>(arcs_); }
  LDRange<LDCommentText> texts() const { return LDRange<LDCommentText>(texts_); }

 private:
  friend class LDSchModel;
  friend class LDSlabs<LDPage>;
  LDPage(int id, const char* name);

  int id_;
  LBString name_;
  std::vector<LDInstance*> instances_;
  std::vector<LDWire*> wires_;
  std::vector<LDArc*> arcs_;
  std::vector<LDCommentText*> texts_;
  // Instance name -> the last instance of that name on this page (the instances' own names,
  // which never change; names come from the page, so they are hashed with the keyed hash).
  LBNameIndex<LDInstance, LDInstanceNameOf> instanceByName_;
};

inline std::string_view LDInstanceNameOf::operator()(const LDInstance* instance) const {
  return instance->name_.view();
}

#endif  // ZPB_DATAMODEL_LDOBJECTS_H
