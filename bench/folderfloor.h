// folderfloor.h - the contract floor of `zpb convert --to json`'s speed-up on many threads: the
// same documents for a share of a folder's pages, made by jsonfloor (bench/jsonfloor.h) one page
// after the other in one process that shares nothing with the others, the text table emptied
// after every page. Run in N processes over the N shares of a folder at once, against one process
// over all of it, it gives the speed-up the machine itself allows for that work: nothing but the
// machine (cores, caches, memory, the file system) is shared.
#ifndef ZPB_BENCH_FOLDERFLOOR_H
#define ZPB_BENCH_FOLDERFLOOR_H

#include <cstddef>
#include <string>

namespace zpbbench {

// Writes OUT/NAME.json for every page DIR/NAME.zpb whose place in the sorted list of the
// folder's pages is part modulo parts (0 <= part < parts). Returns the number of pages done.
// Throws std::runtime_error when a page does not load or a document cannot be written.
std::size_t folderFloor(const std::string& dir, const std::string& out, std::size_t part,
                        std::size_t parts);

}  // namespace zpbbench

#endif  // ZPB_BENCH_FOLDERFLOOR_H
