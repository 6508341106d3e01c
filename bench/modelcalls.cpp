// modelcalls.cpp - recording a translation's data model calls and making them again.
#include "bench/modelcalls.h"

#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "bench/modelfloor.h"
#include "bench/stages.h"
#include "datamodel/ldcall.h"
#include "datamodel/ldrecorder.h"
#include "datamodel/ldschmodel.h"

namespace zpbbench {

namespace {

// A digest of every field of a call, to tell two sequences of calls apart.
uint64_t mix(uint64_t digest, const std::string& text) {
  // Each byte is folded in turn, and a closing 0xff marks where the text ends. Without that mark
  // "ab" then "c" would fold the same bytes as "a" then "bc".
  for (unsigned char c : text) digest = (digest ^ c) * 0x100000001b3ull;
  return (digest ^ 0xff) * 0x100000001b3ull;
}

// The order is fixed: name, target, result, then the arguments as they stand. Each argument folds
// its kind and its four value fields, used or not, so an int 1 and a bool true differ by their
// kind.
uint64_t digestOf(uint64_t digest, const LDCall& c) {
  digest = mix(mix(mix(digest, c.name), c.target), c.result);
  for (const LDArg& a : c.args)
    digest = mix(digest, std::to_string(a.kind) + ":" + std::to_string(a.intValue) + ":" +
                             std::to_string(a.doubleValue) + ":" + std::to_string(a.boolValue) +
                             ":" + a.text);
  return digest;
}

}  // namespace

// Replays into a recorder over a fresh model and folds what the recorder reports. It can be
// compared with digest_ because record() starts from the same value and folds through the same
// digestOf().
uint64_t ModelCalls::replayedDigest() const {
  uint64_t digest = 0xcbf29ce484222325ull;
  LDSchModel model;
  LDRecorder recorder(model, [&](const LDCall& c) { digest = digestOf(digest, c); });
  recorder.setKeepCalls(false);
  replay(recorder);
  return digest;
}

// The work happens in the sink: the translation drives the recorder, the recorder hands over each
// call, and the sink packs it into a Call while the calls are still in order.
ModelCalls ModelCalls::record(const std::string& path) {
  ModelCalls made;
  std::unordered_map<std::string, int> slotOf;  // "instance#3" -> its slot
  // Gives each reference a number at first sight. emplace() leaves a known one alone, so
  // "instance#3", "wire#1", "instance#3" give 0, 1, 0.
  auto slot = [&](const std::string& reference) {
    auto found = slotOf.emplace(reference, static_cast<int>(slotOf.size()));
    return found.first->second;
  };
  auto object = [&](const LDArg& arg) {
    return arg.kind == LDArg::OBJECT && arg.text != LD_UNKNOWN_OBJECT ? slot(arg.text) : -1;
  };
  // Calls hold bare pointers into texts_, which must stay a deque: push_back there leaves the
  // earlier strings where they are, while a vector would move them and leave the pointers
  // dangling.
  auto text = [&](const LDArg& arg) -> const char* {
    if (arg.kind != LDArg::TEXT) return nullptr;
    made.texts_.push_back(arg.text);
    return made.texts_.back().c_str();
  };
  made.digest_ = 0xcbf29ce484222325ull;
  auto sink = [&](const LDCall& c) {
    made.digest_ = digestOf(made.digest_, c);
    static const std::unordered_map<std::string, Op> ops = {
        {"setObjContext", SET_CONTEXT},
        {"getObjContext", GET_CONTEXT},
        {"addPage", ADD_PAGE},
        {"addInstance", ADD_INSTANCE},
        {"addWire", ADD_WIRE},
        {"addArc", ADD_ARC},
        {"addText", ADD_TEXT},
        {"addInstanceProperty", INSTANCE_PROPERTY},
        {"addWireProperty", WIRE_PROPERTY},
        {"addPinProperty", PIN_PROPERTY},
        {"setCompName", SET_COMP_NAME},
        {"setVersion", SET_VERSION},
        {"setPageBorder", SET_PAGE_BORDER},
        {"setSigName", SET_SIG_NAME}};
    // A name outside the table stops the recording with an exception, since leaving the call out
    // would make the replay do less than the translation did.
    auto op = ops.find(c.name);
    if (op == ops.end()) throw std::runtime_error("a data model call unknown here: " + c.name);
    Call call;
    call.op = op->second;
    const std::vector<LDArg>& a = c.args;
    // Arguments are sorted by kind, each kind with its own counter, and replayOn() reads them back
    // by these places. For addText the six coordinates go to n[0] to n[5], the angle to d[0], and
    // the remaining ints to n[6] to n[10], which fills n.
    int ints = 0, doubles = 0, texts = 0;
    for (size_t i = 0; i < a.size(); i++) {
      switch (a[i].kind) {
        case LDArg::INT:
          call.n[ints++] = a[i].intValue;
          break;
        case LDArg::DOUBLE:
          call.d[doubles++] = a[i].doubleValue;
          break;
        case LDArg::BOOL:
          call.flag = a[i].boolValue;
          break;
        case LDArg::OBJECT:
          call.object = object(a[i]);
          break;
        case LDArg::TEXT:
          call.length[texts] = static_cast<uint32_t>(a[i].text.size());
          call.text[texts++] = text(a[i]);
          break;
        // The text counter has to move on for a null text as well: in addInstanceProperty(null,
        // "v", ...) the value must land in text[1], where the replay looks for it.
        case LDArg::NULL_VALUE:
          // A null text keeps its place among the texts; a null object (or shape) is -1.
          if (i == 0 || (i == 1 && call.op != ADD_INSTANCE && call.op != ADD_PAGE) ||
              (call.op == PIN_PROPERTY && i == 5))
            call.text[texts++] = nullptr;
          break;
      }
    }
    // For a setter the object is the target, not an argument; it shares the object field, so
    // replayOn() finds both in one place.
    if (!c.target.empty()) call.object = slot(c.target);
    // A result that is null or unknown gets no slot, and the replay then drops whatever the call
    // returns.
    if (c.hasResult() && !c.isNullResult() && c.result != LD_UNKNOWN_OBJECT)
      call.result = slot(c.result);
    // These two setters take an LBString pointer, so the string is made here once and the replay
    // does not pay for building it. A null name becomes an empty one. strings_ is a deque for the
    // same reason as texts_.
    if (call.op == SET_COMP_NAME || call.op == SET_SIG_NAME) {
      made.strings_.emplace_back(call.text[0] != nullptr ? call.text[0] : "");
      call.string = &made.strings_.back();
    }
    made.calls_.push_back(call);
  };
  LDSchModel model;
  LDRecorder recorder(model, sink);
  recorder.setKeepCalls(false);
  translateStage(path, recorder);
  // Read after the translation, when every reference has its number; replayOn() sizes its table
  // from it.
  made.slots_ = slotOf.size();
  return made;
}

size_t ModelCalls::replay(LDSchDMPI& model) const { return replayOn<false>(model); }

size_t ModelCalls::replayFloor(ModelFloor& floor) const { return replayOn<false>(floor); }

size_t ModelCalls::replayWithLengths(LDSchModel& model) const { return replayOn<true>(model); }

size_t ModelCalls::replayFloorWithLengths(ModelFloor& floor) const { return replayOn<true>(floor); }

// One body serves the interface, the model and the floor, with and without lengths. The
// differences are settled at compile time, so the timed loop has no test for them.
template <bool kLengths, typename Model>
size_t ModelCalls::replayOn(Model& model) const {
  // The host calls the setters on the objects it got back; the floor takes them itself.
  constexpr bool kModel = std::is_base_of_v<LDSchDMPI, Model>;
  // A text as the calls take it: zero-terminated, or with its length.
  auto text = [](const Call& c, int i) {
    if constexpr (kLengths)
      return c.text[i] != nullptr ? std::string_view(c.text[i], c.length[i]) : std::string_view();
    else
      return c.text[i];
  };
  // The table is local to one replay, so the same recording can be replayed again on another
  // model. A slot reads as null until the call that fills it has returned an object.
  std::vector<void*> slots(slots_, nullptr);
  auto at = [&](int slot) { return slot >= 0 ? slots[static_cast<size_t>(slot)] : nullptr; };
  auto keep = [&](int slot, void* object) {
    if (slot >= 0) slots[static_cast<size_t>(slot)] = object;
  };
  for (const Call& c : calls_) {
    switch (c.op) {
      case SET_CONTEXT:
        model.setObjContext(c.n[0], text(c, 0));
        break;
      case GET_CONTEXT:
        keep(c.result, model.getObjContext(c.n[0], text(c, 0)));
        break;
      case ADD_PAGE:
        // The page name goes as a zero-terminated text even when kLengths is set.
        keep(c.result, model.addPage(c.text[0]));
        break;
      case ADD_INSTANCE:
        model.addInstance(text(c, 0), c.n[0], c.n[1], at(c.object));
        break;
      case ADD_WIRE:
        keep(c.result, model.addWire(c.n[0], c.n[1], c.n[2], c.n[3], c.n[4], c.n[5], c.n[6],
                                     static_cast<Domain>(c.n[7]), at(c.object)));
        break;
      case ADD_ARC:
        model.addArc(c.n[0], c.n[1], c.n[2], c.n[3], c.d[0], c.d[1], c.n[4],
                     static_cast<Domain>(c.n[5]), static_cast<LBObject*>(at(c.object)), c.flag,
                     nullptr);
        break;
      case ADD_TEXT:
        model.addText(text(c, 0), c.n[0], c.n[1], c.n[2], c.n[3], c.n[4], c.n[5], c.d[0], c.n[6],
                      c.n[7], c.n[8], c.n[9], static_cast<Domain>(c.n[10]),
                      static_cast<LBObject*>(at(c.object)), c.flag, nullptr);
        break;
      case INSTANCE_PROPERTY:
        model.addInstanceProperty(text(c, 0), text(c, 1), c.n[0], at(c.object), c.flag);
        break;
      case WIRE_PROPERTY:
        model.addWireProperty(text(c, 0), text(c, 1), c.n[0], at(c.object), c.flag);
        break;
      case PIN_PROPERTY:
        // The key is taken by value, so a new LBString is built for each call, as part of the
        // replayed work.
        model.addPinProperty(text(c, 0), text(c, 1), c.n[0], at(c.object), c.flag,
                             LBString(c.text[2]));
        break;
      case SET_COMP_NAME:
        // A lookup that found nothing leaves null in its slot, and a setter cannot be called
        // through a null object. The other three setters have the same guard.
        if (void* instance = at(c.object)) {
          if constexpr (kModel)
            static_cast<LDInstance*>(instance)->setCompName(c.string);
          else
            model.setCompName(instance, c.string);
        }
        break;
      case SET_VERSION:
        if (void* instance = at(c.object)) {
          if constexpr (kModel)
            static_cast<LDInstance*>(instance)->setVersion(c.n[0]);
          else
            model.setVersion(instance, c.n[0]);
        }
        break;
      case SET_PAGE_BORDER:
        if (void* instance = at(c.object)) {
          if constexpr (kModel)
            static_cast<LDInstance*>(instance)->setPageBorder(c.flag);
          else
            model.setPageBorder(instance, c.flag);
        }
        break;
      case SET_SIG_NAME:
        if (void* wire = at(c.object)) {
          if constexpr (kModel)
            static_cast<LDWire*>(wire)->setSigName(c.string);
          else
            model.setSigName(wire, c.string);
        }
        break;
    }
  }
  // Counts the recorded calls, including setters passed over for a null target.
  return calls_.size();
}

}  // namespace zpbbench
