// html.cpp - the page viewer document: markup, the page's data as JSON, the inline SVG.
#include "export/html.h"

#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>

#include "export/textcodec.h"
#include "export/viewer_css.h"
#include "export/viewer_js.h"

namespace zpb {

namespace {

using Json = nlohmann::ordered_json;

// Output goes out in blocks of this size.
constexpr std::size_t kBlock = 1 << 16;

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

// The code point of the UTF-8 sequence at text[k] (advancing k past it), or -1 when the bytes
// there are no well-formed sequence (a stray continuation, overlong, a surrogate, beyond
// U+10FFFF, cut short).
long nextCodePoint(std::string_view text, std::size_t& k) {
  const auto b = static_cast<unsigned char>(text[k]);
  int length;
  long cp, least;
  if (b < 0x80) {
    ++k;
    return b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    length = 2, cp = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, cp = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, cp = b & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (text.size() - k < static_cast<std::size_t>(length)) return -1;
  for (int i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[k + i]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  k += length;
  return cp;
}

char* hexEscape(char* at, long unit) {
  static const char kHex[] = "0123456789abcdef";
  const char escape[6] = {'\\',
                          'u',
                          kHex[(unit >> 12) & 0xF],
                          kHex[(unit >> 8) & 0xF],
                          kHex[(unit >> 4) & 0xF],
                          kHex[unit & 0xF]};
  std::memcpy(at, escape, 6);
  return at + 6;
}

// The page's data as JSON text, laid out as nlohmann-json's dump() lays out the same document
// (no spaces) and escaped as scriptJson escapes it, written straight into a buffer that goes to
// the file in blocks.
class DataWriter {
 public:
  explicit DataWriter(FILE* out) : out_(out), encoding_(pageTextEncoding()) {
    buffer_.reserve(kBlock + 4096);
  }
  ~DataWriter() { flush(); }
  DataWriter(const DataWriter&) = delete;
  DataWriter& operator=(const DataWriter&) = delete;

  DataWriter& raw(const char* s) {
    buffer_ += s;
    return *this;
  }
  DataWriter& raw(char c) {
    buffer_ += c;
    return *this;
  }
  // A member's key (plain ASCII) and its colon, after a comma unless it is the first.
  DataWriter& key(const char* k, bool first = false) {
    if (!first) buffer_ += ',';
    buffer_ += '"';
    buffer_ += k;
    buffer_ += "\":";
    return *this;
  }
  DataWriter& integer(long long v) {
    char b[24];
    buffer_.append(b, std::to_chars(b, b + sizeof b, v).ptr);
    return *this;
  }
  DataWriter& boolean(bool v) { return raw(v ? "true" : "false"); }
  DataWriter& null() { return raw("null"); }
  // Page bytes, decoded in the page text encoding.
  DataWriter& text(const std::string& bytes) {
    bool ascii = true;  // the same bytes in every encoding
    for (const char c : bytes) ascii &= static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      appendScriptJsonString(buffer_, bytes);
      return *this;
    }
    decoded_.clear();
    appendText(decoded_, bytes, encoding_);
    appendScriptJsonString(buffer_, decoded_);
    return *this;
  }
  // After each item: hands the buffer to the file once it holds a block.
  void spill() {
    if (buffer_.size() >= kBlock) flush();
  }
  void flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }

 private:
  FILE* out_;
  TextEncoding encoding_;
  std::string buffer_;
  std::string decoded_;
};

void properties(DataWriter& w, const std::vector<ItemProperty>& list) {
  w.raw('[');
  for (std::size_t k = 0; k < list.size(); ++k) {
    const ItemProperty& p = list[k];
    if (k) w.raw(',');
    w.raw('[').text(p.name).raw(',').text(p.value).raw(',').integer(p.visibility).raw(',');
    w.integer(p.offset).raw(']');
  }
  w.raw(']');
}

void instanceData(DataWriter& w, const SceneInstance& si) {
  const ItemInstance& i = *si.item;
  w.raw('{').key("name", true).text(i.name);
  w.key("component").text(i.component);
  w.key("refdes").text(si.refdes);
  w.key("value").text(si.value);
  w.key("x").integer(i.x);
  w.key("y").integer(i.y);
  w.key("version").integer(i.version);
  w.key("border").boolean(i.pageBorder);
  w.key("offset").integer(i.ref.offset);
  w.key("properties");
  properties(w, i.properties);
  w.key("pins").raw('[');
  for (std::size_t k = 0; k < i.pins.size(); ++k) {
    const PlacedPin& p = i.pins[k].place;
    if (k) w.raw(',');
    w.raw('[').text(p.key).raw(',').integer(p.x).raw(',').integer(p.y).raw(']');
  }
  w.raw(']').key("pinProperties").raw('[');
  for (std::size_t k = 0; k < i.pinProperties.size(); ++k) {
    const ItemProperty& p = i.pinProperties[k];
    if (k) w.raw(',');
    w.raw('[').text(p.pin).raw(',').text(p.name).raw(',').text(p.value).raw(',');
    w.integer(p.visibility).raw(',').integer(p.offset).raw(']');
  }
  w.raw("]}");
}

void wireData(DataWriter& w, const Scene& scene, const SceneWire& sw) {
  const WireFields& f = sw.item->fields;
  w.raw('{').key("x1", true).integer(f.x1);
  w.key("y1").integer(f.y1);
  w.key("x2").integer(f.x2);
  w.key("y2").integer(f.y2);
  w.key("pattern").integer(f.pattern);
  w.key("net");
  if (sw.net >= 0 && !scene.nets[sw.net].name.empty())
    w.text(scene.nets[sw.net].name);
  else
    w.null();
  w.key("netIndex");
  if (sw.net >= 0)
    w.integer(sw.net);
  else
    w.null();
  w.key("offset").integer(sw.item->ref.offset);
  w.key("properties");
  properties(w, sw.item->properties);
  w.raw('}');
}

void noteData(DataWriter& w, const ItemNote& n) {
  const NoteFields& t = n.fields;
  w.raw('{').key("text", true).text(t.text);
  w.key("x").integer(t.x);
  w.key("y").integer(t.y);
  w.key("size").integer(t.size);
  w.key("angle").integer(t.angle);
  w.key("justification").integer(t.justification);
  w.key("color").integer(t.color);
  w.key("offset").integer(n.ref.offset);
  w.raw('}');
}

void dotData(DataWriter& w, const ItemDot& d) {
  w.raw('{').key("name", true).text(d.fields.name);
  w.key("x").integer(d.fields.x);
  w.key("y").integer(d.fields.y);
  w.key("offset").integer(d.ref.offset);
  w.raw('}');
}

void arcData(DataWriter& w, const ItemArc& a) {
  w.raw('{').key("x", true).integer(a.fields.x);
  w.key("y").integer(a.fields.y);
  w.key("radius").integer(a.fields.radius);
  w.key("start").integer(a.fields.start);
  w.key("stop").integer(a.fields.stop);
  w.key("color").integer(a.fields.color);
  w.key("offset").integer(a.ref.offset);
  w.raw('}');
}

// The page's data, written list by list and item by item into a buffer of a block or so:
// {page, directory, grid, pinRule, instances, wires, nets, notes, dots, arcs, warnings}.
void writeData(FILE* out, const Scene& scene, const HtmlPageInfo& info) {
  const PageItems& items = *scene.items;
  Json head = Json::object();
  head["page"] = decodeName(info.page);
  head["directory"] = decodeName(info.directory);
  head["grid"] = scene.grid;
  head["pinRule"] = decodePageText(items.pinRule.reason);
  std::string start = scriptJson(head);
  start.pop_back();  // its closing brace: the lists follow
  DataWriter w(out);
  w.raw(start.c_str());
  auto list = [&w](const char* key, std::size_t n, const auto& item) {
    w.key(key).raw('[');
    for (std::size_t k = 0; k < n; ++k) {
      if (k) w.raw(',');
      item(k);
      w.spill();
    }
    w.raw(']');
  };
  list("instances", scene.instances.size(),
       [&](std::size_t k) { instanceData(w, scene.instances[k]); });
  list("wires", scene.wires.size(), [&](std::size_t k) { wireData(w, scene, scene.wires[k]); });
  list("nets", scene.nets.size(), [&](std::size_t k) {
    const SceneNet& n = scene.nets[k];
    w.raw('{').key("name", true);
    if (n.name.empty())
      w.null();
    else
      w.text(n.name);
    w.key("wires").raw('[');
    for (std::size_t j = 0; j < n.wires.size(); ++j) {
      if (j) w.raw(',');
      w.integer(n.wires[j]);
    }
    w.raw("]}");
  });
  list("notes", items.notes.size(), [&](std::size_t k) { noteData(w, items.notes[k]); });
  list("dots", items.dots.size(), [&](std::size_t k) { dotData(w, items.dots[k]); });
  list("arcs", scene.arcs.size(), [&](std::size_t k) { arcData(w, *scene.arcs[k]); });
  list("warnings", scene.warnings.size(), [&](std::size_t k) { w.text(scene.warnings[k]); });
  w.raw('}');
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

void appendScriptJsonString(std::string& out, std::string_view utf8) {
  std::size_t plain = 0;
  for (; plain < utf8.size(); ++plain) {
    const auto b = static_cast<unsigned char>(utf8[plain]);
    if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&') break;
  }
  if (plain == utf8.size()) {  // the common case: printable ASCII without markup characters
    out += '"';
    out.append(utf8.data(), utf8.size());
    out += '"';
    return;
  }
  const std::size_t mark = out.size();
  out.resize(mark + 12 * utf8.size() + 2);  // at most two \u escapes per code point
  char* const first = &out[mark];
  char* at = first;
  *at++ = '"';
  for (std::size_t k = 0; k < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[k]);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&') {
      *at++ = static_cast<char>(b);
      ++k;
      continue;
    }
    const long cp = nextCodePoint(utf8, k);
    if (cp < 0) {  // not UTF-8: as the JSON library replaces what it cannot read
      out.resize(mark);
      out += scriptJson(Json(std::string(utf8)));
      return;
    }
    char short_ = 0;
    switch (cp) {
      case '"':
        short_ = '"';
        break;
      case '\\':
        short_ = '\\';
        break;
      case '\b':
        short_ = 'b';
        break;
      case '\f':
        short_ = 'f';
        break;
      case '\n':
        short_ = 'n';
        break;
      case '\r':
        short_ = 'r';
        break;
      case '\t':
        short_ = 't';
        break;
      default:
        break;
    }
    if (short_) {
      *at++ = '\\';
      *at++ = short_;
    } else if (cp <= 0xFFFF) {
      at = hexEscape(at, cp);
    } else {
      at = hexEscape(at, 0xD7C0 + (cp >> 10));
      at = hexEscape(at, 0xDC00 + (cp & 0x3FF));
    }
  }
  *at++ = '"';
  out.resize(mark + static_cast<std::size_t>(at - first));
}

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
