// module.cpp - the extension module zpb._zpb; the package zpb re-exports what it defines.
#include <pybind11/pybind11.h>

#include "arenas.h"
#include "convert.h"
#include "documents.h"
#include "errors.h"
#include "pages.h"

PYBIND11_MODULE(_zpb, m) {
  m.doc() = "Binding of the zpb library: reads schematic pages (.zpb). Use the package zpb.";
  zpbpy::cacheArenas();
  zpbpy::registerErrors(m);
  zpbpy::registerPages(m);
  zpbpy::registerConvert(m);
  zpbpy::registerDocuments(m);
}
