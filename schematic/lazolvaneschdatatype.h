// lazolvaneschdatatype.h - the six record classes that carry one page record each.
//
// A record holds the values of one file record as read, without scaling, range
// checks or conversion of codes: 8-bit fields are signed bytes, 16-bit fields
// signed words. Strings are LBStrings that share the interned texts (see
// LBString::share) until a user changes them; the connection dot's name points
// at the shared interned text itself. Both stay valid for the life of the process.
//
// Named codes (other values have no name and are carried unchanged):
//   wire pattern        -2 WIRECOLOR, -1 SOLIDWIRE, 1 HEAVYWIRE
//   note justification   0 LEFTJUST, 1 CENTERJUST, 2 RIGHTJUST
//   property owner       0 BODYOWNS, 1 WIREOWNS, 4 PROPOWNS, 256 ISPINPROP
//   property nvvv        0 MAYBEDEFPROP, 1 VALUVIS, 256 NAMEVIS, 512 ISDEFPROP,
//                        1024 INVISIBLE, 1025 VISIBLE
#ifndef ZPB_SCHEMATIC_LAZOLVANESCHDATATYPE_H
#define ZPB_SCHEMATIC_LAZOLVANESCHDATATYPE_H

#include <cstddef>
#include <cstdint>

#include "base/lbobject.h"
#include "base/lbpool.h"
#include "base/lbstring.h"
#include "module/zpb_export.h"

// Records are made and deleted by the million, so every record class takes its storage from
// the small-object pool (base/lbpool.h) through its own operator new and delete; new and
// delete of a record work as for any class, and a subclass larger than the pool's largest
// size gets the global allocator's storage.
//
// Scope class naming the record classes; it has no state and is never instantiated.
class ZPB_API LAZolvaneSchDatatype {
 public:
  LAZolvaneSchDatatype();
  LAZolvaneSchDatatype(const LAZolvaneSchDatatype& other);
  LAZolvaneSchDatatype& operator=(const LAZolvaneSchDatatype& other);
  virtual ~LAZolvaneSchDatatype();

  // Picks the constructors of the component and property records that make a record and fill
  // it in one step: Record(Filled{}, fill) calls fill(record) on the new record, whose fields
  // are then as a default-constructed record's, and sets what fill sets. Inline, for the places
  // that make records by the million (the parser): the default constructors are out of line.
  struct Filled {};

  // Wire, file record of 8 words.
  class ZPB_API zolvane_inwire_s : public LBObject {
   public:
    LB_POOLED_STORAGE
    zolvane_inwire_s();
    ~zolvane_inwire_s() override;

    int8_t nUsed = 0;  // keyword byte (6)
    int8_t head = 0;   // head byte
    int16_t x1 = 0;    // first end point
    int16_t y1 = 0;
    int16_t x2 = 0;  // second end point
    int16_t y2 = 0;
    int8_t lt = 0;
    int8_t unUsed = 0;
    int16_t pattern = 0;  // line pattern code
    int16_t soe = 0;      // last word of the record
  };

  // Arc, file record of 8 words. A plain value class, created value-initialised.
  class ZPB_API zolvane_inarc_s {
   public:
    LB_POOLED_STORAGE
    int8_t nUsed;  // keyword byte (7)
    int8_t head;
    int16_t x;  // centre
    int16_t y;
    int16_t radius;
    int16_t start;  // start angle
    int16_t stop;   // stop angle
    int8_t color;
    int8_t unUsed;
    int16_t soe;
  };

  // Component body: 6 words, a name, 2 words, the pin pairs, 1 word.
  class ZPB_API zolvane_incomp_s : public LBObject {
   public:
    LB_POOLED_STORAGE
    zolvane_incomp_s();
    template <typename Fill>
    zolvane_incomp_s(Filled, Fill&& fill) {
      fill(*this);
    }
    ~zolvane_incomp_s() override;

    int8_t nUsed = 0;  // keyword byte (5)
    int8_t head = 0;
    int16_t x = 0;  // position: the key by which properties find their component
    int16_t y = 0;
    int8_t color = 0;
    int8_t unUsed = 0;
    int16_t angle = 0;
    int16_t spare = 0;
    // The words after the name, declared before it so that the numbers pack together.
    int16_t version = 0;
    int16_t nondPin = 0;  // number of pin pairs that followed in the file
    int16_t soe = 0;
    LBString name;            // component name
    int16_t* pins = nullptr;  // a pin pair (x then y); the reader never sets it
  };

  // Note: 9 words, a text, 1 word.
  class ZPB_API zolvane_innote_s {
   public:
    LB_POOLED_STORAGE
    int8_t nUsed;  // keyword byte (8)
    int8_t head;
    int16_t x;  // text position
    int16_t y;
    int8_t color;
    int8_t unUsed;
    int16_t angle;
    int16_t slant;
    int16_t size;  // character size
    int16_t oi;
    int8_t justification;
    int8_t font;
    LBString text;
    int16_t soe;
  };

  // Property: 9 words, a name and a value, 7 words.
  class ZPB_API zolvane_inprop_s : public LBObject {
   public:
    LB_POOLED_STORAGE
    zolvane_inprop_s();
    template <typename Fill>
    zolvane_inprop_s(Filled, Fill&& fill) {
      fill(*this);
    }
    ~zolvane_inprop_s() override;

    int8_t nUsed = 0;  // keyword byte (9)
    int8_t head = 0;
    int16_t x = 0;  // not filled from the file; read by nobody
    int16_t y = 0;
    int8_t color = 0;
    int8_t unUsed = 0;
    int16_t angle = 0;
    int16_t slant = 0;
    int16_t size = 0;
    int16_t oi = 0;
    int8_t justification = 0;
    int8_t font = 0;
    // The 7 words after the texts, declared before them so that the numbers pack together.
    int16_t nvvv = 0;   // visibility code
    int16_t owner = 0;  // owner kind
    int16_t x1 = 0;     // owner's reference point: component position or first wire end
    int16_t y1 = 0;
    int16_t x2 = 0;  // second wire end, or the pin of a pin property
    int16_t y2 = 0;
    int16_t soe = 0;
    LBString name;
    LBString value;
  };

  // Connection dot: 3 words, a name, 13 words. A plain value class, created
  // value-initialised; the reader carries only drawingNo, head, x, y and name.
  class ZPB_API zolvane_inconn_s {
   public:
    LB_POOLED_STORAGE
    int8_t drawingNo;  // keyword byte (10)
    int8_t head;
    int16_t x;
    int16_t y;
    const char* name;  // interned text: shared, never freed, not owned
    int16_t xdisp;
    int16_t spare1;
    int16_t bubbleable;
    int16_t defaultState;
    int16_t x2;
    int16_t spare2;
    int16_t x3;
    int16_t spare3;
    int16_t f;
    int16_t size;
    int16_t angle;
    int16_t justification;
    int16_t soe;
  };
};

#endif  // ZPB_SCHEMATIC_LAZOLVANESCHDATATYPE_H
