// lbkeyedhash.cpp - the keyed hash for the C++ layers, over the reading module's.
#include "base/lbkeyedhash.h"

#include "reader/keyedhash.h"

size_t LBKeyedTextHash::operator()(std::string_view text) const {
  return static_cast<size_t>(keyedhash(text.data(), text.size()));
}

uint64_t LBKeyedTextHash::ofBytes(const void* bytes, size_t n) { return keyedhash(bytes, n); }

uint64_t LBKeyedTextHash::ofValue(uint64_t value) { return keyedhash64(value); }
