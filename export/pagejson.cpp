// pagejson.cpp - walks a data model page into the tool's JSON shape, object by object.
#include "export/pagejson.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "export/textcodec.h"

namespace zpb {

namespace {

using Json = nlohmann::ordered_json;

Json text(const LBString& s) { return decodePageText(s.str()); }

// An empty object with room for n members: each member then costs no reallocation.
Json object(std::size_t n) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(n);
  return out;
}

// An empty array with room for n elements.
Json array(std::size_t n) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(n);
  return out;
}

Json properties(const std::vector<LDProperty>& list) {
  Json out = array(list.size());
  for (const LDProperty& p : list) {
    Json& property = out.emplace_back(object(3));
    property["name"] = text(p.name);
    property["value"] = text(p.value);
    property["visibility"] = p.visibility;
  }
  return out;
}

Json pinProperties(const std::vector<LDPinProperty>& list) {
  Json out = array(list.size());
  for (const LDPinProperty& p : list) {
    Json& property = out.emplace_back(object(4));
    property["pin"] = text(p.pinKey);
    property["name"] = text(p.name);
    property["value"] = text(p.value);
    property["visibility"] = p.visibility;
  }
  return out;
}

Json instance(const LDInstance& i) {
  Json out = object(8);
  out["name"] = text(i.getName());
  out["x"] = i.getX();
  out["y"] = i.getY();
  out["component"] = text(i.getCompName());
  out["version"] = i.getVersion();
  out["pageBorder"] = i.isPageBorder();
  out["properties"] = properties(i.properties());
  out["pinProperties"] = pinProperties(i.pinProperties());
  return out;
}

Json wire(const LDWire& w) {
  Json out = object(7);
  out["x1"] = w.getX1();
  out["y1"] = w.getY1();
  out["x2"] = w.getX2();
  out["y2"] = w.getY2();
  out["pattern"] = w.getPattern();
  out["signal"] = w.hasSigName() ? text(w.getSigName()) : Json();
  out["properties"] = properties(w.properties());
  return out;
}

Json arc(const LDArc& a) {
  Json out = object(6);
  out["x"] = a.getX();
  out["y"] = a.getY();
  out["radius"] = a.getRadiusX();
  out["start"] = a.getStart();
  out["stop"] = a.getStop();
  out["color"] = a.getColor();
  return out;
}

Json commentText(const LDCommentText& t) {
  Json out = object(9);
  out["text"] = text(t.getText());
  out["x"] = t.getX();
  out["y"] = t.getY();
  out["angle"] = t.getAngle();
  out["size"] = t.getSize();
  out["length"] = t.getLength();
  out["color"] = t.getColor();
  out["justification"] = t.getJustification();
  Json& box = out["box"] = object(4);
  box["left"] = t.getLeft();
  box["top"] = t.getTop();
  box["right"] = t.getRight();
  box["bottom"] = t.getBottom();
  return out;
}

Json message(const StatusMessage& m) {
  Json out;
  out["facility"] = latin1ToUtf8(m.facility);
  out["code"] = latin1ToUtf8(m.code);
  out["text"] = latin1ToUtf8(m.text);
  return out;
}

// Lays the document out as nlohmann-json would for the whole of it: the top-level object is
// written here, each list element is dumped on its own and, when pretty, indented by the two
// levels it sits at. A dump holds a raw line end only as layout (line ends within strings are
// escaped), so indenting after each one is exact.
class DocumentWriter {
 public:
  DocumentWriter(OutputFile& out, bool pretty) : out_(out), pretty_(pretty) { out_.write("{"); }

  void member(const char* key, const std::string& value) {
    startMember(key);
    out_.write(Json(value).dump());
  }

  // A list member: each(add) is called with a function that writes one element.
  template <typename Each>
  void list(const char* key, Each each) {
    startMember(key);
    bool empty = true;
    auto add = [&](const Json& element) {
      std::string text = element.dump(pretty_ ? kIndent : -1);
      if (pretty_) {
        out_.write(empty ? "\n    " : ",\n    ");
        reindent(text);
      } else if (!empty) {
        out_.write(",");
      }
      out_.write(text);
      empty = false;
    };
    out_.write("[");
    each(add);
    if (!empty && pretty_) out_.write("\n  ");
    out_.write("]");
  }

  void finish() { out_.write(pretty_ ? "\n}\n" : "}\n"); }

 private:
  static constexpr int kIndent = 2;

  void startMember(const char* key) {
    std::string start = first_ ? "" : ",";
    if (pretty_) start += "\n  ";
    start += Json(key).dump();
    start += pretty_ ? ": " : ":";
    out_.write(start);
    first_ = false;
  }

  // Moves every line after the first two levels in.
  static void reindent(std::string& text) {
    std::string indented;
    indented.reserve(text.size() + text.size() / 4);
    for (char c : text) {
      indented.push_back(c);
      if (c == '\n') indented.append(2 * kIndent, ' ');
    }
    text.swap(indented);
  }

  OutputFile& out_;
  bool pretty_;
  bool first_ = true;
};

}  // namespace

void writePageJson(OutputFile& out, const TranslationResult& result, const LDPage* page,
                   bool pretty) {
  DocumentWriter doc(out, pretty);
  doc.member("page", decodeName(result.pageName));
  doc.member("directory", decodeName(result.dirName));
  doc.list("instances", [&](auto add) {
    if (page != nullptr)
      for (const LDInstance* i : page->instances()) add(instance(*i));
  });
  doc.list("wires", [&](auto add) {
    if (page != nullptr)
      for (const LDWire* w : page->wires()) add(wire(*w));
  });
  doc.list("arcs", [&](auto add) {
    if (page != nullptr)
      for (const LDArc* a : page->arcs()) add(arc(*a));
  });
  doc.list("texts", [&](auto add) {
    if (page != nullptr)
      for (const LDCommentText* t : page->texts()) add(commentText(*t));
  });
  doc.list("messages", [&](auto add) {
    for (const StatusMessage& m : result.messages) add(message(m));
  });
  doc.finish();
}

}  // namespace zpb
