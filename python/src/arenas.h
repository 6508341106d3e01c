// arenas.h - a bounded cache of the interpreter's freed object arenas.
#ifndef ZPB_PYTHON_ARENAS_H
#define ZPB_PYTHON_ARENAS_H

namespace zpbpy {

// Puts a cache in front of the interpreter's arena allocator (the memory its small objects are
// carved from): an arena the interpreter frees is kept, up to a bound, and handed out again at
// its next request, instead of being returned to the system and taken afresh, every page of it
// faulted in and cleared again. A document of a large page is tens of megabytes of dicts and
// lists, made and dropped page after page. At most 64 arenas (64 MiB) are kept, or the number
// the environment variable ZPB_PYTHON_ARENAS gives when the module is imported (0: no cache).
// Call once, with the interpreter lock held.
void cacheArenas();

}  // namespace zpbpy

#endif  // ZPB_PYTHON_ARENAS_H
