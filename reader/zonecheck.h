/* zonecheck.h - tells memory checkers about zone storage.
 *
 * Under ZPB_ASAN_POISON the unused part of every block is poisoned, so that a
 * read or write past a zone allocation is caught by AddressSanitizer. Under
 * ZPB_VALGRIND_POOLS each zone is described to valgrind as a memory pool whose
 * pieces are the allocations. Otherwise every hook compiles to nothing.
 *
 * The header of every block is described as a piece of its zone too, so that a leak
 * checker follows a zone from its first block through the block chain and the pointers
 * kept in headers (sizelists): a zone whose first block is still referenced holds its
 * pieces reachable, and a zone that is dropped without zonedestroy() is reported as lost,
 * piece by piece, with the stack of each allocation. A piece that nothing points to while
 * its zone lives (a load's stream record, for one) counts as lost to a leak check run
 * before the zone is destroyed.
 */
#ifndef ZPB_READER_ZONECHECK_H
#define ZPB_READER_ZONECHECK_H

#include <stdint.h>

#if defined(ZPB_ASAN_POISON)
#include <sanitizer/asan_interface.h>
#define ZONECHECK_NEWBLOCK(data, n) ASAN_POISON_MEMORY_REGION((data), (n))
#define ZONECHECK_FREEBLOCK(data, n) ASAN_UNPOISON_MEMORY_REGION((data), (n))
#define ZONECHECK_ALLOC(zone, p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#define ZONECHECK_CREATEPOOL(zone) ((void)0)
#define ZONECHECK_DESTROYPOOL(zone) ((void)0)
#define ZONECHECK_HEADER(zone, block) ((void)0)
#elif defined(ZPB_VALGRIND_POOLS)
#include <valgrind/memcheck.h>
#define ZONECHECK_NEWBLOCK(data, n) VALGRIND_MAKE_MEM_NOACCESS((data), (n))
#define ZONECHECK_FREEBLOCK(data, n) VALGRIND_MAKE_MEM_UNDEFINED((data), (n))
/* A request of 0 bytes is no piece at all: described as one, it would share its address
 * with the next piece and valgrind would take the pool for corrupt. */
#define ZONECHECK_ALLOC(zone, p, n)                         \
  do {                                                      \
    if ((n) != 0) VALGRIND_MEMPOOL_ALLOC((zone), (p), (n)); \
  } while (0)
#define ZONECHECK_CREATEPOOL(zone) VALGRIND_CREATE_MEMPOOL((zone), 0, 1)
#define ZONECHECK_DESTROYPOOL(zone) VALGRIND_DESTROY_MEMPOOL((zone))
#define ZONECHECK_HEADER(zone, block) VALGRIND_MEMPOOL_ALLOC((zone), (block), sizeof(zone_s))
#else
#define ZONECHECK_NEWBLOCK(data, n) ((void)0)
#define ZONECHECK_FREEBLOCK(data, n) ((void)0)
#define ZONECHECK_ALLOC(zone, p, n) ((void)0)
#define ZONECHECK_CREATEPOOL(zone) ((void)0)
#define ZONECHECK_DESTROYPOOL(zone) ((void)0)
#define ZONECHECK_HEADER(zone, block) ((void)0)
#endif

#endif /* ZPB_READER_ZONECHECK_H */
