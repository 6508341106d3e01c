// pagegen.h - synthetic pages for the benchmarks: realistic records at a chosen size.
//
// A benchmark page has `components` components laid out on a grid. Each component comes with
// a PATH property, four body properties, two pin properties and two wires, each wire with a
// SIG_NAME property; every kExtraEvery-th component also brings a note, an arc and a
// connection dot. Component 0 is the page border (a COMMENT_BODY = TRUE property). Names and
// values mix shared texts (property names, part names) with texts unique to one component
// (paths, reference designators, net names), as real pages do. At 100,000 components a page
// is about 50 MB.
//
// Pages are deterministic: the same size and byte order always give the same bytes, on every
// platform (the generator uses its own pseudo-random sequence).
#ifndef ZPB_BENCH_PAGEGEN_H
#define ZPB_BENCH_PAGEGEN_H

#include <cstddef>
#include <string>
#include <vector>

#include "support/pagewriter.h"

namespace zpbbench {

// Every kExtraEvery-th component brings a note, an arc and a dot.
constexpr int kExtraEvery = 4;

// The sizes the suite measures, in components.
const std::vector<int>& benchSizes();

// What a generated page holds.
struct PageInfo {
  std::string path;    // where the page file is
  int components = 0;  // components asked for
  bool bigEndian = false;
  size_t bytes = 0;    // size of the file
  size_t records = 0;  // records in the file (every kind)
};

// Builds the page of `components` components (at most 100,000: the grid must fit the signed
// 16-bit coordinates; more throws std::invalid_argument) in the given byte order.
zpbtest::PageWriter makeBenchPage(int components, zpbtest::Order order);

// The file name of that page: the generator's version, the size and the byte order, so a
// page made by an older generator is never taken for a current one.
std::string benchPageName(int components, zpbtest::Order order);

// Creates the folder and its parents where missing. Throws std::runtime_error on failure.
void makeFolders(const std::string& dir);

// Makes sure the page exists in `dir` (created when missing, with its parents) and returns
// what it holds. A page already there is kept when its size matches the note that its making
// left beside it (PAGE.info: bytes and records). Throws std::runtime_error when the folder or
// the file cannot be written.
PageInfo ensureBenchPage(const std::string& dir, int components, zpbtest::Order order);

}  // namespace zpbbench

#endif  // ZPB_BENCH_PAGEGEN_H
