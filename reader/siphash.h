/* siphash.h - SipHash-1-3, the one definition that the keyed tables share.
 *
 * Inline, so that the text table's lookups pay no call for it. Bytes are
 * taken little-endian, whatever the machine's order. */
#ifndef ZPB_READER_SIPHASH_H
#define ZPB_READER_SIPHASH_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* 1 where a word loaded from memory has its first byte lowest: the message words are then
 * loaded whole instead of gathered byte by byte. */
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define SIPHASH_HOSTLITTLE 1
#elif defined(_WIN32)
#define SIPHASH_HOSTLITTLE 1
#else
#define SIPHASH_HOSTLITTLE 0
#endif

#define SIPHASH_ROTL(x, b) (uint64_t)(((x) << (b)) | ((x) >> (64 - (b))))
#define SIPHASH_ROUND(v0, v1, v2, v3) \
  do {                                \
    v0 += v1;                         \
    v1 = SIPHASH_ROTL(v1, 13);        \
    v1 ^= v0;                         \
    v0 = SIPHASH_ROTL(v0, 32);        \
    v2 += v3;                         \
    v3 = SIPHASH_ROTL(v3, 16);        \
    v3 ^= v2;                         \
    v0 += v3;                         \
    v3 = SIPHASH_ROTL(v3, 21);        \
    v3 ^= v0;                         \
    v2 += v1;                         \
    v1 = SIPHASH_ROTL(v1, 17);        \
    v1 ^= v2;                         \
    v2 = SIPHASH_ROTL(v2, 32);        \
  } while (0)

/* SipHash-1-3 of n bytes under the 128-bit key k. */
static inline uint64_t siphash13(const uint64_t k[2], const unsigned char* p, size_t n) {
  uint64_t v0 = k[0] ^ 0x736f6d6570736575ull;
  uint64_t v1 = k[1] ^ 0x646f72616e646f6dull;
  uint64_t v2 = k[0] ^ 0x6c7967656e657261ull;
  uint64_t v3 = k[1] ^ 0x7465646279746573ull;
  uint64_t last = (uint64_t)n << 56, m;
  size_t i, whole = n & ~(size_t)7;
  for (i = 0; i < whole; i += 8) {
#if SIPHASH_HOSTLITTLE
    memcpy(&m, p + i, 8);
#else
    m = (uint64_t)p[i] | (uint64_t)p[i + 1] << 8 | (uint64_t)p[i + 2] << 16 |
        (uint64_t)p[i + 3] << 24 | (uint64_t)p[i + 4] << 32 | (uint64_t)p[i + 5] << 40 |
        (uint64_t)p[i + 6] << 48 | (uint64_t)p[i + 7] << 56;
#endif
    v3 ^= m;
    SIPHASH_ROUND(v0, v1, v2, v3);
    v0 ^= m;
  }
  for (i = whole; i < n; i++) last |= (uint64_t)p[i] << (8 * (i - whole));
  v3 ^= last;
  SIPHASH_ROUND(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  SIPHASH_ROUND(v0, v1, v2, v3);
  SIPHASH_ROUND(v0, v1, v2, v3);
  SIPHASH_ROUND(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

/* splitmix64: spreads a weak seed over all the bits of a secret. */
static inline uint64_t siphash_seedmix(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

#endif /* ZPB_READER_SIPHASH_H */
