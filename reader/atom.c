/* atom.c - interned texts: an open-addressing table of the copies, kept in one zone. */
#include "reader/atom.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "reader/zone.h"

/* One slot: an interned text and its hash; a null text marks a free slot. */
typedef struct atomslot_s {
  uint32_t hash;
  const char *text;
} atomslot_s;

/* The table starts with 2^ATOM_FIRSTBITS slots and doubles before it is more
 * than half full, so a lookup probes about two slots. A page interns a few
 * thousand to a few hundred thousand distinct texts. */
#define ATOM_FIRSTBITS 10

/* Fibonacci hashing: the multiplier spreads every bit of the hash into the
 * high bits, which pick the slot. The low bits of h * 257 + c alone follow
 * the last characters of a text too closely. */
#define ATOM_SPREAD 2654435761u

static zone_s *atomzone;      /* the interned copies */
static atomslot_s *atomslots; /* from the system allocator: the table grows */
static unsigned atomshift;    /* 32 - log2 of the slot count */
static size_t atomslotcount;
static size_t atomused;

uint32_t atomhash(const char *text) {
  uint32_t h = 1;
  const unsigned char *p = (const unsigned char *)text;
  for (; *p != 0; p++) h = h * 257u + *p;
  return h;
}

static size_t homeslot(uint32_t hash) {
  return (size_t)((uint32_t)(hash * ATOM_SPREAD) >> atomshift);
}

/* Doubles the table (or makes the first one) and puts every text back. */
static void atomgrow(void) {
  atomslot_s *old = atomslots;
  size_t oldcount = atomslotcount, i;
  atomslotcount = oldcount != 0 ? oldcount * 2 : (size_t)1 << ATOM_FIRSTBITS;
  atomshift = oldcount != 0 ? atomshift - 1 : 32 - ATOM_FIRSTBITS;
  atomslots = (atomslot_s *)calloc(atomslotcount, sizeof(atomslot_s));
  if (atomslots == NULL) {
    perror("malloc");
    exit(-1);
  }
  for (i = 0; i < oldcount; i++) {
    size_t at;
    if (old[i].text == NULL) continue;
    for (at = homeslot(old[i].hash); atomslots[at].text != NULL;
         at = (at + 1) & (atomslotcount - 1)) {
    }
    atomslots[at] = old[i];
  }
  free(old);
}

const char *atom(const char *text) {
  uint32_t h = atomhash(text);
  size_t at;
  if (atomzone == NULL) atomzone = zonecreate();
  if (2 * (atomused + 1) > atomslotcount) atomgrow();
  for (at = homeslot(h); atomslots[at].text != NULL; at = (at + 1) & (atomslotcount - 1))
    if (atomslots[at].hash == h && strcmp(atomslots[at].text, text) == 0) return atomslots[at].text;
  atomslots[at].hash = h;
  atomslots[at].text = zonestrdup(text, atomzone);
  atomused++;
  return atomslots[at].text;
}

void atomteardown(void) {
  zonedestroy(atomzone);
  free(atomslots);
  atomzone = NULL;
  atomslots = NULL;
  atomshift = 0;
  atomslotcount = 0;
  atomused = 0;
}
