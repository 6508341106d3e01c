// html.cpp - the page viewer document: markup, the page's data as JSON, the inline SVG.
#include "export/html.h"

#include <nlohmann/json.hpp>
#include <random>

#include "export/latin1.h"
#include "export/viewer_css.h"
#include "export/viewer_js.h"

namespace zpb {

namespace {

using Json = nlohmann::ordered_json;

Json text(const std::string& bytes) { return latin1ToUtf8(bytes); }

Json properties(const std::vector<ItemProperty>& list) {
  Json out = Json::array();
  for (const ItemProperty& p : list)
    out.push_back(Json::array({text(p.name), text(p.value), p.visibility, p.offset}));
  return out;
}

Json pageData(const Scene& scene, const HtmlPageInfo& info) {
  const PageItems& items = *scene.items;
  Json doc = Json::object();
  doc["page"] = text(info.page);
  doc["directory"] = text(info.directory);
  doc["grid"] = scene.grid;
  doc["pinRule"] = text(items.pinRule.reason);
  Json& instances = doc["instances"] = Json::array();
  for (const SceneInstance& si : scene.instances) {
    const ItemInstance& i = *si.item;
    Json d = Json::object();
    d["name"] = text(i.name);
    d["component"] = text(i.component);
    d["refdes"] = text(si.refdes);
    d["value"] = text(si.value);
    d["x"] = i.x;
    d["y"] = i.y;
    d["version"] = i.version;
    d["border"] = i.pageBorder;
    d["offset"] = i.ref.offset;
    d["properties"] = properties(i.properties);
    Json pins = Json::array();
    for (const ItemPin& p : i.pins)
      pins.push_back(Json::array({text(p.place.key), p.place.x, p.place.y}));
    d["pins"] = std::move(pins);
    Json pinProperties = Json::array();
    for (const ItemProperty& p : i.pinProperties)
      pinProperties.push_back(
          Json::array({text(p.pin), text(p.name), text(p.value), p.visibility, p.offset}));
    d["pinProperties"] = std::move(pinProperties);
    instances.push_back(std::move(d));
  }
  Json& wires = doc["wires"] = Json::array();
  for (const SceneWire& sw : scene.wires) {
    const WireFields& w = sw.item->fields;
    wires.push_back(Json{{"x1", w.x1},
                         {"y1", w.y1},
                         {"x2", w.x2},
                         {"y2", w.y2},
                         {"pattern", w.pattern},
                         {"net", sw.net >= 0 ? text(scene.nets[sw.net].name) : Json()},
                         {"offset", sw.item->ref.offset},
                         {"properties", properties(sw.item->properties)}});
  }
  Json& nets = doc["nets"] = Json::array();
  for (const SceneNet& n : scene.nets)
    nets.push_back(Json{{"name", text(n.name)}, {"wires", n.wires}});
  Json& notes = doc["notes"] = Json::array();
  for (const ItemNote& n : items.notes) {
    const NoteFields& t = n.fields;
    notes.push_back(Json{{"text", text(t.text)},
                         {"x", t.x},
                         {"y", t.y},
                         {"size", t.size},
                         {"angle", t.angle},
                         {"justification", t.justification},
                         {"color", t.color},
                         {"offset", n.ref.offset}});
  }
  Json& dots = doc["dots"] = Json::array();
  for (const ItemDot& d : items.dots)
    dots.push_back(Json{{"name", text(d.fields.name)},
                        {"x", d.fields.x},
                        {"y", d.fields.y},
                        {"offset", d.ref.offset}});
  Json& arcs = doc["arcs"] = Json::array();
  for (const ItemArc* a : scene.arcs)
    arcs.push_back(Json{{"x", a->fields.x},
                        {"y", a->fields.y},
                        {"radius", a->fields.radius},
                        {"start", a->fields.start},
                        {"stop", a->fields.stop},
                        {"color", a->fields.color},
                        {"offset", a->ref.offset}});
  Json& warnings = doc["warnings"] = Json::array();
  for (const std::string& w : scene.warnings) warnings.push_back(text(w));
  return doc;
}

// JSON that cannot end its script element or open a comment: '<', '>' and '&' only occur in
// strings, where \u escapes mean the same characters. Non-ASCII is escaped too (U+2028 and
// U+2029 included).
std::string scriptJson(const Json& doc) {
  std::string raw = doc.dump(-1, ' ', true, Json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + raw.size() / 16);
  for (char c : raw) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out.push_back(c);
  }
  return out;
}

// A fresh nonce per document: only the script written here may run.
std::string makeNonce() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device device;
  std::string nonce;
  for (int k = 0; k < 22; ++k) nonce.push_back(kDigits[device() % 62]);
  return nonce;
}

}  // namespace

std::string htmlText(const std::string& bytes) { return xmlText(bytes); }

void writeHtml(FILE* out, const Scene& scene, const HtmlPageInfo& info, const SvgOptions& options) {
  const std::string nonce = makeNonce();
  const std::string title = htmlText(info.page);
  std::fprintf(out,
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
               "style-src 'unsafe-inline'; script-src 'nonce-%s'; img-src data:\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>%s</title>\n<style>\n",
               nonce.c_str(), title.c_str());
  std::fputs(kViewer_css, out);
  std::fputs("</style>\n</head>\n<body>\n<div id=\"bar\">\n<h1>", out);
  std::fputs(title.c_str(), out);
  std::fprintf(out, " <small>%s</small></h1>\n", htmlText(info.directory).c_str());
  if (!info.indexLink.empty())
    std::fprintf(out, "<a href=\"%s\">index</a>\n", htmlText(info.indexLink).c_str());
  std::fputs(
      "<input id=\"search\" type=\"search\" placeholder=\"Search names, refdes, values, nets, "
      "notes\" autocomplete=\"off\"> <span id=\"match-count\" class=\"count\"></span>\n"
      "<span><button id=\"zoom-in\" title=\"Zoom in (+)\">+</button>"
      "<button id=\"zoom-out\" title=\"Zoom out (-)\">&#8722;</button>"
      "<button id=\"fit\" title=\"Fit to window (0)\">fit</button></span>\n"
      "<span id=\"layers\">"
      "<label><input type=\"checkbox\" data-layer=\"wires\" checked> wires</label> "
      "<label><input type=\"checkbox\" data-layer=\"labels\" checked> labels</label> "
      "<label><input type=\"checkbox\" data-layer=\"notes\" checked> notes</label> "
      "<label><input type=\"checkbox\" data-layer=\"properties\" checked> properties</label>"
      "</span>\n</div>\n<div id=\"main\">\n<div id=\"view\" tabindex=\"0\">\n",
      out);
  SvgOptions svgOptions = options;
  svgOptions.embedded = true;
  writeSvg(out, scene, info.page, svgOptions);
  std::fputs(
      "</div>\n<div id=\"panel\">\n<h2>Search results</h2>\n<ul id=\"results\"></ul>\n"
      "<div id=\"details\"><h2>Details</h2><p>Click an element of the picture.</p></div>\n"
      "<h2>Warnings (<span id=\"warning-count\">0</span>)</h2>\n<ul id=\"warnings\"></ul>\n"
      "<p class=\"count\">Wheel or +/&#8722; to zoom, drag or arrow keys to pan, 0 to fit, / to "
      "search.</p>\n</div>\n</div>\n<script type=\"application/json\" id=\"zpb-data\">",
      out);
  std::fputs(scriptJson(pageData(scene, info)).c_str(), out);
  std::fprintf(out, "</script>\n<script nonce=\"%s\">\n", nonce.c_str());
  std::fputs(kViewer_js, out);
  std::fputs("</script>\n</body>\n</html>\n", out);
}

}  // namespace zpb
