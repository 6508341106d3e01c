/* zoneprobe.c - small programs over zones, run under valgrind to check how it sees them.
 *
 *   zoneprobe clean     fills zones of several block sizes, frees them and the atom table:
 *                       a memory checker must report no error and no byte lost or reachable
 *   zoneprobe leak      drops a zone without destroying it: a leak checker must report it
 *   zoneprobe overrun   writes one byte past a zone allocation, into the block's unused
 *                       space: a memory checker must report an invalid write
 *   zoneprobe uninit    reads zone storage that was never handed out: a checker must object
 */
#include <stdio.h>
#include <string.h>

#include "reader/atom.h"
#include "reader/zone.h"

/* Sizes that cover the three alignments, a request that fills a standard block and one
 * that needs a block of its own. */
static const size_t probesizes[] = {0, 1, 3, 5, 8, 13, 64, 200, 7992, 7993, 20000};

static int clean(void) {
  zone_s* zone = zonecreate();
  size_t i, round;
  for (round = 0; round < 3; round++) {
    for (i = 0; i < sizeof probesizes / sizeof probesizes[0]; i++) {
      unsigned char* p = (unsigned char*)zonealloc(probesizes[i], zone);
      size_t j;
      for (j = 0; j < probesizes[i]; j++)
        if (p[j] != 0) return 1; /* zone storage must come zero-filled */
      memset(p, 0xA5, probesizes[i]);
    }
  }
  (void)zonestrdup("probe", zone);
  zonedestroy(zone);
  (void)atom("probe");
  atomteardown();
  return 0;
}

/* The zone's address must not stay in this frame, so the helper is kept out of line. */
static void __attribute__((noinline)) makeleak(void) {
  zone_s* zone = zonecreate();
  memset(zonealloc(100, zone), 1, 100);
  (void)zonealloc(9000, zone); /* a second block */
}

static void __attribute__((noinline)) scrubstack(void) {
  volatile char pad[4096];
  size_t i;
  for (i = 0; i < sizeof pad; i++) pad[i] = 0;
}

static int leak(void) {
  makeleak();
  scrubstack();
  return 0;
}

static int overrun(void) {
  zone_s* zone = zonecreate();
  volatile unsigned char* p = (volatile unsigned char*)zonealloc(13, zone);
  p[13] = 1; /* the first byte behind the allocation: unused space of the block */
  zonedestroy(zone);
  return 0;
}

static int uninit(void) {
  zone_s* zone = zonecreate();
  volatile unsigned char* p = (volatile unsigned char*)zonealloc(8, zone);
  int beyond = p[100]; /* never handed out */
  zonedestroy(zone);
  return beyond == 7 ? 3 : 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "clean") == 0) return clean();
  if (argc == 2 && strcmp(argv[1], "leak") == 0) return leak();
  if (argc == 2 && strcmp(argv[1], "overrun") == 0) return overrun();
  if (argc == 2 && strcmp(argv[1], "uninit") == 0) return uninit();
  fprintf(stderr, "usage: zoneprobe clean|leak|overrun|uninit\n");
  return 2;
}
