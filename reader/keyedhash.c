/* keyedhash.c - SipHash-1-3 under a per-process secret. */
#include "reader/keyedhash.h"

#include <time.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include "reader/siphash.h"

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

/* The secret comes from the system's random source, in one call that does not wait for it. A
 * system without one (or a source not ready yet, early in a boot) leaves what differs between
 * processes and runs: where the system placed this module's data and the stack, and the clocks. */
static void makesecret(void) {
  uint64_t state;
#if defined(__linux__)
  if (getrandom(hashsecret, sizeof hashsecret, GRND_NONBLOCK) == (ssize_t)sizeof hashsecret) return;
#endif
  state = (uint64_t)(uintptr_t)&hashsecret ^ ((uint64_t)(uintptr_t)&state << 17) ^
          ((uint64_t)time(NULL) << 32) ^ (uint64_t)clock();
  hashsecret[0] = siphash_seedmix(&state);
  hashsecret[1] = siphash_seedmix(&state);
}

const uint64_t* keyedsecret(void) {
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

uint64_t keyedhash(const void* bytes, size_t n) {
  return siphash13(keyedsecret(), (const unsigned char*)bytes, n);
}

uint64_t keyedhash64(uint64_t value) {
  unsigned char bytes[8];
  int i;
  for (i = 0; i < 8; i++) bytes[i] = (unsigned char)(value >> (8 * i));
  return siphash13(keyedsecret(), bytes, 8);
}
