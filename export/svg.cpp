// svg.cpp - drawing a laid-out page as SVG: palette, styles, one element per record.
#include "export/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "export/textcodec.h"

namespace zpb {

namespace {

// Draws a laid-out page as one SVG document, streamed to a FILE through a block buffer. The styles
// and a white background come first, then the border, wires, arcs, other instances, dots,
// junctions, wire labels and notes, so that later elements paint over earlier ones. Page y grows
// upward and SVG y downward, so y coordinates are negated as they are written. Elements drawn from
// records carry the record's kind and offset and an index as data attributes, which tie them back
// to the scene. The scene is only read, and the items it points to must stay alive during the
// call.
constexpr double kPi = 3.14159265358979323846;
// Margin around the picture, in grids.
constexpr double kMargin = 2.0;
// The line pattern drawn thicker; the one drawn in the wire colour; the solid one.
constexpr int kHeavyWire = 1, kWireColor = -2, kSolidWire = -1;
// Dot radius, in grids.
constexpr double kDotRadius = 0.12;
// The advance of a monospaced character, in font sizes.
constexpr double kMonoWidth = 0.6;
// Output goes out in blocks of this size.
constexpr std::size_t kBlock = 1 << 16;

const char* const kPalette[16] = {nullptr,   "#c01c28", "#26804a", "#1c5fb4", "#0f8b8d", "#a3319e",
                                  "#9c6d00", "#5e5c64", "#3d3846", "#e66100", "#2ec27e", "#3584e4",
                                  "#33b2a4", "#c061cb", "#c88800", "#241f31"};

// Text copied into a buffer of a block that goes to the stream whenever it is full.
class Sink {
 public:
  // compact: no line ends between elements (each would be a text node in a browser's page).
  Sink(FILE* out, bool compact) : eol(compact ? "" : "\n"), out_(out), buffer_(kBlock) {}
  // Sends out the last, partly filled block, so the stream must still be open when the sink goes
  // out of scope.
  ~Sink() { flush(); }
  // A copy would hold the same pending bytes and write them a second time when destroyed.
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  Sink& operator<<(const char* s) { return put(s, std::strlen(s)); }
  Sink& operator<<(const std::string& s) { return put(s.data(), s.size()); }
  Sink& operator<<(double v) {
    // The bound keeps the cast within long long and also turns away infinity, which equals its own
    // floor; NaN fails the first test.
    if (v == std::floor(v) && std::fabs(v) < 1e15) return *this << static_cast<long long>(v);
    // Others rounded to two decimals as printf's "%.2f" rounds them, without trailing zeros.
    char b[352];  // "%.2f" of the largest double
    char* end;
    // to_chars uses a '.' whatever the locale, as SVG numbers need; snprintf is left with
    // infinities and NaN.
    if (std::isfinite(v)) {
      end = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 2).ptr;
    } else {
      std::snprintf(b, sizeof b, "%.2f", v);
      end = b + std::strlen(b);
    }
    while (end[-1] == '0') --end;
    // The point stops the loop that strips zeros, so 10.001, printed as "10.00", becomes "10." and
    // then "10", and 2.50 becomes 2.5.
    if (end[-1] == '.') --end;
    return put(b, static_cast<std::size_t>(end - b));
  }
  Sink& operator<<(int v) { return *this << static_cast<long long>(v); }
  // Integers as they are (never "-0": a double is converted first).
  Sink& operator<<(long long v) {
    // The longest long long takes 20 characters with its sign.
    char b[24];
    return put(b, static_cast<std::size_t>(std::to_chars(b, b + sizeof b, v).ptr - b));
  }
  // Page bytes, escaped.
  Sink& text(const std::string& bytes) {
    // clear keeps the capacity, so the many short texts of a page share one allocation.
    scratch_.clear();
    appendXmlText(scratch_, bytes);
    return put(scratch_.data(), scratch_.size());
  }
  // Empty in compact mode, never null: writeInstance also reads its first character to tell the
  // two modes apart.
  const char* const eol;

  // Hands the block to fwrite but does not call fflush, so the stream's own buffering stays with
  // the caller.
  void flush() {
    if (used_ > 0) std::fwrite(buffer_.data(), 1, used_, out_);
    used_ = 0;
  }

 private:
  Sink& put(const char* s, std::size_t n) {
    // What is pending goes out first, so the order is kept even when a piece larger than a whole
    // block bypasses the buffer. After the flush, a piece of up to a block fits.
    if (used_ + n > buffer_.size()) {
      flush();
      if (n > buffer_.size()) {
        std::fwrite(s, 1, n, out_);
        return *this;
      }
    }
    std::memcpy(buffer_.data() + used_, s, n);
    used_ += n;
    return *this;
  }

  FILE* out_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::string scratch_;
};

// Brings an angle into 0 up to but not including 360. fmod keeps the sign of its argument, hence
// the correction: -90 becomes 270, and 360 becomes 0.
double normalAngle(double degrees) {
  double a = std::fmod(degrees, 360.0);
  return a < 0 ? a + 360.0 : a;
}

void ref(Sink& s, const SceneRef& r) {
  s << " data-kind=\"" << r.kind << "\" data-offset=\"" << static_cast<long long>(r.offset) << "\"";
}

void ref(Sink& s, const RecordRef& r) { ref(s, SceneRef{kindName(r.kind), r.offset}); }

// index is the position of the owning instance or wire, not of the label, and belongs with owner;
// the kind and offset come from the label's own record.
void label(Sink& s, const SceneLabel& l, double size, const char* owner, int index) {
  s << "<text class=\"" << l.cls << "\" x=\"" << l.x << "\" y=\"" << -l.y << "\" font-size=\""
    << size << "\"";
  // "start" is SVG's default and is left out to save space; strcmp compares the characters, as
  // equal literals need not share an address.
  if (std::strcmp(l.anchor, "start") != 0) s << " text-anchor=\"" << l.anchor << "\"";
  ref(s, l.ref);
  s << " data-owner=\"" << owner << "\" data-i=\"" << index << "\" data-name=\"";
  s.text(l.name) << "\">";
  s.text(l.text) << "</text>" << s.eol;
}

// Strokes are in pixels and do not scale, so lines keep their width at any zoom, while texts and
// dots are sized in page units. In colour the body fill hides wires running under an instance; in
// black and white the fill is none and they show through.
void styles(Sink& s, const Scene& scene, bool bw) {
  const char* ink = bw ? "#000" : "#1a1a1a";
  const char* wire = bw ? "#000" : "#1c5fb4";
  const char* body = bw ? "#000" : "#8a3c00";
  const char* bodyFill = bw ? "none" : "#fff8e6";
  const char* net = bw ? "#000" : "#26804a";
  const char* prop = bw ? "#000" : "#6b3d00";
  const char* border = bw ? "#000" : "#c01c28";
  s << "<style>\n"
       "text{font-family:'DejaVu Sans',Arial,sans-serif;white-space:pre}\n"
       ".wire{stroke:"
    << wire
    << ";stroke-width:1.5px;stroke-linecap:round;"
       "vector-effect:non-scaling-stroke}\n"
       ".wire.heavy{stroke-width:3.5px}\n"
       ".wire.pattern-2{stroke-dasharray:"
    << scene.grid / 4 << " " << scene.grid / 8 << "}\n"
    << ".wire.pattern-3{stroke-dasharray:" << scene.grid / 16 << " " << scene.grid / 8 << "}\n"
    << ".wire.pattern-other{stroke-dasharray:" << scene.grid / 2 << " " << scene.grid / 8 << " "
    << scene.grid / 16 << " " << scene.grid / 8 << "}\n"
    << ".body{fill:" << bodyFill << ";stroke:" << body
    << ";stroke-width:1.2px;vector-effect:non-scaling-stroke}\n"
       ".stub{stroke:"
    << body
    << ";stroke-width:1.2px;vector-effect:non-scaling-stroke}\n"
       ".dot,.junction{fill:"
    << wire
    << "}\n"
       ".net-name{fill:"
    << net
    << "}\n"
       ".property{fill:"
    << prop
    << "}\n"
       ".arc{fill:none;stroke:"
    << ink
    << ";stroke-width:1.2px;vector-effect:non-scaling-stroke}\n"
       ".note{fill:"
    << ink
    << ";font-family:'DejaVu Sans Mono',monospace}\n"
       ".note-box{fill:none;stroke:none}\n"
       ".frame{fill:none;stroke:"
    << border
    << ";stroke-width:2px;vector-effect:non-scaling-stroke}\n"
       ".title{fill:"
    << border
    << ";font-weight:bold}\n"
       "</style>\n";
}

void writeArc(Sink& s, const ItemArc& arc, int index, bool bw) {
  const ArcFields& a = arc.fields;
  const double r = a.radius;
  const double cx = a.x, cy = -a.y;
  const double start = normalAngle(a.start);
  // The span runs counter-clockwise from start to stop, across 0 if need be: start 350 and stop 10
  // give -340, which becomes 20.
  const double span = normalAngle(a.stop - a.start);
  const char* colour = colourOf(a.color, bw);
  // An SVG arc whose two ends coincide is not drawn, so a full turn needs a circle element.
  if (span == 0.0) {  // stop on start: the whole circle
    s << "<circle class=\"arc\" cx=\"" << cx << "\" cy=\"" << cy << "\" r=\"" << r << "\"";
  } else {
    // a1 may exceed a full turn, which sine and cosine accept. With start 0 and stop 270 the path
    // ends at (cx, cy + r), and the large-arc flag is 1 because the span is over 180.
    const double a0 = start * kPi / 180.0, a1 = (start + span) * kPi / 180.0;
    // Counter-clockwise on the page is counter-clockwise on screen: SVG's sweep flag 0.
    s << "<path class=\"arc\" d=\"M " << cx + r * std::cos(a0) << " " << cy - r * std::sin(a0)
      << " A " << r << " " << r << " 0 " << (span > 180.0 ? 1 : 0) << " 0 " << cx + r * std::cos(a1)
      << " " << cy - r * std::sin(a1) << "\"";
  }
  // This has to be an inline style: a plain stroke attribute would lose to the .arc rule in the
  // style sheet.
  if (colour) s << " style=\"stroke:" << colour << "\"";
  ref(s, arc.ref);
  s << " data-i=\"" << index << "\"/>" << s.eol;
}

const char* anchorOf(int justification) {
  switch (justification) {
    case 1:  // CENTERJUST
      return "middle";
    case 2:  // RIGHTJUST
      return "end";
    default:  // LEFTJUST and the codes without a name
      return "start";
  }
}

// A note at its position, size and angle; its box, drawn under the same rotation, spans the
// text: a line a size high centred on the position's y, characters of a monospaced font (0.6
// of the size wide, held to it by textLength whatever font the viewer has), 2 units all round.
void writeNote(Sink& s, const ItemNote& note, int index, double fallbackSize, bool bw) {
  const NoteFields& t = note.fields;
  // A note without a size of its own takes the fallback, which writeSvg sets to the scene's label
  // size.
  const double size = t.size > 0 ? t.size : fallbackSize;
  const double width = kMonoWidth * std::strlen(t.text) * size;
  const double x = t.x, y = -t.y;
  const int j = t.justification;
  // Ten characters at size 20 are 0.6 * 10 * 20 = 120 wide; with x = 100 the box text starts at 40
  // when centred, at -20 when right-justified and at 100 otherwise.
  const double left = j == 1 ? x - width / 2 : j == 2 ? x - width : x;
  const char* colour = colourOf(t.color, bw);
  s << "<g class=\"note-group\"";
  // SVG turns clockwise for positive angles, so the page angle is negated. The turn is about the
  // note's anchor and sits on the group, so box and text move together.
  if (normalAngle(t.angle) != 0.0)
    s << " transform=\"rotate(" << -static_cast<double>(t.angle) << " " << x << " " << y << ")\"";
  s << "><rect class=\"note-box\" x=\"" << left - 2 << "\" y=\"" << y - size / 2 - 2
    << "\" width=\"" << width + 4 << "\" height=\"" << size + 4 << "\"";
  ref(s, note.ref);
  s << " data-i=\"" << index << "\"/><text class=\"note\" x=\"" << x << "\" y=\"" << y
    << "\" font-size=\"" << size << "\" text-anchor=\"" << anchorOf(j)
    << "\" dominant-baseline=\"central\"";
  // An empty text has no width to be fitted to.
  if (width > 0) s << " textLength=\"" << width << "\" lengthAdjust=\"spacingAndGlyphs\"";
  if (colour) s << " style=\"fill:" << colour << "\"";
  ref(s, note.ref);
  s << " data-i=\"" << index << "\">";
  s.text(t.text) << "</text></g>" << s.eol;
}

void writeInstance(Sink& s, const Scene& scene, const SceneInstance& si, int index, bool bw) {
  const ItemInstance& i = *si.item;
  // The pageBorder flag only adds a class; the instance drawn as the frame is the one whose index
  // is scene.border.
  const bool border = scene.border == index;
  s << "<g class=\"instance" << (i.pageBorder ? " page-border" : "") << "\"";
  ref(s, i.ref);
  s << " data-i=\"" << index << "\" data-name=\"";
  s.text(i.name) << "\">";
  if (*s.eol) {  // a tooltip; the viewer has its panel instead
    s << "<title>";
    s.text(i.name) << " ";
    s.text(i.component) << "</title>";
  }
  const char* colour = colourOf(si.color, bw);
  // An SVG rect is placed by its upper left corner, hence -top: a body from bottom 10 to top 50
  // gets y = -50 and height 40.
  s << "<rect class=\"" << (border ? "frame" : "body") << "\" x=\"" << si.left << "\" y=\""
    << -si.top << "\" width=\"" << si.right - si.left << "\" height=\"" << si.top - si.bottom
    << "\"";
  // The frame keeps the colour from the style sheet whatever its component's colour code.
  if (colour && !border) s << " style=\"stroke:" << colour << "\"";
  s << "/>" << s.eol;
  for (std::size_t k = 0; k < si.stubs.size(); ++k) {
    // stubs runs parallel to the item's pins and is indexed without a check, so it must not be
    // longer than pins.
    const PlacedPin& p = i.pins[k].place;
    s << "<line class=\"stub\" x1=\"" << p.x << "\" y1=\"" << -p.y << "\" x2=\""
      << si.stubs[k].bodyX << "\" y2=\"" << -si.stubs[k].bodyY << "\" data-pin=\"";
    s.text(p.key) << "\"/>" << s.eol;
  }
  for (const SceneLabel& l : si.labels) label(s, l, scene.label, "instance", index);
  s << "</g>" << s.eol;
}

}  // namespace

const char* colourOf(int code, bool blackAndWhite) {
  if (blackAndWhite || code <= 0 || code > 99) return nullptr;
  // Codes wrap round the palette: 17 gives entry 1. Multiples of 16 land on the null entry, and
  // null tells callers to add no style, so the class's own colour shows.
  return kPalette[code % 16];
}

namespace {

// Escapes the markup characters and replaces the controls XML 1.0 cannot carry (all ASCII, so
// they never fall inside a multi-byte character); the runs between go through decode.
template <typename Decode>
void appendEscaped(std::string& out, const std::string& bytes, Decode decode) {
  // run marks the start of the bytes not yet copied. For "a<b", flush(1) decodes "a" and moves run
  // past the '<', the entity is appended, and the last flush decodes "b". Empty runs, as between
  // two adjacent markup characters, never reach decode.
  std::size_t run = 0;
  auto flush = [&](std::size_t at) {
    if (at > run) decode(out, std::string_view(bytes).substr(run, at - run));
    run = at + 1;
  };
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const auto b = static_cast<unsigned char>(bytes[k]);
    const char* replacement = nullptr;
    switch (b) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '"':
        replacement = "&quot;";
        break;
      case '\'':
        replacement = "&#39;";
        break;
      // XML 1.0 allows these three controls, so they stay in the run.
      case '\t':
      case '\n':
      case '\r':
        break;
      default:
        if (b < 0x20) replacement = "\xEF\xBF\xBD";  // U+FFFD
    }
    if (!replacement) continue;
    flush(k);
    out += replacement;
  }
  flush(bytes.size());
}

}  // namespace

void appendXmlText(std::string& out, const std::string& bytes) {
  // Most texts are printable ASCII without markup characters: the same in every encoding.
  bool plain = true;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += bytes;
    return;
  }
  // Fetched once, so that all runs of one text are decoded alike.
  const TextEncoding encoding = pageTextEncoding();
  appendEscaped(out, bytes, [encoding](std::string& to, std::string_view run) {
    appendText(to, run, encoding);
  });
}

std::string xmlText(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  appendXmlText(out, bytes);
  return out;
}

// Escapes like xmlText but decodes the runs with decodeName instead of the page text encoding;
// writeSvg uses it for the title.
std::string xmlName(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  appendEscaped(out, bytes, [](std::string& to, std::string_view run) { to += decodeName(run); });
  return out;
}

void writeSvg(FILE* out, const Scene& scene, const std::string& title, const SvgOptions& options) {
  Sink s(out, options.embedded);
  const bool bw = options.blackAndWhite;
  const double margin = kMargin * scene.grid;
  // The top edge is the largest page y, negated. With grid 10 and y from 0 to 100 the margin is
  // 20, so y0 is -120 and the height 140, which puts the lower edge at 20.
  const double x0 = scene.minX - margin, y0 = -scene.maxY - margin;
  const double width = scene.maxX - scene.minX + 2 * margin;
  const double height = scene.maxY - scene.minY + 2 * margin;
  // An XML declaration may stand only at the very start of a document, so embedded output leaves
  // it out.
  if (!options.embedded) s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s << "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"zpb-page\" viewBox=\"" << x0 << " " << y0
    << " " << width << " " << height << "\" width=\"100%\"";
  if (options.embedded) s << " height=\"100%\"";
  s << " preserveAspectRatio=\"xMidYMid meet\" data-grid=\"" << scene.grid << "\" data-label=\""
    << scene.label << "\">\n<title>";
  s << xmlName(title) << "</title>\n";
  styles(s, scene, bw);
  s << "<rect class=\"background\" x=\"" << x0 << "\" y=\"" << y0 << "\" width=\"" << width
    << "\" height=\"" << height << "\" fill=\"#fff\"/>\n";

  // Drawn first so that it lies under everything else; the instance loop further down skips this
  // index, so it appears once. A negative border means the page has none.
  if (scene.border >= 0) writeInstance(s, scene, scene.instances[scene.border], scene.border, bw);

  s << "<g class=\"layer-wires\">\n";
  for (std::size_t k = 0; k < scene.wires.size(); ++k) {
    const SceneWire& sw = scene.wires[k];
    const WireFields& w = sw.item->fields;
    const int pattern = w.pattern;
    s << "<line class=\"wire";
    // Pattern 1 is heavy, 2 and 3 have dashes of their own, and 0, -1 and -2 keep the plain wire
    // class; another value, say 7, becomes pattern-other.
    if (pattern == kHeavyWire)
      s << " heavy";
    else if (pattern == 2 || pattern == 3)
      s << " pattern-" << pattern;
    else if (pattern != kSolidWire && pattern != kWireColor && pattern != 0)
      s << " pattern-other";
    s << "\" x1=\"" << int{w.x1} << "\" y1=\"" << -w.y1 << "\" x2=\"" << int{w.x2} << "\" y2=\""
      << -w.y2 << "\"";
    ref(s, sw.item->ref);
    s << " data-i=\"" << static_cast<int>(k) << "\"";
    // A wire outside any net gets neither attribute, and one on an unnamed net gets only the id,
    // so data-net is never empty.
    if (sw.net >= 0) {
      s << " data-net-id=\"" << sw.net << "\"";
      if (!scene.nets[sw.net].name.empty()) {
        s << " data-net=\"";
        s.text(scene.nets[sw.net].name) << "\"";
      }
    }
    s << "/>" << s.eol;
  }
  s << "</g>\n<g class=\"layer-arcs\">\n";
  for (std::size_t k = 0; k < scene.arcs.size(); ++k)
    writeArc(s, *scene.arcs[k], static_cast<int>(k), bw);
  s << "</g>\n<g class=\"layer-instances\">\n";
  for (std::size_t k = 0; k < scene.instances.size(); ++k)
    if (static_cast<int>(k) != scene.border)
      writeInstance(s, scene, scene.instances[k], static_cast<int>(k), bw);
  s << "</g>\n<g class=\"layer-dots\">\n";
  const double r = kDotRadius * scene.grid;
  for (std::size_t k = 0; k < scene.items->dots.size(); ++k) {
    const ItemDot& d = scene.items->dots[k];
    s << "<circle class=\"dot\" cx=\"" << int{d.fields.x} << "\" cy=\"" << -d.fields.y << "\" r=\""
      << r << "\"";
    ref(s, d.ref);
    s << " data-i=\"" << static_cast<int>(k) << "\" data-name=\"";
    s.text(d.fields.name) << "\"/>" << s.eol;
  }
  // Junctions share the dots' radius and fill but have no record behind them, so they carry no
  // kind, offset or index.
  for (const Scene::Point& j : scene.junctions)
    s << "<circle class=\"junction\" cx=\"" << j.x << "\" cy=\"" << -j.y << "\" r=\"" << r << "\"/>"
      << s.eol;
  s << "</g>\n<g class=\"layer-labels\">\n";
  // Wire labels wait until bodies and dots are drawn, so that neither covers them; an instance's
  // labels are written inside its own group.
  for (std::size_t k = 0; k < scene.wires.size(); ++k)
    for (const SceneLabel& l : scene.wires[k].labels)
      label(s, l, scene.label, "wire", static_cast<int>(k));
  s << "</g>\n<g class=\"layer-notes\">\n";
  for (std::size_t k = 0; k < scene.items->notes.size(); ++k)
    writeNote(s, scene.items->notes[k], static_cast<int>(k), scene.label, bw);
  s << "</g>\n</svg>\n";
}

}  // namespace zpb
