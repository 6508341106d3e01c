// lbexception.cpp - LBException and the registry that frees exceptions thrown by pointer.
#include "base/lbexception.h"

#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// Every LBException made with new and not yet deleted. What is left at process exit is deleted
// by the registry's destructor.
class Registry {
 public:
  ~Registry() {
    releaseAll();
    gone_ = true;  // exceptions deleted after this point are just freed
  }

  static Registry& get() {
    static Registry registry;
    return registry;
  }

  // Set once the registry has been destroyed at exit; a plain static so it outlives it.
  static bool gone() { return gone_; }

  void add(void* p) {
    std::lock_guard<std::mutex> hold(mutex_);
    live_.insert(p);
  }

  void remove(void* p) {
    std::lock_guard<std::mutex> hold(mutex_);
    live_.erase(p);
  }

  void releaseAll() {
    std::vector<void*> doomed;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      doomed.assign(live_.begin(), live_.end());
    }
    // Outside the lock: each delete comes back through remove().
    for (void* p : doomed) delete static_cast<LBException*>(p);
  }

  int count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(live_.size());
  }

 private:
  std::mutex mutex_;
  std::unordered_set<void*> live_;
  static bool gone_;
};

bool Registry::gone_ = false;

}  // namespace

LBException::LBException(const char* text) : text_(text != nullptr ? text : "") {}

LBException::~LBException() = default;

void* LBException::operator new(std::size_t size) {
  void* p = ::operator new(size);
  if (Registry::gone()) return p;  // made during exit after the registry: the maker frees it
  try {
    Registry::get().add(p);
  } catch (...) {
    ::operator delete(p);
    throw;
  }
  return p;
}

void LBException::operator delete(void* p) noexcept {
  if (p == nullptr) return;
  if (!Registry::gone()) Registry::get().remove(p);
  ::operator delete(p);
}

void LBException::releaseAll() {
  if (!Registry::gone()) Registry::get().releaseAll();
}

int LBException::getLiveCount() { return Registry::gone() ? 0 : Registry::get().count(); }
