// pagejson.cpp - walks a data model page and its page view into the tool's JSON shape.
#include "export/pagejson.h"

#include <cctype>
#include <vector>

#include "analysis/pageitems.h"
#include "analysis/report.h"
#include "export/records.h"
#include "export/textcodec.h"

namespace zpb {

namespace {

// The document's data model part comes from one of two sources with the same shape: the data
// model's objects (ModelSource) or the translated page read from the view (ViewSource,
// analysis/translatedpage.h). The writing below is the same for both.

template <typename Sink>
void property(Sink& s, std::string_view name, std::string_view value, int visibility) {
  // Name and value are page texts and go through memberLatin1, which decodes them; memberString
  // takes text that needs no page decoding.
  s.beginObject();
  s.memberLatin1("name", name);
  s.memberLatin1("value", value);
  s.member("visibility", visibility);
  s.endObject();
}

// The same shape as property() with the pin's key in front: an instance lists the properties of
// its pins in one flat array, so each element has to say which pin it belongs to.
template <typename Sink>
void pinProperty(Sink& s, std::string_view pin, std::string_view name, std::string_view value,
                 int visibility) {
  s.beginObject();
  s.memberLatin1("pin", pin);
  s.memberLatin1("name", name);
  s.memberLatin1("value", value);
  s.member("visibility", visibility);
  s.endObject();
}

// Offsets of the records of an object's properties (owners' numbers [begin, end)), parallel to
// the data model's list, or null when there is no such object or the counts differ.
template <typename Sink, std::size_t N>
void offsets(Sink& s, const char (&key)[N], std::size_t modelCount, const PageView& view,
             const std::vector<std::size_t>& records, std::size_t begin, std::size_t end,
             bool known) {
  s.key(key);
  // Records [4, 6) are two offsets; a model list of three properties cannot be paired with them by
  // position, so the member becomes null instead of naming wrong records. An empty range with an
  // empty model list still gives [].
  if (!known || end - begin != modelCount) {
    s.null();
    return;
  }
  s.beginArray();
  for (std::size_t k = begin; k < end; ++k) s.integer(view.records[records[k]].offset);
  s.endArray();
}

// record points at an index into view.records, not at a file offset. A pointer lets "no record" be
// told from index 0, which is a valid record.
template <typename Sink>
void nullableOffset(Sink& s, const PageView& view, const std::size_t* record) {
  s.key("offset");
  if (record != nullptr)
    s.integer(view.records[*record].offset);
  else
    s.null();
}

// A pin's key, "x.y" of its raw pair: in place for the text writer.
template <typename Sink>
void pinKeyMember(Sink& s, const PinPair& pair) {
  // The temporary PinKey lives until the end of this statement, so its view holds for the call and
  // no longer.
  s.memberString("key", PinKey(pair.x, pair.y).view());
}
// For a JsonTextWriter this plain overload is preferred to the template, so pins() needs no test
// of the sink's type. It has to stay declared above pins().
void pinKeyMember(JsonTextWriter& s, const PinPair& pair) {
  s.memberPair("key", pair.x, '.', pair.y);
}

// The pins of a component, placed by the page's rule; with owner, each with the pin properties
// of that instance whose key is its raw pair.
template <typename Sink>
void pins(Sink& s, const PageView& view, const ComponentFields& c, const PageOwners& owners,
          const OwnerInstance* owner) {
  s.beginArray();
  // As placePin places them (analysis/pins.h), without making each key a string.
  const bool absolute = owners.pinRule.placedBy == PinRule::Absolute;
  for (const PinPair& pair : c.pins) {
    s.beginObject();
    // With the component at (100, 200) and the raw pair (10, -20), relative placing writes (110,
    // 180) and absolute placing writes (10, -20). The raw member keeps the pair unchanged in both
    // cases.
    s.member("x", absolute ? pair.x : c.x + pair.x);
    s.member("y", absolute ? pair.y : c.y + pair.y);
    s.key("raw");
    s.beginObject();
    s.member("x", pair.x);
    s.member("y", pair.y);
    s.endObject();
    pinKeyMember(s, pair);
    s.key("properties");
    s.beginArray();
    if (owner != nullptr)
      for (std::size_t k = owner->pinBegin; k < owner->pinEnd; ++k) {
        const PageRecord& r = view.records[owners.pin[k]];
        const PropertyFields& p = view.property(r);
        // Only the raw pair links a property to its pin, so the instance's whole range is scanned
        // again for every pin. Two pins with the same pair both list the property; one whose pair
        // fits no pin shows up in pinProperties alone.
        if (p.x2 != pair.x || p.y2 != pair.y) continue;
        s.beginObject();
        s.memberLatin1("name", ownerText(p.name));
        s.memberLatin1("value", ownerText(p.value));
        s.member("visibility", visibilityOf(p.nvvv));
        s.member("offset", r.offset);
        s.endObject();
      }
    s.endArray();
    s.endObject();
  }
  s.endArray();
}

// The values of one instance, wire, arc or note, whichever source: Instance has name(), x(),
// y(), component(), version(), pageBorder(), propertyCount(), pinPropertyCount() and
// eachProperty(f(name, value, visibility)), eachPinProperty(f(pin, name, value, visibility)).
template <typename Sink, typename Instance>
void instance(Sink& s, const Instance& i, const PageView& view, const PageOwners& owners,
              const OwnerInstance* item) {
  s.beginObject();
  s.memberLatin1("name", i.name());
  s.member("x", i.x());
  s.member("y", i.y());
  s.memberLatin1("component", i.component());
  s.member("version", i.version());
  s.memberBool("pageBorder", i.pageBorder());
  s.key("properties");
  s.beginArray();
  // The callback order matters: propertyOffsets further down is a parallel array, matched to this
  // list by position.
  i.eachProperty([&](std::string_view name, std::string_view value, int visibility) {
    property(s, name, value, visibility);
  });
  s.endArray();
  s.key("pinProperties");
  s.beginArray();
  i.eachPinProperty([&](std::string_view pin, std::string_view name, std::string_view value,
                        int visibility) { pinProperty(s, pin, name, value, visibility); });
  s.endArray();
  nullableOffset(s, view, item != nullptr ? &item->record : nullptr);
  // item is null when the page has more instances than the owners list. The object then keeps the
  // same keys, with null for the offset and both offset lists and an empty pins array. The ranges
  // are read through item only when it exists.
  const bool known = item != nullptr;
  offsets(s, "propertyOffsets", i.propertyCount(), view, owners.body, known ? item->bodyBegin : 0,
          known ? item->bodyEnd : 0, known);
  offsets(s, "pinPropertyOffsets", i.pinPropertyCount(), view, owners.pin,
          known ? item->pinBegin : 0, known ? item->pinEnd : 0, known);
  s.key("pins");
  if (item != nullptr) {
    pins(s, view, view.component(view.records[item->record]), owners, item);
  } else {
    s.beginArray();
    s.endArray();
  }
  s.endObject();
}

// Wire: x1() to y2(), pattern(), signal(s) (writes the value or null), propertyCount(),
// eachProperty.
template <typename Sink, typename Wire>
void wire(Sink& s, const Wire& w, const PageView& view, const PageOwners& owners,
          const OwnerWire* item) {
  s.beginObject();
  s.member("x1", w.x1());
  s.member("y1", w.y1());
  s.member("x2", w.x2());
  s.member("y2", w.y2());
  s.member("pattern", w.pattern());
  s.key("signal");
  // The wire writes its own signal, so signal() must emit exactly one value, a text or null, or
  // the object would be malformed after the key.
  w.signal(s);
  s.key("properties");
  s.beginArray();
  w.eachProperty([&](std::string_view name, std::string_view value, int visibility) {
    property(s, name, value, visibility);
  });
  s.endArray();
  nullableOffset(s, view, item != nullptr ? &item->record : nullptr);
  offsets(s, "propertyOffsets", w.propertyCount(), view, owners.wireProperties,
          item != nullptr ? item->begin : 0, item != nullptr ? item->end : 0, item != nullptr);
  s.endObject();
}

// item is the address of the record index, or null when the arc could not be paired with a record.
// Start and stop go through number() as doubles, the other values are integers.
template <typename Sink, typename Arc>
void arc(Sink& s, const Arc& a, const PageView& view, const std::size_t* item) {
  s.beginObject();
  s.member("x", a.x());
  s.member("y", a.y());
  s.member("radius", a.radius());
  s.key("start");
  s.number(a.start());
  s.key("stop");
  s.number(a.stop());
  s.member("color", a.color());
  nullableOffset(s, view, item);
  s.endObject();
}

// The adapter supplies length and box next to the text; neither is worked out here, so both
// sources must count them in the same way for equal output.
template <typename Sink, typename Note>
void commentText(Sink& s, const Note& t, const PageView& view, const std::size_t* item) {
  s.beginObject();
  s.memberLatin1("text", t.text());
  s.member("x", t.x());
  s.member("y", t.y());
  s.key("angle");
  s.number(t.angle());
  s.member("size", t.size());
  s.member("length", t.length());
  s.member("color", t.color());
  s.member("justification", t.justification());
  s.key("box");
  s.beginObject();
  s.member("left", t.left());
  s.member("top", t.top());
  s.member("right", t.right());
  s.member("bottom", t.bottom());
  s.endObject();
  nullableOffset(s, view, item);
  s.endObject();
}

// The data model's objects.
struct ModelInstance {
  // Borrowed, not copied: modelPart() builds the adapter as a temporary for one call, and it must
  // not outlive the instance it refers to.
  const LDInstance& i;
  std::string_view name() const { return i.getName().view(); }
  int x() const { return i.getX(); }
  int y() const { return i.getY(); }
  std::string_view component() const { return i.getCompName().view(); }
  int version() const { return i.getVersion(); }
  bool pageBorder() const { return i.isPageBorder(); }
  std::size_t propertyCount() const { return i.properties().size(); }
  std::size_t pinPropertyCount() const { return i.pinProperties().size(); }
  template <typename F>
  void eachProperty(F f) const {
    for (const LDProperty& p : i.properties()) f(p.name.view(), p.value.view(), p.visibility);
  }
  template <typename F>
  void eachPinProperty(F f) const {
    for (const LDPinProperty& p : i.pinProperties())
      f(p.pinKey.view(), p.name.view(), p.value.view(), p.visibility);
  }
};

// Gives a data model wire the accessor names that wire() calls. ViewWire has the same names, so a
// method added to one adapter and used in wire() is needed in the other as well.
struct ModelWire {
  const LDWire& w;
  int x1() const { return w.getX1(); }
  int y1() const { return w.getY1(); }
  int x2() const { return w.getX2(); }
  int y2() const { return w.getY2(); }
  int pattern() const { return w.getPattern(); }
  // The one the translator set, else the value of the first SIG_NAME property, else null.
  template <typename Sink>
  void signal(Sink& s) const {
    const LDProperty* named = nullptr;
    // The search stops at the first match, so of two SIG_NAME properties the earlier one counts.
    // It is only the fallback: a name reported by hasSigName() goes first.
    for (const LDProperty& p : w.properties())
      if (isSignalName(p.name.view())) {
        named = &p;
        break;
      }
    if (w.hasSigName())
      s.latin1(w.getSigName().view());
    else if (named != nullptr)
      s.latin1(named->value.view());
    else
      s.null();
  }
  std::size_t propertyCount() const { return w.properties().size(); }
  template <typename F>
  void eachProperty(F f) const {
    for (const LDProperty& p : w.properties()) f(p.name.view(), p.value.view(), p.visibility);
  }
};

struct ModelArc {
  const LDArc& a;
  int x() const { return a.getX(); }
  int y() const { return a.getY(); }
  // The document has one radius per arc, and it is taken from getRadiusX() alone.
  int radius() const { return a.getRadiusX(); }
  double start() const { return a.getStart(); }
  double stop() const { return a.getStop(); }
  int color() const { return a.getColor(); }
};

struct ModelNote {
  const LDCommentText& t;
  std::string_view text() const { return t.getText().view(); }
  int x() const { return t.getX(); }
  int y() const { return t.getY(); }
  double angle() const { return t.getAngle(); }
  int size() const { return t.getSize(); }
  int length() const { return t.getLength(); }
  int color() const { return t.getColor(); }
  int justification() const { return t.getJustification(); }
  int left() const { return t.getLeft(); }
  int top() const { return t.getTop(); }
  int right() const { return t.getRight(); }
  int bottom() const { return t.getBottom(); }
};

// The same values from the view's records, by the translator's rules.
template <typename F>
void eachViewProperty(const PageView& view, const std::vector<std::size_t>& records,
                      std::size_t begin, std::size_t end, F f) {
  for (std::size_t k = begin; k < end; ++k) {
    // Two lookups lead to the property: k is a position in the owners' list, and records[k] is an
    // index into view.records.
    const PropertyFields& p = view.property(view.records[records[k]]);
    f(ownerText(p.name), ownerText(p.value), visibilityOf(p.nvvv));
  }
}

// Reads an instance straight from its component record, with no model object in between. All four
// members are references, so the view, the owners and the item must outlive the adapter. The
// instance's name comes from the owners' item, the component's name from the record.
struct ViewInstance {
  const PageView& view;
  const PageOwners& owners;
  const OwnerInstance& item;
  const ComponentFields& c;
  ViewInstance(const PageView& v, const PageOwners& o, const OwnerInstance& i)
      : view(v), owners(o), item(i), c(v.component(v.records[i.record])) {}
  std::string_view name() const { return item.name; }
  int x() const { return c.x; }
  int y() const { return c.y; }
  std::string_view component() const { return c.name; }
  int version() const { return c.version; }
  bool pageBorder() const { return isPageBorderName(item.name); }
  // Count and callbacks both come from the range [bodyBegin, bodyEnd), so the check in offsets()
  // finds equal numbers for this source.
  std::size_t propertyCount() const { return item.bodyEnd - item.bodyBegin; }
  std::size_t pinPropertyCount() const { return item.pinEnd - item.pinBegin; }
  template <typename F>
  void eachProperty(F f) const {
    eachViewProperty(view, owners.body, item.bodyBegin, item.bodyEnd, f);
  }
  template <typename F>
  void eachPinProperty(F f) const {
    for (std::size_t k = item.pinBegin; k < item.pinEnd; ++k) {
      const PropertyFields& p = view.property(view.records[owners.pin[k]]);
      // The key's text lives for this iteration only, so f has to use the view before it returns
      // and may not keep it.
      const PinKey key(p.x2, p.y2);
      f(key.view(), ownerText(p.name), ownerText(p.value), visibilityOf(p.nvvv));
    }
  }
};

// The view's counterpart of ModelWire. It resolves the wire record once, in the constructor, and
// borrows everything else.
struct ViewWire {
  const PageView& view;
  const PageOwners& owners;
  const OwnerWire& item;
  const WireFields& f;
  ViewWire(const PageView& v, const PageOwners& o, const OwnerWire& i)
      : view(v), owners(o), item(i), f(v.wire(v.records[i.record])) {}
  int x1() const { return f.x1; }
  int y1() const { return f.y1; }
  int x2() const { return f.x2; }
  int y2() const { return f.y2; }
  int pattern() const { return f.pattern; }
  // The translator sets no signal name: the value of the first SIG_NAME property, else null.
  template <typename Sink>
  void signal(Sink& s) const {
    // The return after the first match keeps the output to one value: either a text is written
    // here or null is written after the loop, never both.
    for (std::size_t k = item.begin; k < item.end; ++k) {
      const PropertyFields& p = view.property(view.records[owners.wireProperties[k]]);
      if (isSignalName(ownerText(p.name))) {
        s.latin1(ownerText(p.value));
        return;
      }
    }
    s.null();
  }
  std::size_t propertyCount() const { return item.end - item.begin; }
  template <typename F>
  void eachProperty(F f) const {
    eachViewProperty(view, owners.wireProperties, item.begin, item.end, f);
  }
};

struct ViewArc {
  const ArcFields& a;
  int x() const { return a.x; }
  int y() const { return a.y; }
  int radius() const { return a.radius; }
  double start() const { return static_cast<double>(a.start); }
  double stop() const { return static_cast<double>(a.stop); }
  // The record's colour goes through translatedColor() here and again in fixedArc(). Both places
  // need the same mapping, or the two writers would give different documents.
  int color() const { return translatedColor(a.color); }
};

// Serves the generic writer and fixedNote() alike, so length, box and colours are worked out in
// one place. Members are initialised in the order they are declared: textBytes must stay above
// box, whose initialiser reads its size. The text is a view of the note's bytes, so the note must
// outlive the adapter.
struct ViewNote {
  const NoteFields& n;
  std::string_view textBytes;  // its length taken once, for the text, its length and its box
  NoteBox box;
  explicit ViewNote(const NoteFields& note)
      : n(note), textBytes(note.text), box(noteBox(note, textBytes.size())) {}
  std::string_view text() const { return textBytes; }
  int x() const { return n.x; }
  int y() const { return n.y; }
  double angle() const { return static_cast<double>(n.angle); }
  int size() const { return n.size; }
  // Counts page bytes before decoding, not characters or UTF-8 bytes: a three-byte text with one
  // accented Latin-1 letter has length 3, although it takes four bytes in the output.
  int length() const { return static_cast<int>(textBytes.size()); }
  int color() const { return translatedColor(n.color); }
  int justification() const { return n.justification; }
  int left() const { return box.left; }
  int top() const { return box.top; }
  int right() const { return box.right; }
  int bottom() const { return box.bottom; }
};

// The address of element i, or null past the end: in a list of three, index 3 gives null, which
// the writers turn into a null offset. The pointer leads into the list and holds only while the
// list is unchanged.
template <typename T>
const T* nth(const std::vector<T>& list, std::size_t i) {
  return i < list.size() ? &list[i] : nullptr;
}

// Absent values are shown in two ways. A negative offset, or a warning without a record, keeps its
// keys with null; a warning without an owner leaves out owner and key altogether. fixedWarning()
// follows the same rules and has to change together with this function.
template <typename Sink>
void warning(Sink& s, const Warning& w) {
  s.beginObject();
  s.memberString("code", w.code);
  s.key("offset");
  if (w.offset >= 0)
    s.integer(w.offset);
  else
    s.null();
  s.key("kind");
  if (w.hasRecord)
    s.string(kindName(w.kind));
  else
    s.null();
  s.key("set");
  if (w.hasRecord)
    s.integer(w.set);
  else
    s.null();
  s.memberLatin1("message", w.message);
  if (w.hasOwner) {
    s.member("owner", w.owner);
    s.memberString("key", w.key);
  }
  s.endObject();
}

}  // namespace

namespace {

template <typename Sink>
void warnings(Sink& s, const std::vector<Warning>& list) {
  s.beginArray();
  for (const Warning& w : list) warning(s, w);
  s.endArray();
}

}  // namespace

// The entry point for callers outside, as the template it uses is local to this source.
void emitWarnings(JsonSink& s, const std::vector<Warning>& list) { warnings(s, list); }

// For callers that hold no owners yet: finds them from the view and passes them to the overload
// that takes them.
void emitPageJson(JsonSink& s, const TranslationResult& result, const LDPage* page,
                  const PageView& view) {
  emitPageJson(s, result, page, view, findOwners(view));
}

namespace {

// The data model's part of the document: instances, wires, arcs, texts.
template <typename Sink>
void modelPart(Sink& s, const LDPage* page, const PageView& view, const PageOwners& owners) {
  s.key("instances");
  s.beginArray();
  if (page != nullptr) {
    // Objects and records are paired by position alone: the first instance of the page with
    // owners.instances[0], and so on. This relies on both lists having the same order. When the
    // page has more objects than there are owners, nth() gives null for the rest.
    std::size_t n = 0;
    for (const LDInstance* i : page->instances())
      instance(s, ModelInstance{*i}, view, owners, nth(owners.instances, n++));
  }
  s.endArray();
  s.key("wires");
  s.beginArray();
  if (page != nullptr) {
    std::size_t n = 0;
    for (const LDWire* w : page->wires())
      wire(s, ModelWire{*w}, view, owners, nth(owners.wires, n++));
  }
  s.endArray();
  s.key("arcs");
  s.beginArray();
  if (page != nullptr) {
    std::vector<std::size_t> drawn;  // the translator adds only arcs whose radius is above 0
    // The same filter must be applied here before pairing. With records of radius 5, 0 and 8 the
    // page has two arcs; the second belongs to the third record, and without the filter it would
    // get the offset of the one with radius 0.
    for (std::size_t i : owners.arcs)
      if (view.arc(view.records[i]).radius > 0) drawn.push_back(i);
    std::size_t n = 0;
    for (const LDArc* a : page->arcs()) arc(s, ModelArc{*a}, view, nth(drawn, n++));
  }
  s.endArray();
  s.key("texts");
  s.beginArray();
  if (page != nullptr) {
    std::size_t n = 0;
    for (const LDCommentText* t : page->texts())
      commentText(s, ModelNote{*t}, view, nth(owners.notes, n++));
  }
  s.endArray();
}

// The same from the view alone (translatesDirectly): each object is its record's.
template <typename Sink>
void viewPart(Sink& s, const PageView& view, const PageOwners& owners) {
  s.key("instances");
  s.beginArray();
  // Nothing is paired by position here, unlike in modelPart(): each owners' entry names its own
  // record, so item is never null and the offset lists come out as arrays.
  for (const OwnerInstance& i : owners.instances)
    instance(s, ViewInstance(view, owners, i), view, owners, &i);
  s.endArray();
  s.key("wires");
  s.beginArray();
  for (const OwnerWire& w : owners.wires) wire(s, ViewWire(view, owners, w), view, owners, &w);
  s.endArray();
  s.key("arcs");
  s.beginArray();
  for (const std::size_t& i : owners.arcs) {
    const ArcFields& a = view.arc(view.records[i]);
    if (a.radius > 0) arc(s, ViewArc{a}, view, &i);  // the translator adds no other
  }
  s.endArray();
  s.key("texts");
  s.beginArray();
  for (const std::size_t& i : owners.notes)
    commentText(s, ViewNote(view.note(view.records[i])), view, &i);
  s.endArray();
}

// The same bytes from the text writer itself, each object's constant parts (keys, separators,
// the indentation at its known depth, brackets) copied as whole runs, the values written
// between them into room taken once per object (or per property, offset and pin, whose number
// has no bound). The runs are written in the pretty layout; the compact one is the same run
// without its line ends and spaces (no key holds either), made at compile time.
template <std::size_t N>
struct CompactRun {
  // Sized for the pretty run, the longest it can be; size tells how many of the bytes count, and
  // the rest stay zero.
  char bytes[N];
  std::size_t size;
};

// Drops line ends and spaces, so "{\n  \"x\": " becomes {"x": with size 5. The bound i + 1 < N
// leaves out the literal's terminating null. It would also strip a space inside a key or value, so
// a run may hold none.
template <std::size_t N>
constexpr CompactRun<N> compactRun(const char (&pretty)[N]) {
  CompactRun<N> run{};
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (pretty[i] != '\n' && pretty[i] != ' ') run.bytes[n++] = pretty[i];
  run.size = n;
  return run;
}

// Appends the run `text` (a string literal in the pretty layout) at `at`, in the layout of the
// enclosing function's Pretty.
#define ZPB_RUN(at, text)                                                \
  do {                                                                   \
    if constexpr (Pretty) {                                              \
      std::memcpy(at, text, sizeof(text) - 1);                           \
      at += sizeof(text) - 1;                                            \
    } else {                                                             \
      static constexpr CompactRun<sizeof(text)> kRun = compactRun(text); \
      std::memcpy(at, kRun.bytes, kRun.size);                            \
      at += kRun.size;                                                   \
    }                                                                    \
  } while (false)

// Room for the runs and numbers of one step and the runs that close it (every run below is under
// 100 bytes, a number under 21: a step and what follows it up to the next step under 500), over
// the texts' 6 bytes a byte.
constexpr std::size_t kStepRoom = 1024;

inline std::size_t textRoom(std::string_view text) { return 6 * text.size() + 2; }

// The flag is true for page texts, where the generic writer calls memberLatin1, and false in
// fixedWarning() where it calls memberString. The caller must have asked for textRoom(bytes)
// beforehand.
inline char* putText(char* at, std::string_view bytes) {
  return JsonTextWriter::quoteShort(at, bytes, true);
}

// For values that may be wider than an int, such as record offsets; the int fields use lbPutInt.
// Like the other put functions it returns the position after the last byte written.
LB_ALWAYS_INLINE char* putInteger(char* at, long long value) {
  return JsonTextWriter::writeInteger(at, value);
}

// A pin property's key, "x2.y2", between quotes.
LB_ALWAYS_INLINE char* pinKey(char* at, int x, int y) {
  *at++ = '"';
  // For x 10 and y -20 the result is "10.-20" with its quotes. Digits, a minus sign and the dot
  // need no escaping.
  at = lbPutInt(at, x);
  *at++ = '.';
  at = lbPutInt(at, y);
  *at++ = '"';
  return at;
}

// The properties of an instance or a wire (owners' list [begin, end)), from "[" on, and the
// bytes that close the list; at has room for kStepRoom bytes.
template <bool Pretty>
char* fixedProperties(JsonTextWriter& w, char* at, const PageView& view,
                      const std::vector<std::size_t>& records, std::size_t begin, std::size_t end) {
  for (std::size_t k = begin; k < end; ++k) {
    const PropertyFields& p = view.property(view.records[records[k]]);
    const std::string_view name = ownerText(p.name), value = ownerText(p.value);
    // Asked for before every property because their number has no bound. The position returned by
    // more() replaces at; the earlier pointer must not be used after the call. The room also
    // covers the runs that follow the last property until the next request.
    at = w.more(at, kStepRoom + textRoom(name) + textRoom(value));
    // The comma goes in front of every element but the first, so nothing has to be taken back
    // after the last one.
    if (k == begin)
      ZPB_RUN(at, "\n        {\n          \"name\": ");
    else
      ZPB_RUN(at, ",\n        {\n          \"name\": ");
    at = putText(at, name);
    ZPB_RUN(at, ",\n          \"value\": ");
    at = putText(at, value);
    ZPB_RUN(at, ",\n          \"visibility\": ");
    at = lbPutInt(at, visibilityOf(p.nvvv));
    ZPB_RUN(at, "\n        }");
  }
  // A filled list puts its closing bracket on a line of its own, while an empty one closes
  // directly as [], as the opening run ends with the bracket.
  if (begin != end) ZPB_RUN(at, "\n      ");
  *at++ = ']';
  return at;
}

// The offsets of the records of a list [begin, end) as an array, from "[" on.
template <bool Pretty>
char* fixedOffsets(JsonTextWriter& w, char* at, const PageView& view,
                   const std::vector<std::size_t>& records, std::size_t begin, std::size_t end) {
  // There is no count check and no null form as in offsets(): the properties and their offsets are
  // written from the same range, so their numbers cannot differ.
  for (std::size_t k = begin; k < end; ++k) {
    at = w.more(at, kStepRoom);
    if (k == begin)
      ZPB_RUN(at, "\n        ");
    else
      ZPB_RUN(at, ",\n        ");
    at = putInteger(at, view.records[records[k]].offset);
  }
  if (begin != end) ZPB_RUN(at, "\n      ");
  *at++ = ']';
  return at;
}

// Writes the bytes that instance() gives for a ViewInstance. A key, its order or its depth changed
// in one of them must be changed in the other, or the output would depend on which writer is used.
// The caller commits the position returned.
template <bool Pretty>
char* fixedInstance(JsonTextWriter& w, char* at, const PageView& view, const PageOwners& owners,
                    const OwnerInstance& item) {
  const PageRecord& record = view.records[item.record];
  const ComponentFields& c = view.component(record);
  const std::string_view name(item.name), component(c.name);
  // Covers the object up to the next request, which comes with the first element of a list. When
  // all lists are empty no further request follows, and this room has to last to the closing
  // brace.
  at = w.more(at, kStepRoom + textRoom(name) + textRoom(component));
  ZPB_RUN(at, "{\n      \"name\": ");
  at = putText(at, name);
  ZPB_RUN(at, ",\n      \"x\": ");
  at = lbPutInt(at, c.x);
  ZPB_RUN(at, ",\n      \"y\": ");
  at = lbPutInt(at, c.y);
  ZPB_RUN(at, ",\n      \"component\": ");
  at = putText(at, component);
  ZPB_RUN(at, ",\n      \"version\": ");
  at = lbPutInt(at, c.version);
  if (isPageBorderName(item.name))
    ZPB_RUN(at, ",\n      \"pageBorder\": true,\n      \"properties\": [");
  else
    ZPB_RUN(at, ",\n      \"pageBorder\": false,\n      \"properties\": [");
  at = fixedProperties<Pretty>(w, at, view, owners.body, item.bodyBegin, item.bodyEnd);
  ZPB_RUN(at, ",\n      \"pinProperties\": [");
  // Spelled out instead of calling fixedProperties(), since these elements begin with the pin's
  // key, taken from x2 and y2, and have a different first run.
  for (std::size_t k = item.pinBegin; k < item.pinEnd; ++k) {
    const PropertyFields& p = view.property(view.records[owners.pin[k]]);
    const std::string_view pinName = ownerText(p.name), value = ownerText(p.value);
    at = w.more(at, kStepRoom + textRoom(pinName) + textRoom(value));
    if (k == item.pinBegin)
      ZPB_RUN(at, "\n        {\n          \"pin\": ");
    else
      ZPB_RUN(at, ",\n        {\n          \"pin\": ");
    at = pinKey(at, p.x2, p.y2);
    ZPB_RUN(at, ",\n          \"name\": ");
    at = putText(at, pinName);
    ZPB_RUN(at, ",\n          \"value\": ");
    at = putText(at, value);
    ZPB_RUN(at, ",\n          \"visibility\": ");
    at = lbPutInt(at, visibilityOf(p.nvvv));
    ZPB_RUN(at, "\n        }");
  }
  if (item.pinBegin != item.pinEnd) ZPB_RUN(at, "\n      ");
  ZPB_RUN(at, "],\n      \"offset\": ");
  at = putInteger(at, record.offset);
  ZPB_RUN(at, ",\n      \"propertyOffsets\": [");
  at = fixedOffsets<Pretty>(w, at, view, owners.body, item.bodyBegin, item.bodyEnd);
  ZPB_RUN(at, ",\n      \"pinPropertyOffsets\": [");
  at = fixedOffsets<Pretty>(w, at, view, owners.pin, item.pinBegin, item.pinEnd);
  ZPB_RUN(at, ",\n      \"pins\": [");
  // As pins() places them.
  const bool absolute = owners.pinRule.placedBy == PinRule::Absolute;
  bool firstPin = true;
  for (const PinPair& pair : c.pins) {
    // One request per pin covers its coordinates, raw pair and key, and also the brackets that
    // close it when it has no properties.
    at = w.more(at, kStepRoom);
    if (firstPin)
      ZPB_RUN(at, "\n        {\n          \"x\": ");
    else
      ZPB_RUN(at, ",\n        {\n          \"x\": ");
    firstPin = false;
    at = lbPutInt(at, absolute ? pair.x : c.x + pair.x);
    ZPB_RUN(at, ",\n          \"y\": ");
    at = lbPutInt(at, absolute ? pair.y : c.y + pair.y);
    ZPB_RUN(at, ",\n          \"raw\": {\n            \"x\": ");
    at = lbPutInt(at, pair.x);
    ZPB_RUN(at, ",\n            \"y\": ");
    at = lbPutInt(at, pair.y);
    ZPB_RUN(at, "\n          },\n          \"key\": ");
    at = pinKey(at, pair.x, pair.y);
    ZPB_RUN(at, ",\n          \"properties\": [");
    // A comparison with item.pinBegin would not do here, because properties of other pins are
    // skipped. With the range [4, 7) and a single match at 6, the element at 6 is the first one
    // and must have no comma.
    bool firstProperty = true;
    for (std::size_t k = item.pinBegin; k < item.pinEnd; ++k) {
      const PageRecord& r = view.records[owners.pin[k]];
      const PropertyFields& p = view.property(r);
      if (p.x2 != pair.x || p.y2 != pair.y) continue;
      const std::string_view pinName = ownerText(p.name), value = ownerText(p.value);
      // Asked for after the match, so a property of another pin takes no room. Name and value are
      // measured first because their lengths decide how much is needed.
      at = w.more(at, kStepRoom + textRoom(pinName) + textRoom(value));
      if (firstProperty)
        ZPB_RUN(at, "\n            {\n              \"name\": ");
      else
        ZPB_RUN(at, ",\n            {\n              \"name\": ");
      firstProperty = false;
      at = putText(at, pinName);
      ZPB_RUN(at, ",\n              \"value\": ");
      at = putText(at, value);
      ZPB_RUN(at, ",\n              \"visibility\": ");
      at = lbPutInt(at, visibilityOf(p.nvvv));
      ZPB_RUN(at, ",\n              \"offset\": ");
      at = putInteger(at, r.offset);
      ZPB_RUN(at, "\n            }");
    }
    // When nothing matched, the flag is still true and the array closes as [] on the same line.
    if (!firstProperty) ZPB_RUN(at, "\n          ");
    ZPB_RUN(at, "]\n        }");
  }
  if (!firstPin) ZPB_RUN(at, "\n      ");
  ZPB_RUN(at, "]\n    }");
  return at;
}

// The counterpart of wire() for a ViewWire, with the same keys in the same order. The signal is
// looked up before the first request for room, since its length is part of that request.
template <bool Pretty>
char* fixedWire(JsonTextWriter& w, char* at, const PageView& view, const PageOwners& owners,
                const OwnerWire& item) {
  const PageRecord& record = view.records[item.record];
  const WireFields& f = view.wire(record);
  // The value of the first SIG_NAME property, else null (ViewWire::signal).
  const char* signal = nullptr;
  for (std::size_t k = item.begin; k < item.end; ++k) {
    const PropertyFields& p = view.property(view.records[owners.wireProperties[k]]);
    if (isSignalName(ownerText(p.name))) {
      // The pointer records that a property was found, not whether it has text: a SIG_NAME with an
      // empty value is written as "", and null is left for a wire without the property.
      signal = p.value;
      break;
    }
  }
  const std::string_view signalText = signal != nullptr ? ownerText(signal) : std::string_view();
  at = w.more(at, kStepRoom + textRoom(signalText));
  ZPB_RUN(at, "{\n      \"x1\": ");
  at = lbPutInt(at, f.x1);
  ZPB_RUN(at, ",\n      \"y1\": ");
  at = lbPutInt(at, f.y1);
  ZPB_RUN(at, ",\n      \"x2\": ");
  at = lbPutInt(at, f.x2);
  ZPB_RUN(at, ",\n      \"y2\": ");
  at = lbPutInt(at, f.y2);
  ZPB_RUN(at, ",\n      \"pattern\": ");
  at = lbPutInt(at, f.pattern);
  ZPB_RUN(at, ",\n      \"signal\": ");
  if (signal != nullptr) {
    at = putText(at, signalText);
  } else {
    std::memcpy(at, "null", 4);
    at += 4;
  }
  ZPB_RUN(at, ",\n      \"properties\": [");
  at = fixedProperties<Pretty>(w, at, view, owners.wireProperties, item.begin, item.end);
  ZPB_RUN(at, ",\n      \"offset\": ");
  at = putInteger(at, record.offset);
  ZPB_RUN(at, ",\n      \"propertyOffsets\": [");
  at = fixedOffsets<Pretty>(w, at, view, owners.wireProperties, item.begin, item.end);
  ZPB_RUN(at, "\n    }");
  return at;
}

// i is an index into view.records. Arcs without a positive radius have already been dropped by the
// keep test in fixedViewPart(), so there is no check here.
template <bool Pretty>
char* fixedArc(JsonTextWriter& w, char* at, const PageView& view, std::size_t i) {
  const ArcFields& a = view.arc(view.records[i]);
  // An arc has numbers only, so one fixed request is enough for the whole object.
  at = w.more(at, kStepRoom);
  ZPB_RUN(at, "{\n      \"x\": ");
  at = lbPutInt(at, a.x);
  ZPB_RUN(at, ",\n      \"y\": ");
  at = lbPutInt(at, a.y);
  ZPB_RUN(at, ",\n      \"radius\": ");
  at = lbPutInt(at, a.radius);
  ZPB_RUN(at, ",\n      \"start\": ");
  // Cast to double as in ViewArc::start(), so that both writers format the same value.
  at = JsonTextWriter::writeNumber(at, static_cast<double>(a.start));
  ZPB_RUN(at, ",\n      \"stop\": ");
  at = JsonTextWriter::writeNumber(at, static_cast<double>(a.stop));
  ZPB_RUN(at, ",\n      \"color\": ");
  at = lbPutInt(at, translatedColor(a.color));
  ZPB_RUN(at, ",\n      \"offset\": ");
  at = putInteger(at, view.records[i].offset);
  ZPB_RUN(at, "\n    }");
  return at;
}

// The counterpart of commentText(). It takes its values from the same ViewNote adapter, so only
// the layout is written twice.
template <bool Pretty>
char* fixedNote(JsonTextWriter& w, char* at, const PageView& view, std::size_t i) {
  const ViewNote t(view.note(view.records[i]));
  // The text is the one part without a bound; the numbers, the nested box and the closing run fit
  // in the fixed share.
  at = w.more(at, kStepRoom + textRoom(t.text()));
  ZPB_RUN(at, "{\n      \"text\": ");
  at = putText(at, t.text());
  ZPB_RUN(at, ",\n      \"x\": ");
  at = lbPutInt(at, t.x());
  ZPB_RUN(at, ",\n      \"y\": ");
  at = lbPutInt(at, t.y());
  ZPB_RUN(at, ",\n      \"angle\": ");
  at = JsonTextWriter::writeNumber(at, t.angle());
  ZPB_RUN(at, ",\n      \"size\": ");
  at = lbPutInt(at, t.size());
  ZPB_RUN(at, ",\n      \"length\": ");
  at = lbPutInt(at, t.length());
  ZPB_RUN(at, ",\n      \"color\": ");
  at = lbPutInt(at, t.color());
  ZPB_RUN(at, ",\n      \"justification\": ");
  at = lbPutInt(at, t.justification());
  ZPB_RUN(at, ",\n      \"box\": {\n        \"left\": ");
  at = lbPutInt(at, t.left());
  ZPB_RUN(at, ",\n        \"top\": ");
  at = lbPutInt(at, t.top());
  ZPB_RUN(at, ",\n        \"right\": ");
  at = lbPutInt(at, t.right());
  ZPB_RUN(at, ",\n        \"bottom\": ");
  at = lbPutInt(at, t.bottom());
  ZPB_RUN(at, "\n      },\n      \"offset\": ");
  at = putInteger(at, view.records[i].offset);
  ZPB_RUN(at, "\n    }");
  return at;
}

// The elements of one of the document's lists, the writer inside its array two levels down:
// those that keep(element), each written by write(at, element) from its "{" on.
template <bool Pretty, typename List, typename Keep, typename Write>
void fixedList(JsonTextWriter& w, const List& list, Keep keep, Write write) {
  // Tracks the first element written, not the first in the list. If the arcs have radius 0 and
  // then 5, the second one is written without a leading comma.
  bool first = true;
  for (const auto& element : list) {
    if (!keep(element)) continue;
    // Reserved afresh for each element, as the previous one has been committed. This share covers
    // the separator; the element's writer then asks for what it needs itself.
    char* at = w.reserve(kStepRoom);
    if (first)
      ZPB_RUN(at, "\n    ");
    else
      ZPB_RUN(at, ",\n    ");
    first = false;
    // write() may move on to another position through w.more(), so the pointer it returns marks
    // the end, not the one reserved above.
    w.commit(write(at, element));
  }
  // The elements were written as raw runs, without the writer's beginObject(), so it has to be
  // told that the array has content before endArray() closes it. If nothing was kept the array
  // stays unmarked and closes as an empty one.
  if (!first) w.markStarted();
}

// Keys and array brackets go through the writer's own calls, the elements through runs. The runs
// have the indentation of a list in the top-level object built in, so this cannot be used at
// another depth. The order of the lists must match viewPart().
template <bool Pretty>
void fixedViewPart(JsonTextWriter& w, const PageView& view, const PageOwners& owners) {
  // A generic lambda, so that one test serves lists of owner structs as well as lists of plain
  // record indexes.
  const auto all = [](const auto&) { return true; };
  w.key("instances");
  w.beginArray();
  fixedList<Pretty>(w, owners.instances, all, [&](char* at, const OwnerInstance& i) {
    return fixedInstance<Pretty>(w, at, view, owners, i);
  });
  w.endArray();
  w.key("wires");
  w.beginArray();
  fixedList<Pretty>(w, owners.wires, all, [&](char* at, const OwnerWire& i) {
    return fixedWire<Pretty>(w, at, view, owners, i);
  });
  w.endArray();
  w.key("arcs");
  w.beginArray();
  fixedList<Pretty>(
      w, owners.arcs,
      [&](std::size_t i) { return view.arc(view.records[i]).radius > 0; },  // as viewPart
      [&](char* at, std::size_t i) { return fixedArc<Pretty>(w, at, view, i); });
  w.endArray();
  w.key("texts");
  w.beginArray();
  fixedList<Pretty>(w, owners.notes, all,
                    [&](char* at, std::size_t i) { return fixedNote<Pretty>(w, at, view, i); });
  w.endArray();
}

// Repeats the element that the generic dotElements() writes; the two must stay alike in keys and
// order.
template <bool Pretty>
char* fixedDot(JsonTextWriter& w, char* at, const PageView& view, std::size_t i) {
  const DotFields& d = view.dot(view.records[i]);
  const std::string_view name(d.name);
  at = w.more(at, kStepRoom + textRoom(name));
  ZPB_RUN(at, "{\n      \"x\": ");
  at = lbPutInt(at, d.x);
  ZPB_RUN(at, ",\n      \"y\": ");
  at = lbPutInt(at, d.y);
  ZPB_RUN(at, ",\n      \"name\": ");
  at = putText(at, name);
  ZPB_RUN(at, ",\n      \"offset\": ");
  at = putInteger(at, view.records[i].offset);
  ZPB_RUN(at, "\n    }");
  return at;
}

// Copies four bytes without a terminating null; the room for them comes out of the fixed share of
// the current step.
inline char* putNull(char* at) {
  std::memcpy(at, "null", 4);
  return at + 4;
}

template <bool Pretty>
char* fixedWarning(JsonTextWriter& w, char* at, const Warning& x) {
  // Without a record the kind is left empty, just to measure the room; null is written further
  // down in its place.
  const std::string_view kind = x.hasRecord ? kindName(x.kind) : "";
  // Four texts of unknown length are counted at their worst case in one request. The key is
  // included even when the warning has no owner, which asks for more than needed but never for
  // less.
  at = w.more(
      at, kStepRoom + textRoom(x.code) + textRoom(kind) + textRoom(x.message) + textRoom(x.key));
  ZPB_RUN(at, "{\n      \"code\": ");
  at = JsonTextWriter::quoteShort(at, x.code, false);
  ZPB_RUN(at, ",\n      \"offset\": ");
  at = x.offset >= 0 ? putInteger(at, x.offset) : putNull(at);
  ZPB_RUN(at, ",\n      \"kind\": ");
  at = x.hasRecord ? JsonTextWriter::quoteShort(at, kind, false) : putNull(at);
  ZPB_RUN(at, ",\n      \"set\": ");
  at = x.hasRecord ? putInteger(at, x.set) : putNull(at);
  ZPB_RUN(at, ",\n      \"message\": ");
  at = putText(at, x.message);
  // Both members are left out when there is no owner, where the members above would show null.
  if (x.hasOwner) {
    ZPB_RUN(at, ",\n      \"owner\": ");
    at = putInteger(at, x.owner);
    ZPB_RUN(at, ",\n      \"key\": ");
    at = JsonTextWriter::quoteShort(at, x.key, false);
  }
  ZPB_RUN(at, "\n    }");
  return at;
}

template <bool Pretty>
void fixedDots(JsonTextWriter& w, const PageView& view, const PageOwners& owners) {
  fixedList<Pretty>(
      w, owners.dots, [](std::size_t) { return true; },
      [&](char* at, std::size_t i) { return fixedDot<Pretty>(w, at, view, i); });
}

// Writes the elements only; warningList() opens and closes the array around them.
template <bool Pretty>
void fixedWarnings(JsonTextWriter& w, const std::vector<Warning>& list) {
  fixedList<Pretty>(
      w, list, [](const Warning&) { return true; },
      [&](char* at, const Warning& x) { return fixedWarning<Pretty>(w, at, x); });
}

#undef ZPB_RUN

// viewPart for the text writer: in its fixed layouts when the page's texts are read as
// ISO 8859-1 (the other encodings take the decoding path of memberLatin1).
void viewPart(JsonTextWriter& w, const PageView& view, const PageOwners& owners) {
  // The explicit template argument is needed: a plain viewPart(w, view, owners) would choose this
  // overload again and recurse without end.
  if (pageTextEncoding() != TextEncoding::Latin1) return viewPart<JsonTextWriter>(w, view, owners);
  if (w.pretty())
    fixedViewPart<true>(w, view, owners);
  else
    fixedViewPart<false>(w, view, owners);
}

// The dots' elements, the writer inside their array.
template <typename Sink>
void dotElements(Sink& s, const PageView& view, const PageOwners& owners) {
  // Writes elements without brackets, as document() has already opened the array. The fixed
  // version relies on the same arrangement.
  for (std::size_t i : owners.dots) {
    const DotFields& d = view.dot(view.records[i]);
    s.beginObject();
    s.member("x", d.x);
    s.member("y", d.y);
    s.memberLatin1("name", d.name);
    s.member("offset", view.records[i].offset);
    s.endObject();
  }
}

void dotElements(JsonTextWriter& w, const PageView& view, const PageOwners& owners) {
  // Names the template explicitly for the same reason as viewPart() does, to avoid calling itself.
  if (pageTextEncoding() != TextEncoding::Latin1)
    return dotElements<JsonTextWriter>(w, view, owners);
  if (w.pretty())
    fixedDots<true>(w, view, owners);
  else
    fixedDots<false>(w, view, owners);
}

// The warnings' array, the document's last member.
template <typename Sink>
void warningList(Sink& s, const std::vector<Warning>& list) {
  warnings(s, list);
}

void warningList(JsonTextWriter& w, const std::vector<Warning>& list) {
  // Here warnings() opens and closes the array itself, so this return has to come before
  // beginArray().
  if (pageTextEncoding() != TextEncoding::Latin1) return warnings(w, list);
  w.beginArray();
  if (w.pretty())
    fixedWarnings<true>(w, list);
  else
    fixedWarnings<false>(w, list);
  w.endArray();
}

// The document to any sink; the text writer's own type has its steps made in place. page is
// the translated page, or null with direct for the page made from the view alone.
template <typename Sink>
void document(Sink& s, const TranslationResult& result, const LDPage* page, bool direct,
              const PageView& view, const PageOwners& owners) {
  s.beginObject();
  s.memberString("page", decodeName(result.pageName));  // names from the path, not page texts
  s.memberString("directory", decodeName(result.dirName));
  // direct decides, not the page pointer. With direct false and a null page, modelPart() still
  // writes its four lists, each of them empty.
  if (direct)
    viewPart(s, view, owners);
  else
    modelPart(s, page, view, owners);
  s.key("messages");
  s.beginArray();
  for (const StatusMessage& m : result.messages) {
    s.beginObject();
    s.memberLatin1("facility", m.facility);
    s.memberLatin1("code", m.code);
    s.memberLatin1("text", m.text);
    s.endObject();
  }
  s.endArray();

  s.member("version", kPageJsonVersion);
  const PinRuleChoice& rule = owners.pinRule;
  s.key("pinRule");
  s.beginObject();
  s.memberString("rule", pinRuleName(rule.rule));
  // pins() and fixedInstance() place pins by this value alone; the rule member above it does not
  // move a pin.
  s.memberString("placedBy", pinRuleName(rule.placedBy));
  s.memberString("reason", rule.reason);
  s.member("pins", rule.pins);
  s.member("relativeHits", rule.relativeHits);
  s.member("absoluteHits", rule.absoluteHits);
  s.member("keysRelative", rule.keysRelative);
  s.member("keysAbsolute", rule.keysAbsolute);
  s.endObject();
  s.key("dots");
  s.beginArray();
  dotElements(s, view, owners);
  s.endArray();
  s.key("unnamedComponents");
  s.beginArray();
  for (std::size_t i : owners.unnamedComponents) {
    const ComponentFields& c = view.component(view.records[i]);
    s.beginObject();
    s.memberLatin1("name", c.name);
    s.member("x", c.x);
    s.member("y", c.y);
    s.member("version", c.version);
    s.member("offset", view.records[i].offset);
    s.key("pins");
    // These components have no owner entry, so null is passed and each pin gets an empty
    // properties array. The coordinates are still placed by the page's rule.
    pins(s, view, c, owners, nullptr);
    s.endObject();
  }
  s.endArray();
  s.key("secondSet");
  s.beginArray();
  // Walks all records of the page in their stored order and writes those with set 1, so the array
  // is empty when there are none.
  for (const PageRecord& r : view.records)
    if (r.set == 1) emitRecord(s, view, r);
  s.endArray();
  s.key("warnings");
  // The list returned by reportPage() is a temporary that lives until this call ends, which is
  // long enough as both versions of warningList() write it at once.
  warningList(s, reportPage(view, owners, &result.messages));
  s.endObject();
}

}  // namespace

// Passes false for direct, so the objects come from page and the view supplies their offsets and
// pins.
void emitPageJson(JsonSink& s, const TranslationResult& result, const LDPage* page,
                  const PageView& view, const PageOwners& owners) {
  document(s, result, page, false, view, owners);
}

// Finds the owners for a caller that has none and leaves the writing to the overload below.
void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   const PageView& view, bool pretty) {
  writePageJson(out, result, page, view, findOwners(view), pretty);
}

void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   const PageView& view, const PageOwners& owners, bool pretty) {
  // The concrete type matters: overloads are chosen by the static type, so document() reaches the
  // fixed layouts through a JsonTextWriter, but would use the generic templates if it were given a
  // JsonSink reference.
  JsonTextWriter writer(out, pretty);
  document(writer, result, page, false, view, owners);
  // The document ends with a line end after its closing brace. It has to be added before flush(),
  // which hands the remaining bytes to out. The output is not closed here, so the caller still has
  // to call close() to commit the file and learn of write errors.
  writer.raw("\n");
  writer.flush();
}

// The source says itself whether the page is made from the view alone, and brings its owners
// along, so they are not searched for again.
void emitPageJson(JsonSink& s, const PageSource& source) {
  document(s, source.result, source.page(), source.direct, source.view, source.owners);
}

// The same steps as the writePageJson() that takes owners, with direct taken from the source. Here
// too closing out is left to the caller.
void writePageJson(OutputFile& out, const PageSource& source, bool pretty) {
  JsonTextWriter writer(out, pretty);
  document(writer, source.result, source.page(), source.direct, source.view, source.owners);
  writer.raw("\n");
  writer.flush();
}

}  // namespace zpb
