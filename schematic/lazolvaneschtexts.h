// lazolvaneschtexts.h - LAZolvaneSchTextHold: keeps the page texts interned while it lives.
//
// Page texts are interned once per process (reader/atom.h) and kept by epoch. A reader holds
// the epoch of its construction until it is destroyed; code that keeps interned texts longer
// (a dot record's name after its reader, a page view built straight from the reading module)
// keeps a LAZolvaneSchTextHold made before the texts were interned, for as long as it uses them.
// Without LAZolvaneSchReader::newTextEpoch() ever being called, every text lives for the process
// and a hold changes nothing.
//
// Copies hold the same epoch again; a moved-from hold holds nothing. Any thread.
#ifndef ZPB_SCHEMATIC_LAZOLVANESCHTEXTS_H
#define ZPB_SCHEMATIC_LAZOLVANESCHTEXTS_H

#include "module/zpb_export.h"

class ZPB_API LAZolvaneSchTextHold {
 public:
  // Holds the current epoch.
  LAZolvaneSchTextHold();
  LAZolvaneSchTextHold(const LAZolvaneSchTextHold& other);
  LAZolvaneSchTextHold(LAZolvaneSchTextHold&& other) noexcept;
  LAZolvaneSchTextHold& operator=(const LAZolvaneSchTextHold& other);
  LAZolvaneSchTextHold& operator=(LAZolvaneSchTextHold&& other) noexcept;
  ~LAZolvaneSchTextHold();

 private:
  unsigned long epoch;  // 0: none
};

#endif  // ZPB_SCHEMATIC_LAZOLVANESCHTEXTS_H
