// library.h - running the library for Python: the interpreter lock released, the page path
// checked, one page at a time.
#ifndef ZPB_PYTHON_LIBRARY_H
#define ZPB_PYTHON_LIBRARY_H

#include <pybind11/pybind11.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "schematic/lazolvaneschmessages.h"

namespace zpbpy {

// The path's bytes as the file system takes them.
inline std::string nativePath(const std::filesystem::path& path) { return path.native(); }

// Raises SystemFailure when the file cannot be opened for reading or is a folder, so that a missing
// or unreadable page is an OSError (FileNotFoundError, PermissionError) as everywhere in Python.
void checkReadable(const std::string& path);

// The reason in the reader's failure line "NAME: REASON" that sink took, name being the path
// the reader was given; "the page does not load" when no line came.
std::string failureReason(const LAZolvaneSchMessageSink& sink, const std::string& name);

// Held around every call into the library: its process-wide state is not yet guarded.
std::mutex& libraryLock();

// Runs work with the interpreter lock released and the library lock held, so that other
// Python threads run meanwhile. work must not touch Python objects.
template <typename Work>
auto withoutInterpreter(Work&& work) {
  pybind11::gil_scoped_release released;
  std::lock_guard<std::mutex> held(libraryLock());
  return work();
}

}  // namespace zpbpy

#endif  // ZPB_PYTHON_LIBRARY_H
