/* atom.c - interned texts: an open-addressing table of the copies, kept in one zone. */
#include "reader/atom.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "reader/zone.h"

/* One slot: an interned text and its key; a null text marks a free slot. */
typedef struct atomslot_s {
  uint64_t key;
  const char *text;
} atomslot_s;

/* The table starts with 2^ATOM_FIRSTBITS slots and doubles before it is more
 * than half full, so a lookup probes about two slots. A page interns a few
 * thousand to a few hundred thousand distinct texts. */
#define ATOM_FIRSTBITS 10

static zone_s *atomzone;      /* the interned copies */
static atomslot_s *atomslots; /* from the system allocator: the table grows */
static unsigned atombits;     /* log2 of the slot count */
static size_t atomslotcount;
static size_t atomused;

/* The secret of the slot keys, made once per process. Texts come from page
 * files of any origin: with a key an outsider cannot predict, no set of texts
 * can be made to crowd one probe run, as texts sharing one atomhash() could. */
static uint64_t atomsecret[2];
static int atomseeded;

uint32_t atomhash(const char *text) {
  uint32_t h = 1;
  const unsigned char *p = (const unsigned char *)text;
  for (; *p != 0; p++) h = h * 257u + *p;
  return h;
}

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

/* SipHash-1-3 of the text's bytes under the process's secret. Bytes are
 * gathered little-endian with shifts, whatever the machine's order. */
static uint64_t slotkey(const unsigned char *p, size_t n) {
  uint64_t v0 = atomsecret[0] ^ 0x736f6d6570736575ull;
  uint64_t v1 = atomsecret[1] ^ 0x646f72616e646f6dull;
  uint64_t v2 = atomsecret[0] ^ 0x6c7967656e657261ull;
  uint64_t v3 = atomsecret[1] ^ 0x7465646279746573ull;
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
  v3 ^= last;
  SIPROUND(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  SIPROUND(v0, v1, v2, v3);
  SIPROUND(v0, v1, v2, v3);
  SIPROUND(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

/* splitmix64: spreads a weak seed over all the bits of the secret. */
static uint64_t mix(uint64_t *state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

/* The secret comes from what differs between processes and runs: where the
 * system placed this module's data and the stack, and the clocks. */
static void atomseed(void) {
  uint64_t state = (uint64_t)(uintptr_t)&atomslots ^ ((uint64_t)(uintptr_t)&state << 17) ^
                   ((uint64_t)time(NULL) << 32) ^ (uint64_t)clock();
  atomsecret[0] = mix(&state);
  atomsecret[1] = mix(&state);
  atomseeded = 1;
}

static size_t homeslot(uint64_t key) { return (size_t)(key >> (64 - atombits)); }

/* Doubles the table (or makes the first one) and puts every text back. */
static void atomgrow(void) {
  atomslot_s *old = atomslots;
  size_t oldcount = atomslotcount, i;
  atomslotcount = oldcount != 0 ? oldcount * 2 : (size_t)1 << ATOM_FIRSTBITS;
  atombits = oldcount != 0 ? atombits + 1 : ATOM_FIRSTBITS;
  atomslots = (atomslot_s *)calloc(atomslotcount, sizeof(atomslot_s));
  if (atomslots == NULL) {
    perror("malloc");
    exit(-1);
  }
  for (i = 0; i < oldcount; i++) {
    size_t at;
    if (old[i].text == NULL) continue;
    for (at = homeslot(old[i].key); atomslots[at].text != NULL;
         at = (at + 1) & (atomslotcount - 1)) {
    }
    atomslots[at] = old[i];
  }
  free(old);
}

const char *atom(const char *text) {
  size_t n = strlen(text), at;
  uint64_t key;
  if (!atomseeded) atomseed();
  key = slotkey((const unsigned char *)text, n);
  if (atomzone == NULL) atomzone = zonecreate();
  if (2 * (atomused + 1) > atomslotcount) atomgrow();
  for (at = homeslot(key); atomslots[at].text != NULL; at = (at + 1) & (atomslotcount - 1))
    if (atomslots[at].key == key && strcmp(atomslots[at].text, text) == 0)
      return atomslots[at].text;
  atomslots[at].key = key;
  atomslots[at].text = zonestrdup(text, atomzone);
  atomused++;
  return atomslots[at].text;
}

void atomteardown(void) {
  zonedestroy(atomzone);
  free(atomslots);
  atomzone = NULL;
  atomslots = NULL;
  atombits = 0;
  atomslotcount = 0;
  atomused = 0;
}
