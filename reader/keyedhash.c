/* keyedhash.c - SipHash-1-3 under a per-process secret. */
#include "reader/keyedhash.h"

#include <time.h>

/* The secret, and whether it is ready: 0 not yet, 1 being made, 2 ready. */
static uint64_t hashsecret[2];
static int hashstate;

#if defined(__GNUC__) || defined(__clang__)
#define LOAD_ACQUIRE(p) __atomic_load_n(p, __ATOMIC_ACQUIRE)
#define STORE_RELEASE(p, v) __atomic_store_n(p, v, __ATOMIC_RELEASE)
#define CLAIM(p) __atomic_compare_exchange_n(p, &(int){0}, 1, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)
#else /* a compiler without atomics: single-threaded use only */
#define LOAD_ACQUIRE(p) (*(p))
#define STORE_RELEASE(p, v) (*(p) = (v))
#define CLAIM(p) (*(p) == 0 ? (*(p) = 1, 1) : 0)
#endif

#define ROTL(x, b) (uint64_t)(((x) << (b)) | ((x) >> (64 - (b))))
#define SIPROUND(v0, v1, v2, v3) \
  do {                           \
    v0 += v1;                    \
    v1 = ROTL(v1, 13);           \
    v1 ^= v0;                    \
    v0 = ROTL(v0, 32);           \
    v2 += v3;                    \
    v3 = ROTL(v3, 16);           \
    v3 ^= v2;                    \
    v0 += v3;                    \
    v3 = ROTL(v3, 21);           \
    v3 ^= v0;                    \
    v2 += v1;                    \
    v1 = ROTL(v1, 17);           \
    v1 ^= v2;                    \
    v2 = ROTL(v2, 32);           \
  } while (0)

/* splitmix64: spreads a weak seed over all the bits of the secret. */
static uint64_t mix(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/* The secret comes from what differs between processes and runs: where the
 * system placed this module's data and the stack, and the clocks. */
static void makesecret(void) {
  uint64_t state = (uint64_t)(uintptr_t)&hashsecret ^ ((uint64_t)(uintptr_t)&state << 17) ^
                   ((uint64_t)time(NULL) << 32) ^ (uint64_t)clock();
  hashsecret[0] = mix(&state);
  hashsecret[1] = mix(&state);
}

static const uint64_t* secret(void) {
  if (LOAD_ACQUIRE(&hashstate) != 2) {
    if (CLAIM(&hashstate)) {
      makesecret();
      STORE_RELEASE(&hashstate, 2);
    } else {
      while (LOAD_ACQUIRE(&hashstate) != 2) {
      } /* another thread is making it: a few hundred nanoseconds */
    }
  }
  return hashsecret;
}

/* The last block: the length's low byte on top, the trailing bytes below. */
static uint64_t finish(uint64_t v0, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t last) {
  v3 ^= last;
  SIPROUND(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  SIPROUND(v0, v1, v2, v3);
  SIPROUND(v0, v1, v2, v3);
  SIPROUND(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

uint64_t keyedhash(const void* bytes, size_t n) {
  const unsigned char* p = (const unsigned char*)bytes;
  const uint64_t* k = secret();
  uint64_t v0 = k[0] ^ 0x736f6d6570736575ull;
  uint64_t v1 = k[1] ^ 0x646f72616e646f6dull;
  uint64_t v2 = k[0] ^ 0x6c7967656e657261ull;
  uint64_t v3 = k[1] ^ 0x7465646279746573ull;
  uint64_t last = (uint64_t)n << 56, m;
  size_t i, whole = n & ~(size_t)7;
  for (i = 0; i < whole; i += 8) {
    m = (uint64_t)p[i] | (uint64_t)p[i + 1] << 8 | (uint64_t)p[i + 2] << 16 |
        (uint64_t)p[i + 3] << 24 | (uint64_t)p[i + 4] << 32 | (uint64_t)p[i + 5] << 40 |
        (uint64_t)p[i + 6] << 48 | (uint64_t)p[i + 7] << 56;
    v3 ^= m;
    SIPROUND(v0, v1, v2, v3);
    v0 ^= m;
  }
  for (i = whole; i < n; i++) last |= (uint64_t)p[i] << (8 * (i - whole));
  return finish(v0, v1, v2, v3, last);
}

uint64_t keyedhash64(uint64_t value) {
  const uint64_t* k = secret();
  uint64_t v0 = k[0] ^ 0x736f6d6570736575ull;
  uint64_t v1 = k[1] ^ 0x646f72616e646f6dull;
  uint64_t v2 = k[0] ^ 0x6c7967656e657261ull;
  uint64_t v3 = k[1] ^ 0x7465646279746573ull;
  v3 ^= value;
  SIPROUND(v0, v1, v2, v3);
  v0 ^= value;
  return finish(v0, v1, v2, v3, (uint64_t)8 << 56);
}
