// crafted.h - pages crafted against the hashes the tables used to have, and their benign twins.
//
// Each kind comes as a pair of pages with the same records and sizes, differing only in the keys:
//   positions  components with a PATH and a VALUE property each, at positions that all fell into
//              one bucket of the parser's old position index (identity hash);
//   names      components named by 240-byte PATH values that all shared one value of the
//              unseeded std::hash the data model's name indexes used, each with a VALUE property
//              (found again by name);
//   wirekeys   wires with a SIG_NAME property each, whose keys "x1.y1.x2.y2" all fell into one
//              bucket of LBHashTableStr's old map.
// The benign twin puts the same number of keys where chance puts them. A crafted page may take
// at most twice its twin's time (scripts/bench.sh).
#ifndef ZPB_BENCH_CRAFTED_H
#define ZPB_BENCH_CRAFTED_H

#include <string>
#include <vector>

#include "bench/pagegen.h"

namespace zpbbench {

struct CraftedKind {
  const char* name;
  int count;  // components (positions, names) or wires (wirekeys)
};

// positions 30,000, names 32,768, wirekeys 16,000: the sizes the old tables were measured at.
const std::vector<CraftedKind>& craftedKinds();

// Builds the page (little-endian). Throws std::invalid_argument for an unknown kind and
// std::runtime_error when this standard library cannot be crafted against.
zpbtest::PageWriter makeCraftedPage(const std::string& kind, int count, bool crafted);

// Makes sure the page exists in dir (written when missing) and returns what it holds.
PageInfo ensureCraftedPage(const std::string& dir, const std::string& kind, int count,
                           bool crafted);

}  // namespace zpbbench

#endif  // ZPB_BENCH_CRAFTED_H
