// lazolvanesch.h - LAZolvaneSch: the library's application class, exported and empty.
//
// A library loaded by a host of the Windows class framework carries one application class. This
// one holds nothing and does nothing: the library never creates it, and nothing of the system
// depends on it. A host may create, copy and destroy one; none of these can fail.
#ifndef ZPB_MODULE_LAZOLVANESCH_H
#define ZPB_MODULE_LAZOLVANESCH_H

#include "module/zpb_export.h"

class ZPB_API LAZolvaneSch {
 public:
  LAZolvaneSch();
  LAZolvaneSch(const LAZolvaneSch& other);
  LAZolvaneSch& operator=(const LAZolvaneSch& other);
  virtual ~LAZolvaneSch();
};

#endif  // ZPB_MODULE_LAZOLVANESCH_H
