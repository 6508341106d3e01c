// library.h - running the library for Python: the interpreter lock released, the page path
// checked, the page's texts held.
#ifndef ZPB_PYTHON_LIBRARY_H
#define ZPB_PYTHON_LIBRARY_H

#include <pybind11/pybind11.h>

#include <filesystem>
#include <string>

#include "reader/atom.h"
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

// Runs work with the interpreter lock released, so that other Python threads run meanwhile
// (the library is safe on several threads, one page per thread). work must not touch Python
// objects.
template <typename Work>
auto withoutInterpreter(Work&& work) {
  pybind11::gil_scoped_release released;
  return work();
}

// Keeps the texts interned from its construction on valid until its destruction, whatever
// other threads do with the text table's epochs (a folder runner in the same process starts
// new ones): a page view's texts outlive its reader while Python objects are made of them.
class TextHold {
 public:
  TextHold() : epoch_(atomhold()) {}
  ~TextHold() { atomrelease(epoch_); }
  TextHold(const TextHold&) = delete;
  TextHold& operator=(const TextHold&) = delete;

 private:
  atomepoch_t epoch_;
};

}  // namespace zpbpy

#endif  // ZPB_PYTHON_LIBRARY_H
