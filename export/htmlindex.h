// htmlindex.h - the index page of a folder of page viewers.
#ifndef ZPB_EXPORT_HTMLINDEX_H
#define ZPB_EXPORT_HTMLINDEX_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace zpb {

// One page of the folder, as the index lists it.
struct IndexEntry {
  std::string source;   // the page's path below the folder (bytes of the file system)
  std::string link;     // its viewer, relative to the index; empty when none was written
  bool ok = false;      // loaded, translated and written
  std::string failure;  // the one line that says why not (page or tool message)
  std::size_t instances = 0, wires = 0, nets = 0, notes = 0, dots = 0;
  std::vector<std::string> warnings;  // page bytes
};

// Writes index.html's document to out: a title, the totals, and a table with a row per entry
// in the order given (link, counts, warnings; a failed page with its line). Texts are escaped.
void writeHtmlIndex(FILE* out, const std::string& title, const std::vector<IndexEntry>& entries);

}  // namespace zpb

#endif  // ZPB_EXPORT_HTMLINDEX_H
