// pages.h - the module's page functions: dump, svg (and, in the package, read and records).
#ifndef ZPB_PYTHON_PAGES_H
#define ZPB_PYTHON_PAGES_H

#include <pybind11/pybind11.h>

namespace zpbpy {

void registerPages(pybind11::module_& m);

}  // namespace zpbpy

#endif  // ZPB_PYTHON_PAGES_H
