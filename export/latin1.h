// latin1.h - the ISO 8859-1 decoding now lives with the other text decodings.
#ifndef ZPB_EXPORT_LATIN1_H
#define ZPB_EXPORT_LATIN1_H

#include "export/textcodec.h"

#endif  // ZPB_EXPORT_LATIN1_H
