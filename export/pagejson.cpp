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
  s.beginObject();
  s.memberLatin1("name", name);
  s.memberLatin1("value", value);
  s.member("visibility", visibility);
  s.endObject();
}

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
  if (!known || end - begin != modelCount) {
    s.null();
    return;
  }
  s.beginArray();
  for (std::size_t k = begin; k < end; ++k) s.integer(view.records[records[k]].offset);
  s.endArray();
}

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
  s.memberString("key", PinKey(pair.x, pair.y).view());
}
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
    const PropertyFields& p = view.property(view.records[records[k]]);
    f(ownerText(p.name), ownerText(p.value), visibilityOf(p.nvvv));
  }
}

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
      const PinKey key(p.x2, p.y2);
      f(key.view(), ownerText(p.name), ownerText(p.value), visibilityOf(p.nvvv));
    }
  }
};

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
  int color() const { return translatedColor(a.color); }
};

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
  int length() const { return static_cast<int>(textBytes.size()); }
  int color() const { return translatedColor(n.color); }
  int justification() const { return n.justification; }
  int left() const { return box.left; }
  int top() const { return box.top; }
  int right() const { return box.right; }
  int bottom() const { return box.bottom; }
};

template <typename T>
const T* nth(const std::vector<T>& list, std::size_t i) {
  return i < list.size() ? &list[i] : nullptr;
}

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

void emitWarnings(JsonSink& s, const std::vector<Warning>& list) { warnings(s, list); }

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

// The document to any sink; the text writer's own type has its steps made in place. page is
// the translated page, or null with direct for the page made from the view alone.
template <typename Sink>
void document(Sink& s, const TranslationResult& result, const LDPage* page, bool direct,
              const PageView& view, const PageOwners& owners) {
  s.beginObject();
  s.memberString("page", decodeName(result.pageName));  // names from the path, not page texts
  s.memberString("directory", decodeName(result.dirName));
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
  for (std::size_t i : owners.dots) {
    const DotFields& d = view.dot(view.records[i]);
    s.beginObject();
    s.member("x", d.x);
    s.member("y", d.y);
    s.memberLatin1("name", d.name);
    s.member("offset", view.records[i].offset);
    s.endObject();
  }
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
    pins(s, view, c, owners, nullptr);
    s.endObject();
  }
  s.endArray();
  s.key("secondSet");
  s.beginArray();
  for (const PageRecord& r : view.records)
    if (r.set == 1) emitRecord(s, view, r);
  s.endArray();
  s.key("warnings");
  warnings(s, reportPage(view, owners, &result.messages));
  s.endObject();
}

}  // namespace

void emitPageJson(JsonSink& s, const TranslationResult& result, const LDPage* page,
                  const PageView& view, const PageOwners& owners) {
  document(s, result, page, false, view, owners);
}

void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   const PageView& view, bool pretty) {
  writePageJson(out, result, page, view, findOwners(view), pretty);
}

void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   const PageView& view, const PageOwners& owners, bool pretty) {
  JsonTextWriter writer(out, pretty);
  document(writer, result, page, false, view, owners);
  writer.raw("\n");
  writer.flush();
}

void emitPageJson(JsonSink& s, const PageSource& source) {
  document(s, source.result, source.page(), source.direct, source.view, source.owners);
}

void writePageJson(OutputFile& out, const PageSource& source, bool pretty) {
  JsonTextWriter writer(out, pretty);
  document(writer, source.result, source.page(), source.direct, source.view, source.owners);
  writer.raw("\n");
  writer.flush();
}

}  // namespace zpb
