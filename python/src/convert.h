// convert.h - the conversion of a batch of pages for zpb.dask: outputs written whole or not at
// all, one report entry per page, and the combined report.
#ifndef ZPB_PYTHON_CONVERT_H
#define ZPB_PYTHON_CONVERT_H

#include <pybind11/pybind11.h>

namespace zpbpy {

void registerConvert(pybind11::module_& m);

}  // namespace zpbpy

#endif  // ZPB_PYTHON_CONVERT_H
