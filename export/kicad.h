// kicad.h - writes a page as a KiCad 6 schematic (.kicad_sch, file format version 20211123).
//
// What goes where (README, "kicad"):
//   coordinates   page units scaled so that the page's grid (the largest unit that divides every
//                 connection point: wire ends, pins, dots) is KiCad's 1.27 mm grid, or by a
//                 given scale; y flipped; the drawing centred on the paper by whole grid steps,
//                 so every connection point lands exactly on the grid
//   paper         from the page border's component name (A4, A3 ... A0, A to E sizes), else the
//                 smallest ISO A size the drawing fits; title block from its properties
//   lib_symbols   one generated symbol per distinct component name, pin layout and pin
//                 attributes: a body rectangle, a pin at each pin position with the number,
//                 name and electrical type of its pin properties where present; supply parts
//                 (body property SIG_NAME) become power symbols of that net; each arc a
//                 graphic-only symbol (KiCad 6 schematics hold no free arcs)
//   symbols       one per instance: Reference (REFDES, else the instance name), Value (VALUE,
//                 else the component name), Footprint (FOOTPRINT) and every other body property
//                 as a field, shown as its visibility says
//   wires         split where they are joined between their ends, so KiCad joins them the same
//                 way; junctions at dots, T-joints and three-way meetings; a label with the
//                 signal name on every named wire
//   texts         the notes at their size, angle (to the nearest right angle) and justification
// Every object's UUID is derived from the page's names and its record's offset: the same page
// gives the same file byte for byte.
#ifndef ZPB_EXPORT_KICAD_H
#define ZPB_EXPORT_KICAD_H

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/nets.h"
#include "analysis/pageitems.h"
#include "analysis/report.h"

namespace zpb {

// The page and folder names the translator derives from a path (bytes): the file name without
// its last ".zpb", and the name of the folder that holds it (after making the path absolute).
struct PageNames {
  std::string page;
  std::string dir;
};
PageNames pageNamesOf(const std::string& path);

struct KicadOptions {
  // Millimetres per page unit; 0: detected from the page's grid.
  double scale = 0;
};

struct KicadResult {
  std::string text;   // the whole .kicad_sch file
  double scale = 0;   // millimetres per page unit used
  int grid = 0;       // the page grid detected (page units); 0 when a scale was given
  std::string paper;  // KiCad's paper name
  // What the schematic does not hold, or holds only in part, as entries for the page's report
  // (analysis/report.h): code "kicad-not-carried", the record's offset (-1 for page-wide
  // findings), the message in page bytes. What the translation report already lists (dots'
  // records, components without PATH, properties without owner, arcs not drawn) is not repeated.
  std::vector<Warning> losses;
  // Where a page coordinate lands in the file, in 0.1 micrometre (the file's four decimals).
  int64_t offsetX = 0, offsetY = 0;
  int64_t length(int64_t v) const;  // a page length
  int64_t x(int64_t v) const { return offsetX + length(v); }
  int64_t y(int64_t v) const { return offsetY - length(v); }  // KiCad's y runs down
};

// The schematic of one page. items, input and nets must come from view (items = buildItems(view),
// input = netInputOf(items), nets = computeNets(input)); page texts are decoded in
// pageTextEncoding() (export/textcodec.h).
KicadResult writeKicadSchematic(const PageNames& names, const PageView& view,
                                const PageItems& items, const NetInput& input,
                                const NetResult& nets, const KicadOptions& options);

// The grid of a page: the greatest common divisor of the coordinates of its connection points
// (1 when they are all zero or there are none).
int detectGrid(const NetInput& input);

}  // namespace zpb

#endif  // ZPB_EXPORT_KICAD_H
