// heapsetup.h - how the tool's process takes its memory for a large page.
#ifndef ZPB_CLI_HEAPSETUP_H
#define ZPB_CLI_HEAPSETUP_H

#include <string>

namespace zpb {

// Before a command that reads the page file at path, once, while the process has one thread:
// for a page of at least 1 MiB, the allocator's heap grows at once by about what a command
// holds for a page of its size (six times the file, in steps of 2 MiB, at most 1 GiB), and asks
// the system for huge pages over it. A fresh 4 KiB page costs a fault when first touched: a page
// of 10,000 components took 6,200 of them for `zpb json`, a seventh of its time; in 2 MiB pages
// it takes a few hundred. What is never touched costs address space only. Later growth comes in
// steps of the same size. Returns true when the heap was grown and advised; does nothing (false)
// for a smaller page, standard input, a path that is not a regular file, or where the allocator
// or the system has no such means (other C libraries, Windows, the memory checkers' allocators).
bool prepareHeapFor(const std::string& path);

}  // namespace zpb

#endif  // ZPB_CLI_HEAPSETUP_H
