// modelcalls.h - the data model calls of one translation, recorded once and replayed.
//
// A translation is the read pass plus the calls it makes on the data model. ModelCalls keeps
// those calls (in order, with every argument) in a compact form, made from one translation
// through LDRecorder; replay() makes them again on a fresh model, without the page, the parser
// or the translator: what the model's interface alone costs for that page.
#ifndef ZPB_BENCH_MODELCALLS_H
#define ZPB_BENCH_MODELCALLS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/lbstring.h"
#include "datamodel/lddmpi.h"

class LDSchModel;

namespace zpbbench {

class ModelFloor;

class ModelCalls {
 public:
  // Translates the page at path once (through a recorder over a model that is then dropped)
  // and keeps its calls. Throws std::runtime_error when the page does not translate.
  static ModelCalls record(const std::string& path);

  // Makes every call again, in order, on model; objects the calls return stand in for the
  // recorded ones in the calls after them. Returns the number of calls made.
  size_t replay(LDSchDMPI& model) const;
  // The same calls on the contract floor (bench/modelfloor.h).
  size_t replayFloor(ModelFloor& floor) const;
  // The same calls with every text's length, as the translator makes them on an LDSchModel
  // (its calls that take lengths; a page's name and the pin keys as before), on the model and
  // on the floor.
  size_t replayWithLengths(LDSchModel& model) const;
  size_t replayFloorWithLengths(ModelFloor& floor) const;

  size_t size() const { return calls_.size(); }
  // A digest of the calls as the recorder logged them during the translation, and of the calls
  // a replay makes as it logs them: equal when the replay makes the same calls with the same
  // arguments and results.
  uint64_t recordedDigest() const { return digest_; }
  uint64_t replayedDigest() const;

 private:
  enum Op : uint8_t {
    SET_CONTEXT,
    GET_CONTEXT,
    ADD_PAGE,
    ADD_INSTANCE,
    ADD_WIRE,
    ADD_ARC,
    ADD_TEXT,
    INSTANCE_PROPERTY,
    WIRE_PROPERTY,
    PIN_PROPERTY,
    SET_COMP_NAME,
    SET_VERSION,
    SET_PAGE_BORDER,
    SET_SIG_NAME,
  };
  struct Call {
    Op op;
    bool flag = false;
    int object = -1;  // the slot of the object argument or target; -1: null
    int result = -1;  // the slot the returned object goes to; -1: none
    int n[11] = {};
    double d[2] = {};
    const char* text[3] = {};    // into texts_; null for a null text
    uint32_t length[3] = {};     // their lengths
    LBString* string = nullptr;  // setCompName's and setSigName's argument, into strings_
  };

  template <bool kLengths, typename Model>
  size_t replayOn(Model& model) const;

  std::vector<Call> calls_;
  std::deque<std::string> texts_;
  mutable std::deque<LBString> strings_;
  size_t slots_ = 0;
  uint64_t digest_ = 0;
};

}  // namespace zpbbench

#endif  // ZPB_BENCH_MODELCALLS_H
