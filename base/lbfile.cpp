// lbfile.cpp - LBFile path helpers.
#include "base/lbfile.h"

#include <string>

#include "base/lbstring.h"

// Swaps separators one for one in a std::string copy, then assigns that back through the pointer.
void LBFile::normalizePathToUnix(LBString* path) {
  if (path == nullptr) return;
  std::string text = path->str();
  for (char& c : text)
    if (c == '\\') c = '/';
  *path = text.c_str();
}
