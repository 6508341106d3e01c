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

void text(JsonSink& s, const char* key, const LBString& value) {
  s.memberLatin1(key, value.view());
}

void properties(JsonSink& s, const std::vector<LDProperty>& list) {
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

void pinProperties(JsonSink& s, const std::vector<LDPinProperty>& list) {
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

// Offsets of the item's properties, parallel to the data model's list, or null.
void offsets(JsonSink& s, const char* key, std::size_t modelCount,
             const std::vector<ItemProperty>* items) {
  s.key(key);
  if (items == nullptr || items->size() != modelCount) {
    s.null();
    return;
  }
  s.beginArray();
  for (const ItemProperty& p : *items) s.integer(p.offset);
  s.endArray();
}

void nullableOffset(JsonSink& s, const RecordRef* ref) {
  s.key("offset");
  if (ref != nullptr)
    s.integer(ref->offset);
  else
    s.null();
}

void pins(JsonSink& s, const std::vector<ItemPin>& list) {
  s.beginArray();
  for (const ItemPin& pin : list) {
    s.beginObject();
    s.member("x", pin.place.x);
    s.member("y", pin.place.y);
    s.key("raw");
    s.beginObject();
    s.member("x", pin.place.raw.x);
    s.member("y", pin.place.raw.y);
    s.endObject();
    s.memberString("key", pin.place.key);
    s.key("properties");
    s.beginArray();
    for (const ItemProperty& p : pin.properties) {
      s.beginObject();
      s.memberLatin1("name", p.name);
      s.memberLatin1("value", p.value);
      s.member("visibility", p.visibility);
      s.member("offset", p.offset);
      s.endObject();
    }
    s.endArray();
    s.endObject();
  }
  s.endArray();
}

void instance(JsonSink& s, const LDInstance& i, const ItemInstance* item) {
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
  nullableOffset(s, item != nullptr ? &item->ref : nullptr);
  offsets(s, "propertyOffsets", i.properties().size(), item ? &item->properties : nullptr);
  offsets(s, "pinPropertyOffsets", i.pinProperties().size(), item ? &item->pinProperties : nullptr);
  s.key("pins");
  pins(s, item != nullptr ? item->pins : std::vector<ItemPin>{});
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

void wire(JsonSink& s, const LDWire& w, const ItemWire* item) {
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
  nullableOffset(s, item != nullptr ? &item->ref : nullptr);
  offsets(s, "propertyOffsets", w.properties().size(), item ? &item->properties : nullptr);
  s.endObject();
}

void arc(JsonSink& s, const LDArc& a, const ItemArc* item) {
  s.beginObject();
  s.member("x", a.getX());
  s.member("y", a.getY());
  s.member("radius", a.getRadiusX());
  s.key("start");
  s.number(a.getStart());
  s.key("stop");
  s.number(a.getStop());
  s.member("color", a.getColor());
  nullableOffset(s, item != nullptr ? &item->ref : nullptr);
  s.endObject();
}

void commentText(JsonSink& s, const LDCommentText& t, const ItemNote* item) {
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
  nullableOffset(s, item != nullptr ? &item->ref : nullptr);
  s.endObject();
}

template <typename T>
const T* nth(const std::vector<T>& list, std::size_t i) {
  return i < list.size() ? &list[i] : nullptr;
}

void warning(JsonSink& s, const Warning& w) {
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

void emitWarnings(JsonSink& s, const std::vector<Warning>& warnings) {
  s.beginArray();
  for (const Warning& w : warnings) warning(s, w);
  s.endArray();
}

void emitPageJson(JsonSink& s, const TranslationResult& result, const LDPage* page,
                  const PageView& view) {
  const PageItems items = buildItems(view);
  s.beginObject();
  s.memberString("page", decodeName(result.pageName));  // names from the path, not page texts
  s.memberString("directory", decodeName(result.dirName));
  s.key("instances");
  s.beginArray();
  if (page != nullptr) {
    std::size_t n = 0;
    for (const LDInstance* i : page->instances()) instance(s, *i, nth(items.instances, n++));
  }
  s.endArray();
  s.key("wires");
  s.beginArray();
  if (page != nullptr) {
    std::size_t n = 0;
    for (const LDWire* w : page->wires()) wire(s, *w, nth(items.wires, n++));
  }
  s.endArray();
  s.key("arcs");
  s.beginArray();
  if (page != nullptr) {
    std::vector<const ItemArc*> drawn;
    for (const ItemArc& a : items.arcs)
      if (a.translated) drawn.push_back(&a);
    std::size_t n = 0;
    for (const LDArc* a : page->arcs()) {
      arc(s, *a, n < drawn.size() ? drawn[n] : nullptr);
      ++n;
    }
  }
  s.endArray();
  s.key("texts");
  s.beginArray();
  if (page != nullptr) {
    std::size_t n = 0;
    for (const LDCommentText* t : page->texts()) commentText(s, *t, nth(items.notes, n++));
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
  const PinRuleChoice& rule = items.pinRule;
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
  for (const ItemDot& d : items.dots) {
    s.beginObject();
    s.member("x", d.fields.x);
    s.member("y", d.fields.y);
    s.memberLatin1("name", d.fields.name);
    s.member("offset", d.ref.offset);
    s.endObject();
  }
  s.endArray();
  s.key("unnamedComponents");
  s.beginArray();
  for (std::size_t i : items.unnamedComponents) {
    const ComponentFields& c = view.component(view.records[i]);
    s.beginObject();
    s.memberLatin1("name", c.name);
    s.member("x", c.x);
    s.member("y", c.y);
    s.member("version", c.version);
    s.member("offset", view.records[i].offset);
    std::vector<ItemPin> placed;
    for (const PinPair& p : c.pins) placed.push_back({placePin(c.x, c.y, p, rule.placedBy), {}});
    s.key("pins");
    pins(s, placed);
    s.endObject();
  }
  s.endArray();
  s.key("secondSet");
  s.beginArray();
  for (const PageRecord& r : view.records)
    if (r.set == 1) emitRecord(s, view, r);
  s.endArray();
  s.key("warnings");
  emitWarnings(s, reportPage(view, items, &result.messages));
  s.endObject();
}

void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   const PageView& view, bool pretty) {
  JsonTextWriter writer(out, pretty);
  emitPageJson(writer, result, page, view);
  writer.raw("\n");
  writer.flush();
}

}  // namespace zpb
