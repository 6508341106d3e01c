/* zone.h - memory zones: chains of large blocks handed out by bumping a pointer.
 *
 * A zone is identified by its first block. Storage comes zero-filled, is never
 * given back piece by piece, and lives until zonedestroy() of its zone. The
 * functions never return null: when the system allocator fails they report
 * "malloc" through perror() and end the process with status -1.
 *
 * Not thread-safe: a zone belongs to one user at a time.
 */
#ifndef ZPB_READER_ZONE_H
#define ZPB_READER_ZONE_H

#include <stddef.h>

#include "module/zpb_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Length of the data area of a standard block. A page's nodes are small
 * (16 to 64 bytes), so one system allocation serves a few hundred of them. */
#define ZONE_BLOCKSIZE 8000

/* Room added to a growth request so that its start can be rounded up to the
 * largest alignment zonealloc() uses. */
#define ZONE_GROWSLACK 8

struct keymap_s;

/* Header of one block; its data area of `capacity` bytes follows directly. */
typedef struct zone_s {
  struct zone_s* nextblock;   /* next block of the zone; null in the last */
  unsigned char* freeptr;     /* first free byte of this block's data area */
  struct keymap_s* sizelists; /* first block only: request size -> released chunks */
  size_t capacity;            /* length of the data area in bytes */
  /* An upper bound of the free room of every block behind this one in the
   * chain (0 when none is). Rooms only shrink, so a bound stays true; a walk
   * that finds no room tightens the bounds of the blocks it passed. Lets
   * zonealloc() stop walking old, nearly full blocks that cannot serve a
   * request, without changing which block does. */
  size_t olderroom;
} zone_s;

/* A new zone of one standard block with an empty sizelists map. */
ZPB_READER_API zone_s* zonecreate(void);

/* `size` zero bytes from the zone, aligned to 8 (size >= 8), 4 (4..7) or 2
 * (0..3). The first block with room serves the request (first fit, in chain
 * order); when none has room the zone grows. */
ZPB_READER_API void* zonealloc(size_t size, zone_s* zone);

/* Adds one block of max(n, ZONE_BLOCKSIZE) bytes directly behind the first. */
ZPB_READER_API void zonegrow(size_t n, zone_s* zone);

/* `n` bytes (n > 0) that are NOT zero-filled, aligned to 16, in a block of their own that the
 * zone adds directly behind the first and that no later zonealloc() uses: storage for a user
 * that carves many small pieces itself. Blocks of ZONE_TAKESTANDARD, ZONE_TAKESMALL and
 * ZONE_TAKELARGE bytes are kept for later zones when their zone is destroyed, as standard blocks
 * are. */
ZPB_READER_API void* zonetake(size_t n, zone_s* zone);

/* The n that makes zonetake() give a block of the standard size, kept like any standard block. */
#define ZONE_TAKESTANDARD \
  ((size_t)ZONE_BLOCKSIZE + sizeof(zone_s) - (sizeof(zone_s) + 15) / 16 * 16)
#define ZONE_TAKESMALL ((size_t)64 * 1024)
#define ZONE_TAKELARGE ((size_t)4 * 1024 * 1024)

/* Frees every block of the zone; does nothing for null. */
ZPB_READER_API void zonedestroy(zone_s* zone);

/* A copy of `text`, terminating zero included, allocated in the zone. */
ZPB_READER_API char* zonestrdup(const char* text, zone_s* zone);

#ifdef __cplusplus
}
#endif

#endif /* ZPB_READER_ZONE_H */
