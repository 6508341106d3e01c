/* zone.c - memory zones: block chains with bump allocation and first fit. */
#include "reader/zone.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "reader/keymap.h"
#include "reader/zonecheck.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

/* The data area starts right behind the header. */
#define DATA(block) ((unsigned char*)((block) + 1))
#define END(block) (DATA(block) + (block)->capacity)
#define ROOM(block) ((size_t)(END(block) - (block)->freeptr))
#define MAX(a, b) ((a) > (b) ? (a) : (b))

/* Standard blocks of destroyed zones are kept for the next zones, up to
 * ZONE_CACHEBLOCKS of them (64 MiB): a process that loads page after page
 * then reuses the memory of the last page instead of having the system clear
 * fresh pages for every load, which costs about a third of a load. Every
 * allocation is zero-filled by carve(), so a reused block needs no clearing.
 * The list is shared by all threads behind a spin lock, taken once per block.
 * Only a process that loads again keeps blocks: until a zone is created after
 * one was destroyed, a destroyed zone's blocks go back to the allocator, so a
 * command that loads one page gives them to its later work (the page view, the
 * document) instead of holding them beside it to the end.
 * Memory checkers need every block given back: their builds keep no blocks. */
#define ZONE_CACHEBLOCKS 8192

#if (defined(__GNUC__) || defined(__clang__)) && !defined(ZPB_ASAN_POISON) && \
    !defined(ZPB_VALGRIND_POOLS)
#define ZONE_KEEPBLOCKS 1
static zone_s* keptblocks; /* chained through nextblock */
static size_t keptcount;
static char keptlock;
static int reloading; /* set once a zone is created after a zonedestroy() */
static int destroyed; /* set by the first zonedestroy() */

static void lockkept(void) {
  while (__atomic_test_and_set(&keptlock, __ATOMIC_ACQUIRE)) {
  }
}

static void unlockkept(void) { __atomic_clear(&keptlock, __ATOMIC_RELEASE); }

static zone_s* takekept(void) {
  zone_s* block;
  lockkept();
  block = keptblocks;
  if (block != NULL) {
    keptblocks = block->nextblock;
    keptcount--;
  }
  unlockkept();
  return block;
}

/* Blocks of zonetake() are kept too, by their two sizes, up to ZONE_CACHETAKEN bytes in all. */
#define ZONE_CACHETAKEN ((size_t)64 * 1024 * 1024)
static zone_s* keptsmall;
static zone_s* keptlarge;
static size_t keptbytes;

static zone_s* takekepttaken(size_t capacity) {
  zone_s** list = capacity == ZONE_TAKESMALL   ? &keptsmall
                  : capacity == ZONE_TAKELARGE ? &keptlarge
                                               : NULL;
  zone_s* block = NULL;
  if (list == NULL) return NULL;
  lockkept();
  block = *list;
  if (block != NULL) {
    *list = block->nextblock;
    keptbytes -= capacity;
  }
  unlockkept();
  return block;
}

/* Under the lock: keeps a block of zonetake() if there is room. */
static int keeptaken(zone_s* block) {
  zone_s** list = block->capacity == ZONE_TAKESMALL   ? &keptsmall
                  : block->capacity == ZONE_TAKELARGE ? &keptlarge
                                                      : NULL;
  if (list == NULL || keptbytes + block->capacity > ZONE_CACHETAKEN) return 0;
  block->nextblock = *list;
  *list = block;
  keptbytes += block->capacity;
  return 1;
}
#else
#define ZONE_KEEPBLOCKS 0
#endif

static zone_s* newblock(size_t capacity) {
  zone_s* block = NULL;
#if ZONE_KEEPBLOCKS
  if (capacity == ZONE_BLOCKSIZE) block = takekept();
#endif
  if (block == NULL) block = (zone_s*)malloc(sizeof(zone_s) + capacity);
  if (block == NULL) {
    perror("malloc");
    exit(-1);
  }
  block->nextblock = NULL;
  block->freeptr = DATA(block);
  block->sizelists = NULL;
  block->capacity = capacity;
  block->olderroom = 0;
  ZONECHECK_NEWBLOCK(DATA(block), capacity);
  return block;
}

zone_s* zonecreate(void) {
  zone_s* zone;
#if ZONE_KEEPBLOCKS
  if (__atomic_load_n(&destroyed, __ATOMIC_RELAXED))
    __atomic_store_n(&reloading, 1, __ATOMIC_RELAXED);
#endif
  zone = newblock(ZONE_BLOCKSIZE);
  ZONECHECK_CREATEPOOL(zone);
  ZONECHECK_HEADER(zone, zone);
  zone->sizelists = keymapcreate(zone);
  return zone;
}

/* After a walk from `first` to `last` found no room: the rooms seen behind
 * `first` and the bound behind `last` bound what lies behind every block of
 * the walk, so the next request of that size stops at `first`. */
static void tighten(zone_s* first, zone_s* last) {
  zone_s* block;
  size_t most = last->olderroom;
  for (block = first->nextblock; block != last->nextblock; block = block->nextblock)
    most = MAX(most, ROOM(block));
  for (block = first; block != last; block = block->nextblock) block->olderroom = most;
}

/* Places `size` bytes aligned to `align` in `block` if they fit. */
static void* carve(zone_s* zone, zone_s* block, size_t size, size_t align) {
  uintptr_t at;
  (void)zone; /* used by the memory-checker hooks only */
  at = ((uintptr_t)block->freeptr + (align - 1)) & ~(uintptr_t)(align - 1);
  unsigned char* p = (unsigned char*)at;
  if (p > END(block) || (size_t)(END(block) - p) < size) return NULL;
  block->freeptr = p + size;
  ZONECHECK_ALLOC(zone, p, size);
  memset(p, 0, size);
  return p;
}

void* zonealloc(size_t size, zone_s* zone) {
  size_t align = size >= 8 ? 8 : size >= 4 ? 4 : 2;
  for (;;) {
    zone_s *block, *last = NULL;
    void* p;
    if (zone->sizelists != NULL && zone->sizelists->root != NULL) {
      /* Nothing releases chunks, so the map stays empty and the lookup is
       * skipped; the step is kept so a released chunk would be reused first. */
      void* chunk = keymapfind(zone->sizelists, (uint32_t)size);
      if (chunk != NULL) {
        *keymapslot(zone->sizelists, (uint32_t)size) = *(void**)chunk;
        memset(chunk, 0, size);
        return chunk;
      }
    }
    if ((p = carve(zone, zone, size, align)) != NULL) return p;
    /* The grown blocks in chain order, until one whose bound says that no
     * block behind it has room. */
    for (block = zone->nextblock; block != NULL; block = block->nextblock) {
      if ((p = carve(zone, block, size, align)) != NULL) return p;
      last = block;
      if (size > block->olderroom) break;
    }
    if (last != NULL) tighten(zone->nextblock, last);
    zonegrow(size + ZONE_GROWSLACK, zone);
  }
}

void zonegrow(size_t n, zone_s* zone) {
  zone_s* block = newblock(n > ZONE_BLOCKSIZE ? n : ZONE_BLOCKSIZE);
  zone_s* older = zone->nextblock;
  ZONECHECK_HEADER(zone, block);
  if (older != NULL) block->olderroom = MAX(ROOM(older), older->olderroom);
  block->nextblock = zone->nextblock;
  zone->nextblock = block;
}

/* A block of zonetake(): its data area starts ZONE_TAKEALIGN-aligned after the header. */
#define ZONE_TAKEALIGN 16
#define TAKEN(block) ((unsigned char*)(block) + ZONE_TAKEOFFSET)
#define ZONE_TAKEOFFSET ((sizeof(zone_s) + ZONE_TAKEALIGN - 1) / ZONE_TAKEALIGN * ZONE_TAKEALIGN)

/* Large blocks ask the system for huge pages where it has them: one fault then brings in 2 MiB
 * instead of 4 KiB, and a load of a large page takes thousands fewer faults. Elsewhere, or when
 * the system says no, the block is used as it is. */
static void askhugepages(unsigned char* data, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t huge = (uintptr_t)2 * 1024 * 1024;
  uintptr_t from = ((uintptr_t)data + huge - 1) & ~(huge - 1);
  uintptr_t to = ((uintptr_t)data + n) & ~(huge - 1);
  if (to > from) (void)madvise((void*)from, (size_t)(to - from), MADV_HUGEPAGE);
#else
  (void)data;
  (void)n;
#endif
}

void* zonetake(size_t n, zone_s* zone) {
  zone_s* block = NULL;
  zone_s* older = zone->nextblock;
#if ZONE_KEEPBLOCKS
  block = n == ZONE_TAKESTANDARD ? takekept() : takekepttaken(n);
#endif
  if (block == NULL) {
    /* The header sits in the first ZONE_TAKEOFFSET bytes: capacity counts from DATA(), so the
     * block's room (END() - freeptr) is zero once freeptr is put at its end. */
    block = (zone_s*)malloc(ZONE_TAKEOFFSET + n);
    if (block == NULL) {
      perror("malloc");
      exit(-1);
    }
    if (n >= ZONE_TAKELARGE) askhugepages(TAKEN(block), n);
  }
  block->capacity = ZONE_TAKEOFFSET + n - sizeof(zone_s);
  block->freeptr = END(block);
  block->sizelists = NULL;
  block->olderroom = older != NULL ? MAX(ROOM(older), older->olderroom) : 0;
  ZONECHECK_NEWBLOCK(DATA(block), block->capacity);
  ZONECHECK_HEADER(zone, block);
  ZONECHECK_ALLOC(zone, TAKEN(block), n);
  block->nextblock = older;
  zone->nextblock = block;
  return TAKEN(block);
}

void zonedestroy(zone_s* zone) {
  zone_s *block = zone, *next;
#if ZONE_KEEPBLOCKS
  zone_s *keep = NULL, *keeptail = NULL;
  size_t keepn = 0, room;
  int keeping;
#endif
  if (zone == NULL) return;
#if ZONE_KEEPBLOCKS
  __atomic_store_n(&destroyed, 1, __ATOMIC_RELAXED);
  keeping = __atomic_load_n(&reloading, __ATOMIC_RELAXED);
  lockkept();
  room = keeping ? ZONE_CACHEBLOCKS - keptcount : 0;
  unlockkept();
#endif
  for (; block != NULL; block = next) {
    next = block->nextblock;
    ZONECHECK_FREEBLOCK(DATA(block), block->capacity);
#if ZONE_KEEPBLOCKS
    if (keeping && block->capacity != ZONE_BLOCKSIZE &&
        block->capacity + sizeof(zone_s) > ZONE_TAKEOFFSET) {
      size_t taken = block->capacity + sizeof(zone_s) - ZONE_TAKEOFFSET;
      if (taken == ZONE_TAKESMALL || taken == ZONE_TAKELARGE) {
        int kept;
        block->capacity = taken; /* the list's measure: the size zonetake() asked for */
        lockkept();
        kept = keeptaken(block);
        unlockkept();
        if (kept) continue;
      }
    }
    if (block->capacity == ZONE_BLOCKSIZE && keepn < room) {
      block->nextblock = keep;
      if (keep == NULL) keeptail = block;
      keep = block;
      keepn++;
      continue;
    }
#endif
    free(block);
  }
#if ZONE_KEEPBLOCKS
  if (keep != NULL) {
    lockkept();
    keeptail->nextblock = keptblocks;
    keptblocks = keep;
    keptcount += keepn;
    unlockkept();
  }
#endif
  /* Last: the pool's pieces include the block headers that the walk reads. Only the
   * zone's address is used here, as the pool's name. */
  ZONECHECK_DESTROYPOOL(zone);
}

char* zonestrdup(const char* text, zone_s* zone) {
  size_t n = strlen(text) + 1;
  char* copy = (char*)zonealloc(n, zone);
  memcpy(copy, text, n);
  return copy;
}
