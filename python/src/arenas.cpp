// arenas.cpp - freed object arenas kept for reuse.
#include "arenas.h"

#include <Python.h>

#include <cstddef>
#include <cstdlib>
#include <mutex>

namespace zpbpy {

namespace {

// The interpreter asks for and frees arenas with its lock held; the mutex is for interpreters
// that have a lock each and share the allocator. An arena is a megabyte: the mutex is taken
// once per megabyte of objects.
constexpr std::size_t kMostKept = 1024;

PyObjectArenaAllocator underlying;
std::mutex guard;
void* kept[kMostKept];
std::size_t keptSize = 0;  // of every kept arena (the interpreter asks for one size)
std::size_t keptCount = 0;
std::size_t keepAtMost = 64;

void* allocate(void*, std::size_t size) {
  {
    std::lock_guard<std::mutex> hold(guard);
    if (keptCount > 0 && size == keptSize) return kept[--keptCount];
  }
  return underlying.alloc(underlying.ctx, size);
}

void release(void*, void* at, std::size_t size) {
  {
    std::lock_guard<std::mutex> hold(guard);
    if (keptCount == 0) keptSize = size;
    if (size == keptSize && keptCount < keepAtMost) {
      kept[keptCount++] = at;
      return;
    }
  }
  underlying.free(underlying.ctx, at, size);
}

}  // namespace

void cacheArenas() {
  static bool done = false;
  if (done) return;
  done = true;
  if (const char* setting = std::getenv("ZPB_PYTHON_ARENAS")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(setting, &end, 10);
    if (end != setting && *end == '\0') keepAtMost = n < kMostKept ? n : kMostKept;
  }
  if (keepAtMost == 0) return;
  PyObject_GetArenaAllocator(&underlying);
  PyObjectArenaAllocator cached{nullptr, allocate, release};
  PyObject_SetArenaAllocator(&cached);
}

}  // namespace zpbpy
