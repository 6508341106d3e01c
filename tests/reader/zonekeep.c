/* zonekeep.c - what a process keeps of its zones' blocks, seen through the allocator's own
 * count of the bytes in use: a process that destroys its only zone gives the blocks back; once
 * it makes a zone after destroying one (it loads again) it keeps them, and the next zone takes
 * them instead of new ones. A fresh process each run: the policy depends on what the process
 * did before. Exits 77 (skipped) where the C library does not count its bytes. */
#include <stdio.h>

#include "reader/zone.h"

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#include <malloc.h>

static size_t inuse(void) {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

/* A zone of about a hundred standard blocks. */
static zone_s* filled(void) {
  zone_s* zone = zonecreate();
  int i;
  for (i = 0; i < 200; i++) (void)zonealloc(4000, zone);
  return zone;
}

#define ZONEBYTES ((size_t)200 * 4000)

static int check(int ok, const char* what) {
  if (!ok) fprintf(stderr, "zonekeep: %s\n", what);
  return ok ? 0 : 1;
}

int main(void) {
  size_t before, grown, after;
  int failures = 0;
  zone_s* zone = filled();
  before = inuse();
  zonedestroy(zone);
  after = inuse();
  failures += check(before - after >= ZONEBYTES, "the only zone of a process is not given back");

  zone = filled(); /* made after a zone was destroyed: the process loads again */
  before = inuse();
  zonedestroy(zone);
  after = inuse();
  failures += check(before - after < ZONEBYTES / 8, "a process that loads again keeps no blocks");

  before = inuse();
  zone = filled();
  grown = inuse() - before;
  failures += check(grown < ZONEBYTES / 8, "the next zone does not take the kept blocks");
  zonedestroy(zone);
  return failures == 0 ? 0 : 1;
}
#else
int main(void) {
  puts("zonekeep: the C library does not count its bytes in use");
  return 77;
}
#endif
