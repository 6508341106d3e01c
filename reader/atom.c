/* atom.c - interned texts: hash buckets found through a keymap, in one zone. */
#include "reader/atom.h"

#include <string.h>

#include "reader/keymap.h"
#include "reader/zone.h"

typedef struct atomentry_s {
  struct atomentry_s *nextatom; /* next entry of the same bucket */
  const char *atomtext;         /* the interned copy, in atomzone */
} atomentry_s;

static zone_s *atomzone;
static keymap_s *atommap;

uint32_t atomhash(const char *text) {
  uint32_t h = 1;
  const unsigned char *p = (const unsigned char *)text;
  for (; *p != 0; p++) h = h * 257u + *p;
  return h;
}

const char *atom(const char *text) {
  atomentry_s **bucket, *entry;
  if (atomzone == NULL) {
    atomzone = zonecreate();
    atommap = keymapcreate(atomzone);
  }
  bucket = (atomentry_s **)keymapslot(atommap, atomhash(text));
  for (entry = *bucket; entry != NULL; entry = entry->nextatom)
    if (strcmp(entry->atomtext, text) == 0) return entry->atomtext;
  entry = (atomentry_s *)zonealloc(sizeof(atomentry_s), atomzone);
  entry->nextatom = *bucket;
  entry->atomtext = zonestrdup(text, atomzone);
  *bucket = entry;
  return entry->atomtext;
}

void atomteardown(void) {
  zonedestroy(atomzone);
  atomzone = NULL;
  atommap = NULL;
}
