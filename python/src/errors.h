// errors.h - how the module reports failures: zpb.PageError for a page that does not load,
// OSError for a failure of the system (a file that cannot be opened or written).
#ifndef ZPB_PYTHON_ERRORS_H
#define ZPB_PYTHON_ERRORS_H

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

namespace zpbpy {

// Thrown (without the interpreter lock, if need be) for a page that does not load; becomes
// zpb.PageError(path, message), path decoded as the file system's names are.
class PageFailure : public std::runtime_error {
 public:
  PageFailure(std::string path, std::string message)
      : std::runtime_error(message), path_(std::move(path)), message_(std::move(message)) {}
  const std::string& path() const { return path_; }
  const std::string& message() const { return message_; }

 private:
  std::string path_;     // bytes, as given
  std::string message_;  // the reader's reason, without the path
};

// Thrown for a failed system call; becomes the OSError subclass of error (FileNotFoundError,
// PermissionError, ...) with the file's name.
class SystemFailure : public std::runtime_error {
 public:
  SystemFailure(int error, std::string path)
      : std::runtime_error(path), error_(error), path_(std::move(path)) {}
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  int error_;
  std::string path_;
};

// Registers the translation of both to Python exceptions. PageError itself is defined in
// zpb/errors.py.
void registerErrors(pybind11::module_& m);

}  // namespace zpbpy

#endif  // ZPB_PYTHON_ERRORS_H
