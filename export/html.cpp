// html.cpp - the page viewer document: markup, the page's data as JSON, the inline SVG.
#include "export/html.h"

#include <nlohmann/json.hpp>

#include "export/textcodec.h"
#include "export/viewer_css.h"
#include "export/viewer_js.h"

namespace zpb {

namespace {

using Json = nlohmann::ordered_json;

Json text(const std::string& bytes) { return decodePageText(bytes); }
Json name(const std::string& bytes) { return decodeName(bytes); }

Json properties(const std::vector<ItemProperty>& list) {
  Json out = Json::array();
  for (const ItemProperty& p : list)
    out.push_back(Json::array({text(p.name), text(p.value), p.visibility, p.offset}));
  return out;
}

Json instanceData(const SceneInstance& si) {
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
  return d;
}

Json wireData(const Scene& scene, const SceneWire& sw) {
  const WireFields& w = sw.item->fields;
  return Json{{"x1", w.x1},
              {"y1", w.y1},
              {"x2", w.x2},
              {"y2", w.y2},
              {"pattern", w.pattern},
              {"net", sw.net >= 0 && !scene.nets[sw.net].name.empty() ? text(scene.nets[sw.net].name)
                                                                      : Json()},
              {"netIndex", sw.net >= 0 ? Json(sw.net) : Json()},
              {"offset", sw.item->ref.offset},
              {"properties", properties(sw.item->properties)}};
}

Json noteData(const ItemNote& n) {
  const NoteFields& t = n.fields;
  return Json{{"text", text(t.text)},
              {"x", t.x},
              {"y", t.y},
              {"size", t.size},
              {"angle", t.angle},
              {"justification", t.justification},
              {"color", t.color},
              {"offset", n.ref.offset}};
}

Json dotData(const ItemDot& d) {
  return Json{{"name", text(d.fields.name)},
              {"x", d.fields.x},
              {"y", d.fields.y},
              {"offset", d.ref.offset}};
}

Json arcData(const ItemArc& a) {
  return Json{{"x", a.fields.x},         {"y", a.fields.y},       {"radius", a.fields.radius},
              {"start", a.fields.start}, {"stop", a.fields.stop}, {"color", a.fields.color},
              {"offset", a.ref.offset}};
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

// The page's data, written list by list and item by item, so that memory stays that of one
// item: {page, directory, grid, pinRule, instances, wires, nets, notes, dots, arcs, warnings}.
void writeData(FILE* out, const Scene& scene, const HtmlPageInfo& info) {
  const PageItems& items = *scene.items;
  Json head = Json::object();
  head["page"] = name(info.page);
  head["directory"] = name(info.directory);
  head["grid"] = scene.grid;
  head["pinRule"] = text(items.pinRule.reason);
  std::string start = scriptJson(head);
  start.pop_back();  // its closing brace: the lists follow
  std::fputs(start.c_str(), out);
  auto list = [out](const char* key, std::size_t n, const auto& item) {
    std::fprintf(out, ",\"%s\":[", key);
    for (std::size_t k = 0; k < n; ++k) {
      if (k) std::fputc(',', out);
      std::fputs(scriptJson(item(k)).c_str(), out);
    }
    std::fputc(']', out);
  };
  list("instances", scene.instances.size(),
       [&](std::size_t k) { return instanceData(scene.instances[k]); });
  list("wires", scene.wires.size(), [&](std::size_t k) { return wireData(scene, scene.wires[k]); });
  list("nets", scene.nets.size(), [&](std::size_t k) {
    const SceneNet& n = scene.nets[k];
    return Json{{"name", n.name.empty() ? Json() : text(n.name)}, {"wires", n.wires}};
  });
  list("notes", items.notes.size(), [&](std::size_t k) { return noteData(items.notes[k]); });
  list("dots", items.dots.size(), [&](std::size_t k) { return dotData(items.dots[k]); });
  list("arcs", scene.arcs.size(), [&](std::size_t k) { return arcData(*scene.arcs[k]); });
  list("warnings", scene.warnings.size(), [&](std::size_t k) { return text(scene.warnings[k]); });
  std::fputc('}', out);
}

// Pages with more drawn elements than this carry their SVG as the text of a script element that
// the viewer puts in place: a browser parses markup given to innerHTML many times faster than
// the same markup in the document (on a page of 100,000 components, seconds instead of a
// minute). The markup cannot end that element early: every '<' of a page text is escaped, and
// the writer itself writes no "</script" and no "<!--".
constexpr std::size_t kInlineElements = 20000;

std::size_t drawnElements(const Scene& scene) {
  std::size_t n = scene.wires.size() + scene.items->notes.size() + scene.items->dots.size();
  for (const SceneInstance& si : scene.instances) n += 2 + si.stubs.size() + si.labels.size();
  return n;
}

}  // namespace

std::string htmlText(const std::string& bytes) { return xmlText(bytes); }
std::string htmlName(const std::string& bytes) { return xmlName(bytes); }

void writeHtml(FILE* out, const Scene& scene, const HtmlPageInfo& info, const SvgOptions& options) {
  const std::string title = htmlName(info.page);
  std::fprintf(out,
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
               "style-src 'unsafe-inline'; script-src 'sha256-%s'; img-src data:\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>%s</title>\n<style>\n",
               kViewer_js_sha256, title.c_str());
  std::fputs(kViewer_css, out);
  std::fputs("</style>\n</head>\n<body>\n<div id=\"bar\">\n<h1>", out);
  std::fputs(title.c_str(), out);
  std::fprintf(out, " <small>%s</small></h1>\n", htmlName(info.directory).c_str());
  if (!info.indexLink.empty())
    std::fprintf(out, "<a href=\"%s\">index</a>\n", htmlName(info.indexLink).c_str());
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
  const bool deferred = drawnElements(scene) > kInlineElements;
  if (deferred) std::fputs("<script type=\"image/svg+xml\" id=\"zpb-svg\">", out);
  writeSvg(out, scene, info.page, svgOptions);
  if (deferred) std::fputs("</script>", out);
  std::fputs(
      "</div>\n<div id=\"panel\">\n<h2>Search results</h2>\n<ul id=\"results\"></ul>\n"
      "<div id=\"details\"><h2>Details</h2><p>Click an element of the picture.</p></div>\n"
      "<h2>Warnings (<span id=\"warning-count\">0</span>)</h2>\n<ul id=\"warnings\"></ul>\n"
      "<p class=\"count\">Wheel or +/&#8722; to zoom, drag or arrow keys to pan, 0 to fit, / to "
      "search.</p>\n</div>\n</div>\n<script type=\"application/json\" id=\"zpb-data\">",
      out);
  writeData(out, scene, info);
  // The policy allows the one script whose text hashes to the viewer's: the script element holds
  // the viewer's text exactly, so every document of a page is the same bytes on every run.
  std::fputs("</script>\n<script>", out);
  std::fputs(kViewer_js, out);
  std::fputs("</script>\n</body>\n</html>\n", out);
}

}  // namespace zpb
