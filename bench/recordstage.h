// recordstage.h - the read pass's record contract alone, over a page loaded beforehand.
//
// What a read pass must do for its hooks whatever its own steps: build one record object per
// record of the page's first set, hand each to its hook through a virtual call, let the wire,
// arc, note and dot records go when their hook returns and keep the component and property
// records until the end (a host may hold a pointer to one until the parser is destroyed), then
// destroy them. The load, the property kinds, the component lookups by position and the
// steps' order are left out.
#ifndef ZPB_BENCH_RECORDSTAGE_H
#define ZPB_BENCH_RECORDSTAGE_H

#include <cstddef>
#include <memory>
#include <string>

class LAZolvaneSchReader;

namespace zpbbench {

// A page loaded once, outside any timing; the atom table must keep its texts while it lives.
class LoadedPage {
 public:
  explicit LoadedPage(const std::string& path);  // throws std::runtime_error on a failed load
  ~LoadedPage();
  LoadedPage(const LoadedPage&) = delete;
  LoadedPage& operator=(const LoadedPage&) = delete;
  const LAZolvaneSchReader& reader() const { return *reader_; }

 private:
  std::unique_ptr<LAZolvaneSchReader> reader_;
};

// The record contract once over the loaded page. Returns how many records were handed out.
size_t recordContractStage(const LoadedPage& page);

// The read pass's contract floor: what a host of the parser observes, done the plainest way on
// top of the same load, without the parser's classes. The page loaded into a fresh zone; every
// record of the first set handed to a virtual hook in the parser's order (wires; the component
// at each PATH property's position, with the property's value; the page border; arcs, notes,
// dots; every property not named PATH), each with its fields and its texts (the interned texts
// themselves); the components and properties kept, where a pointer to one stays valid, until
// the end; then everything freed whole. The records are plain structs with the same fields,
// kept in a bump arena, and the components found by position in one open-addressing table.
// Returns how many hooks were called. Throws std::runtime_error on a failed load.
size_t readFloorStage(const std::string& path);

}  // namespace zpbbench

#endif  // ZPB_BENCH_RECORDSTAGE_H
