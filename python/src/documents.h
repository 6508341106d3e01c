// documents.h - the module's JSON documents as Python objects: records (and, as they are built
// on the event sink, read and report).
#ifndef ZPB_PYTHON_DOCUMENTS_H
#define ZPB_PYTHON_DOCUMENTS_H

#include <pybind11/pybind11.h>

namespace zpbpy {

void registerDocuments(pybind11::module_& m);

}  // namespace zpbpy

#endif  // ZPB_PYTHON_DOCUMENTS_H
