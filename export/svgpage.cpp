// svgpage.cpp - layout, scaling and drawing of a page as SVG.
#include "export/svgpage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "export/textcodec.h"

namespace zpb {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The picture's longest side on screen, in pixels.
constexpr double kPictureSize = 1200.0;
// Instance labels and marker sizes follow the page's extent, so that a page of any scale reads.
constexpr double kLabelShare = 1.0 / 90.0;
constexpr double kMarginShare = 0.05;
// The smallest extent scaled to, so that a page of one point still gets a readable picture.
constexpr double kMinExtent = 100.0;
// The line pattern drawn thicker.
constexpr int kHeavyWire = 1;

// The smallest box holding every point drawn, in SVG coordinates (y negated).
struct Box {
  bool empty = true;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;

  void add(double x, double y) {
    if (empty) {
      minX = maxX = x;
      minY = maxY = y;
      empty = false;
      return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
};

// Numbers as short as they can be: integers without a fraction, others with two decimals.
std::string num(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return std::strcmp(buffer, "-0") == 0 ? "0" : buffer;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

// Degrees brought into [0, 360).
double normalAngle(double degrees) {
  double a = std::fmod(degrees, 360.0);
  return a < 0 ? a + 360.0 : a;
}

Box pageBox(const LDPage& page) {
  Box box;
  for (const LDWire* w : page.wires()) {
    box.add(w->getX1(), -w->getY1());
    box.add(w->getX2(), -w->getY2());
  }
  for (const LDArc* a : page.arcs()) {
    box.add(a->getX() - a->getRadiusX(), -a->getY() - a->getRadiusX());
    box.add(a->getX() + a->getRadiusX(), -a->getY() + a->getRadiusX());
  }
  for (const LDCommentText* t : page.texts()) {
    box.add(t->getX(), -t->getY());
    box.add(t->getLeft(), -t->getTop());
    box.add(t->getRight(), -t->getBottom());
  }
  for (const LDInstance* i : page.instances()) box.add(i->getX(), -i->getY());
  return box;
}

// The size of the instance labels and the radius of an instance's marker.
double labelSize(const Box& box) {
  return std::max({box.maxX - box.minX, box.maxY - box.minY, kMinExtent}) * kLabelShare;
}
double markerRadius(const LDInstance& instance, double label) {
  return label * (instance.isPageBorder() ? 0.8 : 0.4);
}

// Widens the box by the labels, which sit up and right of their markers; a sans-serif
// character is taken as at most 0.6 of the font size wide.
void addLabels(Box& box, const LDPage& page, double label) {
  for (const LDInstance* i : page.instances()) {
    const double r = markerRadius(*i, label);
    const double characters = i->getName().getLength() + 1 + i->getCompName().getLength();
    box.add(i->getX() + 1.5 * r + characters * 0.6 * label, -i->getY() - 1.5 * r - label);
  }
}

void writeArc(FILE* out, const LDArc& arc) {
  const double r = arc.getRadiusX();
  const double cx = arc.getX();
  const double cy = -arc.getY();
  const double start = normalAngle(arc.getStart());
  double span = normalAngle(arc.getStop() - arc.getStart());
  if (span == 0.0) {  // stop on start: the whole circle
    std::fprintf(out, "<circle class=\"arc\" cx=\"%s\" cy=\"%s\" r=\"%s\"/>\n", num(cx).c_str(),
                 num(cy).c_str(), num(r).c_str());
    return;
  }
  const double a0 = start * kPi / 180.0;
  const double a1 = (start + span) * kPi / 180.0;
  // Counter-clockwise on the page is counter-clockwise on screen: SVG's sweep flag 0.
  std::fprintf(out, "<path class=\"arc\" d=\"M %s %s A %s %s 0 %d 0 %s %s\"/>\n",
               num(cx + r * std::cos(a0)).c_str(), num(cy - r * std::sin(a0)).c_str(),
               num(r).c_str(), num(r).c_str(), span > 180.0 ? 1 : 0,
               num(cx + r * std::cos(a1)).c_str(), num(cy - r * std::sin(a1)).c_str());
}

const char* anchor(int justification) {
  switch (justification) {
    case 1:  // CENTERJUST
      return "middle";
    case 2:  // RIGHTJUST
      return "end";
    default:  // LEFTJUST and the codes without a name
      return "start";
  }
}

}  // namespace

std::string xmlText(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
      case '\n':
      case '\r':
        out.push_back(c);
        break;
      default:
        if (b < 0x20)
          out += "\xEF\xBF\xBD";  // U+FFFD: XML 1.0 has no place for the other controls
        else
          out.push_back(c);
    }
  }
  return out;
}

void writeSvg(FILE* out, const LDPage& page, const std::string& title) {
  Box box = pageBox(page);
  if (box.empty) box.add(0, 0);
  const double label = labelSize(box);
  addLabels(box, page, label);
  const double margin =
      std::max({box.maxX - box.minX, box.maxY - box.minY, kMinExtent}) * kMarginShare;
  const double x0 = box.minX - margin;
  const double y0 = box.minY - margin;
  const double width = box.maxX - box.minX + 2 * margin;
  const double height = box.maxY - box.minY + 2 * margin;
  const double scale = kPictureSize / std::max(width, height);

  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"%s %s %s %s\" "
               "width=\"%s\" height=\"%s\">\n",
               num(x0).c_str(), num(y0).c_str(), num(width).c_str(), num(height).c_str(),
               num(std::round(width * scale)).c_str(), num(std::round(height * scale)).c_str());
  std::fprintf(out, "<title>%s</title>\n", xmlText(decodeName(title)).c_str());
  std::fputs(
      "<style>\n"
      ".wire{stroke:#1c5fb4;stroke-width:1.5px;stroke-linecap:round;"
      "vector-effect:non-scaling-stroke}\n"
      ".wire.heavy{stroke-width:3.5px}\n"
      ".arc{fill:none;stroke:#26804a;stroke-width:1.5px;vector-effect:non-scaling-stroke}\n"
      ".note{fill:#333;font-family:monospace;white-space:pre}\n"
      ".instance circle{fill:#d35f00}\n"
      ".instance text{fill:#8a3c00;font-family:sans-serif}\n"
      ".page-border circle{fill:none;stroke:#c01c28;stroke-width:3px;"
      "vector-effect:non-scaling-stroke}\n"
      ".page-border text{fill:#c01c28;font-weight:bold}\n"
      "</style>\n",
      out);
  std::fprintf(out, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"#fff\"/>\n",
               num(x0).c_str(), num(y0).c_str(), num(width).c_str(), num(height).c_str());

  for (const LDWire* w : page.wires())
    std::fprintf(out, "<line class=\"wire%s\" x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\"/>\n",
                 w->getPattern() == kHeavyWire ? " heavy" : "", w->getX1(), -w->getY1(), w->getX2(),
                 -w->getY2());
  for (const LDArc* a : page.arcs()) writeArc(out, *a);
  for (const LDCommentText* t : page.texts()) {
    const double size = t->getSize() > 0 ? t->getSize() : label;
    std::string rotation;
    if (normalAngle(t->getAngle()) != 0.0)
      rotation = " transform=\"rotate(" + num(-t->getAngle()) + " " + std::to_string(t->getX()) +
                 " " + std::to_string(-t->getY()) + ")\"";
    std::fprintf(out,
                 "<text class=\"note\" x=\"%d\" y=\"%d\" font-size=\"%s\" text-anchor=\"%s\" "
                 "dominant-baseline=\"central\"%s>%s</text>\n",
                 t->getX(), -t->getY(), num(size).c_str(), anchor(t->getJustification()),
                 rotation.c_str(), xmlText(decodePageText(t->getText().str())).c_str());
  }
  for (const LDInstance* i : page.instances()) {
    const double r = markerRadius(*i, label);
    std::fprintf(out,
                 "<g class=\"instance%s\"><circle cx=\"%d\" cy=\"%d\" r=\"%s\"/>"
                 "<text x=\"%s\" y=\"%s\" font-size=\"%s\">%s %s</text></g>\n",
                 i->isPageBorder() ? " page-border" : "", i->getX(), -i->getY(), num(r).c_str(),
                 num(i->getX() + 1.5 * r).c_str(), num(-i->getY() - 1.5 * r).c_str(),
                 num(label).c_str(), xmlText(decodePageText(i->getName().str())).c_str(),
                 xmlText(decodePageText(i->getCompName().str())).c_str());
  }
  std::fputs("</svg>\n", out);
}

}  // namespace zpb
