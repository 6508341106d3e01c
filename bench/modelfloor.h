// modelfloor.h - the least a data model can do for the translation's calls.
//
// ModelFloor keeps exactly what a host can observe of LDSchModel after the translation's calls,
// written plainly, with nothing of the model's own design: every object owned and walked in the
// order made, each with the page it went to; every text the model must own copied into one bump
// arena (so nothing a host holds depends on the caller's texts); pages and instances found by
// name (the last one of a name wins; instances within the current page) through one
// open-addressing table; every pointer passed in checked to be one of its own objects before
// use; properties of all objects in flat arrays, walked per owner in the order added.
//
// It is the contract floor of the `modelcalls` benchmark, not a model: the calls come from
// ModelCalls::replayFloor with the same arguments the model gets.
#ifndef ZPB_BENCH_MODELFLOOR_H
#define ZPB_BENCH_MODELFLOOR_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/lbstring.h"

class LDSchModel;

namespace zpbbench {

class ModelFloor {
 public:
  ModelFloor();
  ModelFloor(const ModelFloor&) = delete;
  ModelFloor& operator=(const ModelFloor&) = delete;
  ~ModelFloor();

  bool setObjContext(int kind, const char* name);
  void* getObjContext(int kind, const char* name);
  void* addPage(const char* name);
  bool addInstance(const char* name, int x, int y, void* page);
  void* addWire(int x1, int y1, int x2, int y2, int a, int b, int pattern, int domain, void* page);
  void* addArc(int x, int y, int radiusX, int radiusY, double start, double stop, int color,
               int domain, void* owner, bool flag, void* shape);
  void* addText(const char* text, int left, int top, int right, int bottom, int x, int y,
                double angle, int size, int length, int color, int justification, int domain,
                void* owner, bool flag, void* shape);
  bool addInstanceProperty(const char* name, const char* value, int visibility, void* instance,
                           bool flag);
  bool addWireProperty(const char* name, const char* value, int visibility, void* wire, bool flag);
  // The key comes by value, as the model's interface passes it.
  bool addPinProperty(const char* name, const char* value, int visibility, void* instance,
                      bool flag, LBString pinKey);
  // The same calls for texts whose lengths the caller knows, as LDSchModel takes them beside the
  // interface (the floor of `modelcalls_len`): nothing is measured.
  bool setObjContext(int kind, std::string_view name);
  void* getObjContext(int kind, std::string_view name);
  bool addInstance(std::string_view name, int x, int y, void* page);
  void* addText(std::string_view text, int left, int top, int right, int bottom, int x, int y,
                double angle, int size, int length, int color, int justification, int domain,
                void* owner, bool flag, void* shape);
  bool addInstanceProperty(std::string_view name, std::string_view value, int visibility,
                           void* instance, bool flag);
  bool addWireProperty(std::string_view name, std::string_view value, int visibility, void* wire,
                       bool flag);
  bool addPinProperty(std::string_view name, std::string_view value, int visibility, void* instance,
                      bool flag, LBString pinKey);
  // The setters a host calls on the objects it got back.
  void setCompName(void* instance, const LBString* name);
  void setVersion(void* instance, int version);
  void setPageBorder(void* instance, bool border);
  void setSigName(void* wire, const LBString* name);

  // A digest of everything kept, walked as a host walks the model (pages in order, then the
  // unplaced bucket; in each, instances with their properties and pin properties, wires with
  // theirs, arcs, texts): equal to digestOf(model) when both hold the same.
  uint64_t digest() const;
  static uint64_t digestOf(const LDSchModel& model);

 private:
  struct Text {
    const char* at = "";
    uint32_t size = 0;
    std::string_view view() const { return std::string_view(at, size); }
  };
  struct Property {
    Text name;
    Text value;
    Text pinKey;
    int visibility;
    bool flag;
    uint32_t next;  // the owner's next property, or kNone
  };
  struct Chain {
    uint32_t first = kNone;
    uint32_t last = kNone;
  };
  struct Page {
    Text name;
    uint32_t index;
  };
  struct Instance {
    Text name;
    int x, y;
    uint32_t page;  // kNone: unplaced
    Text compName;
    int version = 0;
    bool border = false;
    Chain properties;
    Chain pinProperties;
  };
  struct Wire {
    int n[8];
    uint32_t page;
    bool hasSigName = false;
    Text sigName;
    Chain properties;
  };
  struct Arc {
    int n[6];
    double d[2];
    const void* owner;
    uint32_t page;
    bool flag;
    const void* shape;
  };
  struct Note {
    Text text;
    int n[11];
    double angle;
    const void* owner;
    uint32_t page;
    bool flag;
    const void* shape;
  };
  static constexpr uint32_t kNone = 0xffffffffu;

  // Objects in fixed blocks that never move; an address is one of them when it falls on an
  // object made so far (the last answer kept, otherwise a binary search over the blocks).
  template <typename T>
  class Store {
   public:
    T* make();
    T* find(const void* address) const;
    size_t size() const { return size_; }
    T& operator[](size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
    uint32_t indexOf(const T* object) const;

   private:
    static constexpr size_t kShift = 12;
    static constexpr size_t kBlock = size_t(1) << kShift;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::vector<std::pair<uintptr_t, uint32_t>> byAddress_;  // block start, block number
    size_t size_ = 0;
    mutable const void* lastAddress_ = nullptr;
    mutable T* last_ = nullptr;
  };

  // The names: (scope, text) -> object index; scope is a page's index for its instances,
  // kPages for the pages and kWhole for the instances of the whole model.
  static constexpr uint32_t kPages = 0xfffffffeu;
  static constexpr uint32_t kWhole = 0xfffffffdu;
  struct Slot {
    uint64_t hash = 0;
    uint32_t scope = kNone;  // kNone: empty
    uint32_t object = 0;
  };
  Text nameOf(uint32_t scope, uint32_t object) const;
  void assign(uint32_t scope, Text name, uint32_t object, uint64_t hash);
  uint32_t find(uint32_t scope, std::string_view name, uint64_t hash) const;
  void grow();

  uint32_t addProperty(std::string_view name, std::string_view value, int visibility, bool flag);
  Text copy(const char* text);
  Text copy(std::string_view text);
  void append(Chain& chain, uint32_t property);
  uint32_t pageOf(const void* address) const;
  void walk(uint32_t page, uint64_t& digest) const;

  std::vector<std::unique_ptr<char[]>> arena_;
  char* free_ = nullptr;
  size_t left_ = 0;
  std::vector<Slot> slots_;
  size_t used_ = 0;
  Store<Page> pages_;
  Store<Instance> instances_;
  Store<Wire> wires_;
  Store<Arc> arcs_;
  Store<Note> notes_;
  Store<Property> properties_;
  std::string context_[3];
  uint32_t currentPage_ = kNone;
  bool wholeLive_ = false;
  // The last instance lookup by name, while nothing was added since.
  std::string lastName_;
  uint32_t lastFound_ = kNone;
  bool lastValid_ = false;
};

}  // namespace zpbbench

#endif  // ZPB_BENCH_MODELFLOOR_H
