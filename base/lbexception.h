// lbexception.h - LBException, the base library's exception, thrown by pointer.
#ifndef ZPB_BASE_LBEXCEPTION_H
#define ZPB_BASE_LBEXCEPTION_H

#include <cstddef>
#include <string>

#include "module/zpb_export.h"

// LBException: the one exception the system catches.
//
// Rule: throw by pointer (throw new LBException("...")); the catcher never deletes it; the base
// layer frees it. Every LBException made with new (subclasses included) is recorded in a
// process-wide registry by the class's own operator new, and whatever is still recorded is
// deleted at process exit or by releaseAll(). Deleting one explicitly is still safe: operator
// delete takes it out of the registry first. Objects on the stack or inside other objects are
// never recorded. The registry is guarded by a mutex, so threads may throw concurrently.
// A subclass must keep LBException as its first (or only) base, so that the object starts
// where its LBException part does.
class ZPB_API LBException {
 public:
  // text: copied; null is taken as "".
  explicit LBException(const char* text = "");
  LBException(const LBException&) = default;
  LBException& operator=(const LBException&) = default;
  virtual ~LBException();

  // The text; valid as long as the exception.
  const char* getText() const { return text_.c_str(); }

  // Deletes every LBException made with new that is still alive. Only call it when no caught
  // pointer is in use any more.
  static void releaseAll();
  // How many LBExceptions made with new are alive.
  static int getLiveCount();

  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

 private:
  std::string text_;
};

#endif  // ZPB_BASE_LBEXCEPTION_H
