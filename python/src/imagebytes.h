// imagebytes.h - telling bytes of this module's read-only image (its string literals) apart.
#ifndef ZPB_PYTHON_IMAGEBYTES_H
#define ZPB_PYTHON_IMAGEBYTES_H

#include <cstddef>

namespace zpbpy {

// Whether the n bytes at `at` lie in a read-only segment of the loaded image of this module
// (where the writers' string literals are): bytes there never change while the module is
// loaded, and the interpreter never unloads it. False wherever that cannot be told (a system
// without a list of the loaded segments). Safe on any thread.
bool inReadOnlyImage(const void* at, std::size_t n);

}  // namespace zpbpy

#endif  // ZPB_PYTHON_IMAGEBYTES_H
