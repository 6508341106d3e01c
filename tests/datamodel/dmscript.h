// dmscript.h - shared helpers of the data model tests: a scripted build and text descriptions.
#ifndef ZPB_TESTS_DATAMODEL_DMSCRIPT_H
#define ZPB_TESTS_DATAMODEL_DMSCRIPT_H

#include <string>

#include "datamodel/ldcall.h"
#include "datamodel/lddmpi.h"
#include "datamodel/ldschmodel.h"

namespace zpbtest {

// Builds a small page through dm the way the translator does: contexts, one page, two wires,
// three instances (two named I7), arcs and a text with and without the page, properties of
// each kind (one for a null instance), signal and component names.
void runDataModelScript(LDSchDMPI& dm);

// Everything the model holds, one line per object or property, in walking order.
std::string describeModel(const LDSchModel& model);

// One call as a line: [target.]name(arg, ...)[ -> result]; texts quoted, null as null.
std::string describeCall(const LDCall& call);

}  // namespace zpbtest

#endif  // ZPB_TESTS_DATAMODEL_DMSCRIPT_H
