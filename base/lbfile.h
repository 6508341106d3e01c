// lbfile.h - LBFile, path helpers of the base library.
#ifndef ZPB_BASE_LBFILE_H
#define ZPB_BASE_LBFILE_H

#include "module/zpb_export.h"

class LBString;

class ZPB_API LBFile {
 public:
  // Rewrites *path in place so that every '\\' becomes '/'; a null path is ignored.
  static void normalizePathToUnix(LBString* path);
};

#endif  // ZPB_BASE_LBFILE_H
