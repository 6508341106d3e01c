// lbdigits.h - small integers written as decimal text straight into a buffer, two digits at a
// time: what the dump and the records listing spend most of their time on.
#ifndef ZPB_BASE_LBDIGITS_H
#define ZPB_BASE_LBDIGITS_H

#include <charconv>
#include <cstring>

#if defined(__GNUC__)
#define LB_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define LB_ALWAYS_INLINE inline
#endif

// "00" to "99", two characters each.
constexpr char kLBDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes value as "%d" does at `at` (at least 11 bytes of room) and returns the end. The page's
// bytes and words take the short paths; anything larger goes through std::to_chars.
LB_ALWAYS_INLINE char* lbPutInt(char* at, int value) {
  unsigned u = static_cast<unsigned>(value);
  if (value < 0) {
    *at++ = '-';
    u = 0u - u;
  }
  if (u < 10) {
    *at = static_cast<char>('0' + u);
    return at + 1;
  }
  if (u < 100) {
    std::memcpy(at, kLBDigitPairs + 2 * u, 2);
    return at + 2;
  }
  if (u < 1000) {
    at[0] = static_cast<char>('0' + u / 100);
    std::memcpy(at + 1, kLBDigitPairs + 2 * (u % 100), 2);
    return at + 3;
  }
  if (u < 10000) {
    std::memcpy(at, kLBDigitPairs + 2 * (u / 100), 2);
    std::memcpy(at + 2, kLBDigitPairs + 2 * (u % 100), 2);
    return at + 4;
  }
  if (u < 100000) {
    at[0] = static_cast<char>('0' + u / 10000);
    u %= 10000;
    std::memcpy(at + 1, kLBDigitPairs + 2 * (u / 100), 2);
    std::memcpy(at + 3, kLBDigitPairs + 2 * (u % 100), 2);
    return at + 5;
  }
  return std::to_chars(at, at + 10, u).ptr;  // the sign is written already
}

#endif  // ZPB_BASE_LBDIGITS_H
