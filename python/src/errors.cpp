// errors.cpp - PageFailure and SystemFailure raised as zpb.PageError and OSError.
#include "errors.h"

namespace py = pybind11;

namespace zpbpy {

namespace {

// Returns a new str made the way Python decodes file names, so path bytes that do not decode
// survive as surrogate escapes.
py::object fsDecoded(const std::string& bytes) {
  return py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

}  // namespace

void registerErrors(py::module_&) {
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const PageFailure& e) {
      // Looked up at each failure rather than at registration, so this module can load before
      // zpb.errors does.
      py::object type = py::module_::import("zpb.errors").attr("PageError");
      py::object error = type(fsDecoded(e.path()), py::str(e.message()));
      PyErr_SetObject(type.ptr(), error.ptr());
    } catch (const SystemFailure& e) {
      py::object name = fsDecoded(e.path());
      // Set only after the name is decoded, since Python calls may change errno; the next call
      // picks the OSError subclass from it, ENOENT giving FileNotFoundError.
      errno = e.error();
      PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
    }
  });
}

}  // namespace zpbpy
