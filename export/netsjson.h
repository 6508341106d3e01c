// netsjson.h - the page's nets as the JSON document of `zpb nets`, emitted as JSON events.
#ifndef ZPB_EXPORT_NETSJSON_H
#define ZPB_EXPORT_NETSJSON_H

#include <string>

#include "analysis/nets.h"
#include "analysis/pins.h"
#include "export/jsonsink.h"

namespace zpb {

// The document, keys in this order (page texts decoded as the sink decodes them):
//   page        the page name (bytes of the file name, decoded as names are)
//   pinRule     {rule, placedBy, reason}: how pins were placed (analysis/pins.h)
//   nets        [{id, name (null when unnamed), names,
//                 wires: [{offset, x1, y1, x2, y2}], pins: [{instance, pin, index, offset, x, y}]}]
//   junctions   [{x, y}]: dots, T-joints and points where three or more ends meet
//   warnings    [{kind, offset, text}]
void emitNets(JsonSink& sink, const std::string& page, const PinRuleChoice& rule,
              const NetInput& input, const NetResult& nets);

}  // namespace zpb

#endif  // ZPB_EXPORT_NETSJSON_H
