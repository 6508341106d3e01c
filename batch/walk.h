// walk.h - the pages a command is given: files as they stand, folders searched at any depth.
#ifndef ZPB_BATCH_WALK_H
#define ZPB_BATCH_WALK_H

#include <cstddef>
#include <string>
#include <vector>

namespace zpb {

// One page found, and where its outputs go relative to an output folder.
struct FoundPage {
  std::string path;  // the page's path: the argument, or the folder joined with the rest
  // Where the page's path below its folder starts in path (for a file argument: its file name):
  // kept as a place, not a copy, so that a walk of many pages stays small.
  std::size_t relativeAt = 0;
  std::string relative() const { return path.substr(relativeAt); }
};

// What a walk gave.
struct PageWalk {
  std::vector<FoundPage> pages;
  std::vector<std::string> errors;  // "zpb: cannot read folder F: REASON", one per folder
};

// True for a name ending in ".zpb", in any case.
bool isPageName(const std::string& name);

// Every path in order: a folder gives the files below it (at any depth, symbolic links to files
// followed, links to folders not) whose names end in .zpb in any case, in name order; anything
// else is taken as a page as it stands (the reader then says what is wrong with it). Every folder
// that cannot be read, the given one or one inside it, is listed in errors (its name with control
// bytes escaped) and counts as one failure for the caller; the walk goes on past it.
PageWalk walkPages(const std::vector<std::string>& paths);

}  // namespace zpb

#endif  // ZPB_BATCH_WALK_H
