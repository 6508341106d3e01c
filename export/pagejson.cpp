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

template <typename Sink, std::size_t N>
void text(Sink& s, const char (&key)[N], const LBString& value) {
  s.memberLatin1(key, value.view());
}

template <typename Sink>
void properties(Sink& s, const LDList<LDProperty>& list) {
  s.beginArray();
  for (const LDProperty& p : list) {
    s.beginObject();
    text(s, "name", p.name);
    text(s, "value", p.value);
    s.member("visibility", p.visibility);
    s.endObject();
  }
  s.endArray();
}

template <typename Sink>
void pinProperties(Sink& s, const LDList<LDPinProperty>& list) {
  s.beginArray();
  for (const LDPinProperty& p : list) {
    s.beginObject();
    text(s, "pin", p.pinKey);
    text(s, "name", p.name);
    text(s, "value", p.value);
    s.member("visibility", p.visibility);
    s.endObject();
  }
  s.endArray();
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

// The pins of a component, placed by the page's rule; with owner, each with the pin properties
// of that instance whose key is its raw pair.
template <typename Sink>
void pins(Sink& s, const PageView& view, const ComponentFields& c, const PageOwners& owners,
          const OwnerInstance* owner) {
  s.beginArray();
  for (const PinPair& pair : c.pins) {
    const PlacedPin pin = placePin(c.x, c.y, pair, owners.pinRule.placedBy);
    s.beginObject();
    s.member("x", pin.x);
    s.member("y", pin.y);
    s.key("raw");
    s.beginObject();
    s.member("x", pin.raw.x);
    s.member("y", pin.raw.y);
    s.endObject();
    s.memberString("key", pin.key);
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

template <typename Sink>
void instance(Sink& s, const LDInstance& i, const PageView& view, const PageOwners& owners,
              const OwnerInstance* item) {
  s.beginObject();
  text(s, "name", i.getName());
  s.member("x", i.getX());
  s.member("y", i.getY());
  text(s, "component", i.getCompName());
  s.member("version", i.getVersion());
  s.memberBool("pageBorder", i.isPageBorder());
  s.key("properties");
  properties(s, i.properties());
  s.key("pinProperties");
  pinProperties(s, i.pinProperties());
  nullableOffset(s, view, item != nullptr ? &item->record : nullptr);
  const bool known = item != nullptr;
  offsets(s, "propertyOffsets", i.properties().size(), view, owners.body,
          known ? item->bodyBegin : 0, known ? item->bodyEnd : 0, known);
  offsets(s, "pinPropertyOffsets", i.pinProperties().size(), view, owners.pin,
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

bool isSigName(const LBString& name) {
  const std::string_view n = name.view();
  static const char kName[] = "sig_name";
  if (n.size() != sizeof kName - 1) return false;
  for (std::size_t k = 0; k < n.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(n[k])) != kName[k]) return false;
  return true;
}

template <typename Sink>
void wire(Sink& s, const LDWire& w, const PageView& view, const PageOwners& owners,
          const OwnerWire* item) {
  s.beginObject();
  s.member("x1", w.getX1());
  s.member("y1", w.getY1());
  s.member("x2", w.getX2());
  s.member("y2", w.getY2());
  s.member("pattern", w.getPattern());
  s.key("signal");
  const LDProperty* named = nullptr;
  for (const LDProperty& p : w.properties())
    if (isSigName(p.name)) {
      named = &p;
      break;
    }
  if (w.hasSigName())
    s.latin1(w.getSigName().view());
  else if (named != nullptr)
    s.latin1(named->value.view());
  else
    s.null();
  s.key("properties");
  properties(s, w.properties());
  nullableOffset(s, view, item != nullptr ? &item->record : nullptr);
  offsets(s, "propertyOffsets", w.properties().size(), view, owners.wireProperties,
          item != nullptr ? item->begin : 0, item != nullptr ? item->end : 0, item != nullptr);
  s.endObject();
}

template <typename Sink>
void arc(Sink& s, const LDArc& a, const PageView& view, const std::size_t* item) {
  s.beginObject();
  s.member("x", a.getX());
  s.member("y", a.getY());
  s.member("radius", a.getRadiusX());
  s.key("start");
  s.number(a.getStart());
  s.key("stop");
  s.number(a.getStop());
  s.member("color", a.getColor());
  nullableOffset(s, view, item);
  s.endObject();
}

template <typename Sink>
void commentText(Sink& s, const LDCommentText& t, const PageView& view, const std::size_t* item) {
  s.beginObject();
  text(s, "text", t.getText());
  s.member("x", t.getX());
  s.member("y", t.getY());
  s.key("angle");
  s.number(t.getAngle());
  s.member("size", t.getSize());
  s.member("length", t.getLength());
  s.member("color", t.getColor());
  s.member("justification", t.getJustification());
  s.key("box");
  s.beginObject();
  s.member("left", t.getLeft());
  s.member("top", t.getTop());
  s.member("right", t.getRight());
  s.member("bottom", t.getBottom());
  s.endObject();
  nullableOffset(s, view, item);
  s.endObject();
}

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

// The document to any sink; the text writer's own type has its steps made in place.
template <typename Sink>
void document(Sink& s, const TranslationResult& result, const LDPage* page, const PageView& view,
              const PageOwners& owners) {
  s.beginObject();
  s.memberString("page", decodeName(result.pageName));  // names from the path, not page texts
  s.memberString("directory", decodeName(result.dirName));
  s.key("instances");
  s.beginArray();
  if (page != nullptr) {
    std::size_t n = 0;
    for (const LDInstance* i : page->instances())
      instance(s, *i, view, owners, nth(owners.instances, n++));
  }
  s.endArray();
  s.key("wires");
  s.beginArray();
  if (page != nullptr) {
    std::size_t n = 0;
    for (const LDWire* w : page->wires()) wire(s, *w, view, owners, nth(owners.wires, n++));
  }
  s.endArray();
  s.key("arcs");
  s.beginArray();
  if (page != nullptr) {
    std::vector<std::size_t> drawn;  // the translator adds only arcs whose radius is above 0
    for (std::size_t i : owners.arcs)
      if (view.arc(view.records[i]).radius > 0) drawn.push_back(i);
    std::size_t n = 0;
    for (const LDArc* a : page->arcs()) arc(s, *a, view, nth(drawn, n++));
  }
  s.endArray();
  s.key("texts");
  s.beginArray();
  if (page != nullptr) {
    std::size_t n = 0;
    for (const LDCommentText* t : page->texts()) commentText(s, *t, view, nth(owners.notes, n++));
  }
  s.endArray();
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
  document(s, result, page, view, owners);
}

void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   const PageView& view, bool pretty) {
  writePageJson(out, result, page, view, findOwners(view), pretty);
}

void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   const PageView& view, const PageOwners& owners, bool pretty) {
  JsonTextWriter writer(out, pretty);
  document(writer, result, page, view, owners);
  writer.raw("\n");
  writer.flush();
}

}  // namespace zpb
