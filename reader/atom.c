/* atom.c - interned texts: sharded open-addressing tables, texts kept by epoch. */
#include "reader/atom.h"

#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(_WIN32)
#include <malloc.h>
#endif

#include "reader/keyedhash.h"
#include "reader/siphash.h"

#if defined(ZPB_ASAN_POISON)
#include <sanitizer/asan_interface.h>
#define ATOMCHECK_FREED(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ATOMCHECK_REUSED(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#elif defined(ZPB_VALGRIND_POOLS)
#include <valgrind/memcheck.h>
#define ATOMCHECK_FREED(p, n) VALGRIND_MAKE_MEM_NOACCESS((p), (n))
#define ATOMCHECK_REUSED(p, n) VALGRIND_MAKE_MEM_UNDEFINED((p), (n))
#else
#define ATOMCHECK_FREED(p, n) ((void)0)
#define ATOMCHECK_REUSED(p, n) ((void)0)
#endif

/* One slot: an interned text, its tag and the newest epoch that interned it, kept to 32 bits so
 * that a slot stays 16 bytes (an epoch per page would take over a century of pages per second to
 * wrap); a null text marks a free slot. The tag holds the low ATOM_TAGBITS bits of the text's key
 * (which pick the slot: kept so that growth need not hash the text again) and, above them, the
 * text's length up to ATOM_TAGLONG: a probe reads only texts of the same length and key bits, and
 * compares them in one memcmp. */
typedef struct atomslot_s {
  uint32_t tag;
  uint32_t stamp;
  char* text;
} atomslot_s;

#define ATOM_TAGBITS 24
#define ATOM_TAGLONG 255u /* this length and longer share one tag value */
#define TAG(key, n)                                          \
  ((uint32_t)((key) & (((uint64_t)1 << ATOM_TAGBITS) - 1)) | \
   (uint32_t)((n) < ATOM_TAGLONG ? (n) : ATOM_TAGLONG) << ATOM_TAGBITS)

/* The table is split into 2^ATOM_SHARDBITS shards by the top bits of a text's
 * key, each with a lock of its own: eight threads interning at once meet in
 * one shard about one time in eight. */
#define ATOM_SHARDBITS 6
#define ATOM_SHARDS (1u << ATOM_SHARDBITS)

/* A shard starts with 2^ATOM_FIRSTBITS slots and doubles before it is more
 * than half full, so a lookup probes about two slots. A page interns a few
 * thousand to a few hundred thousand distinct texts over all the shards. */
#define ATOM_FIRSTBITS 5

/* Texts are stored in size classes of ATOM_GRAIN bytes, so that a freed
 * text's room serves a later text of its class. Texts of up to ATOM_SMALLMAX
 * bytes (the reader's strings, names and messages all fit) come from chunks
 * of the arena of the thread that interned them first; longer ones are
 * allocated one by one. */
#define ATOM_GRAIN 16
#define ATOM_SMALLMAX 1024
#define ATOM_CLASSES (ATOM_SMALLMAX / ATOM_GRAIN)

/* Text storage is per thread: each thread that interns a new text takes an arena of its own,
 * whose chunks only that thread writes. Stored in the shards' chunks, the texts of pages loaded
 * on eight threads lay side by side, so that every later read of a text (the analyses' strlen,
 * the load's own compare) waited for a line another core had just written, and reusing a freed
 * room read a link the sweeping thread had written. A text's room still serves anyone's lookup;
 * once freed (by whichever thread sweeps) it goes back to its arena's thread: the sweep lists it
 * and hands the list over under the arena's lock, and the owner takes it when it runs short. A
 * freed room is never written by the sweep. Arenas outlive their threads: a thread's end puts
 * its arena aside for the next thread that starts. */
typedef struct atomarena_s atomarena_s;

/* A chunk of an arena: ATOM_CHUNKBYTES aligned to their size, so that a text's arena is found
 * from its address; its header on a line of its own. */
#define ATOM_CHUNKBYTES ((size_t)64 << 10)
typedef union atomchunk_u {
  struct {
    union atomchunk_u* next;
    atomarena_s* owner;
    int slab; /* carved from the huge-page slabs */
  } head;
  unsigned char line[64];
} atomchunk_u;
#define ATOM_CHUNKDATA (ATOM_CHUNKBYTES - sizeof(atomchunk_u))

/* Rooms of one size class, as a stack of their addresses. */
typedef struct atomrooms_s {
  char** rooms;
  size_t count, cap;
} atomrooms_s;

struct atomarena_s {
  /* The owner's alone. */
  unsigned char *bump, *bumpend; /* the free end of the newest chunk */
  atomchunk_u* chunks;
  size_t chunkcount;
  atomrooms_s freed[ATOM_CLASSES + 1]; /* per class: rooms to reuse */
  atomarena_s* next;                   /* every arena, under arenalock */
  atomarena_s* nextidle;               /* arenas of threads that ended, under arenalock */
  /* The sweep's alone, under sweeplock: rooms freed by the sweep running now. */
  atomrooms_s pending[ATOM_CLASSES + 1];
  size_t pendingcount;
  atomarena_s* nextpending;
  /* Between the sweep and the owner, under lock, on lines of their own. */
  union {
    struct {
      int lock;
      size_t count; /* rooms in returned; read by the owner without the lock */
    } s;
    unsigned char line[64];
  } back;
  atomrooms_s returned[ATOM_CLASSES + 1];
};

/* Storage of the emptied table is kept for the next one, as zone blocks are:
 * a benchmark or host that tears the table down between pages, and a shard
 * whose sweep shrank its slots, then reuse memory the process already has
 * instead of having the system clear fresh pages, which costs a third of a
 * small load. Up to ATOM_KEEPCHUNKS bytes of chunks are kept, and each shard
 * keeps one slot array of every size up to 2^ATOM_KEEPBITS slots (all of them
 * at most twice its largest array), 64 MiB in all at most. Memory checkers need every
 * block given back: their builds keep nothing. */
#if !defined(ZPB_ASAN_POISON) && !defined(ZPB_VALGRIND_POOLS)
#define ATOM_KEEP 1
#else
#define ATOM_KEEP 0
#endif
#define ATOM_KEEPCHUNKS ((size_t)32 << 20)
#define ATOM_KEEPBITS 14

/* Large slot arrays (those of a table sized for a large page) lie in huge pages where the system
 * has them: a lookup's slot is a random place in megabytes of slots, and with small pages nearly
 * every lookup (and the prefetch of its slot) would first wait for the processor to walk the
 * page tables. Arrays of ATOM_SLABMIN bytes up to a huge page are carved from huge pages kept for
 * arrays of their size, larger ones get huge pages of their own. The pieces are reused, never
 * given back (the table's memory follows its largest size). Memory checkers' builds, and systems
 * without huge pages, allocate every array on its own. */
#if ATOM_KEEP && defined(__linux__) && defined(MADV_HUGEPAGE)
#define ATOM_HUGE 1
#else
#define ATOM_HUGE 0
#endif
#define ATOM_HUGEBYTES ((size_t)2 << 20)
#define ATOM_SLABMIN ((size_t)64 << 10)
#define ATOM_SLABCLASSES 5 /* 64 KiB to 1 MiB */

/* A shard's lock and count of texts, written by every lookup that takes the shard, lie on a line
 * apart from its array's address and size, which change only when the array is replaced: a load
 * reads those for every text of a batch (atomnmany()) before it takes any lock, and would
 * otherwise wait for the line of the last thread that added a text to the shard. */
typedef struct atomshard_s {
  union {
    struct {
      int lock; /* 0: free; see shardlock() */
      size_t used;
    } s;
    unsigned char line[64];
  } w;
  atomslot_s* slots; /* null until the shard's first text */
  size_t slotcount;
#if ATOM_KEEP
  atomslot_s* keptslots[ATOM_KEEPBITS + 1]; /* by log2 of the slot count */
#endif
} atomshard_s;

/* Shards on cache lines of their own, so that two threads in two shards do not
 * fight over one line. */
typedef union atomshardline_u {
  atomshard_s shard;
  unsigned char line[((sizeof(atomshard_s) + 63) / 64) * 64];
} atomshardline_u;

#if defined(__GNUC__) || defined(__clang__)
#define ATOM_LINEALIGNED __attribute__((aligned(64)))
#else
#define ATOM_LINEALIGNED
#endif
static atomshardline_u shards[ATOM_SHARDS] ATOM_LINEALIGNED;
static pthread_once_t atomonce = PTHREAD_ONCE_INIT;
static int atomready; /* set, with release, once atominit() has run */

/* The epochs. atomnow is written under epochlock and read by atom() without
 * it; holds[e - atomfloor] counts the holds of epoch e, for atomfloor <= e <=
 * atomnow. Every text stamped before atomfloor has been freed. */
static pthread_mutex_t epochlock = PTHREAD_MUTEX_INITIALIZER;
/* One sweep at a time, outside epochlock so that holds and releases never
 * wait for one. */
static pthread_mutex_t sweeplock = PTHREAD_MUTEX_INITIALIZER;
static atomepoch_t atomnow = 1;
static atomepoch_t atomfloor = 1;
static size_t* holds;
static size_t holdcap;

/* The secret of the slot keys, made once per process. Texts come from page
 * files of any origin: with a key an outsider cannot predict, no set of texts
 * can be made to crowd one probe run, as texts sharing one atomhash() could. */
static uint64_t atomsecret[2];

/* Texts of up to ATOM_NHMAX bytes (every string of a page) are keyed by a universal hash under
 * a random key of ATOM_NHMAX bytes: each eight bytes of the text, as two 32-bit halves, are added
 * to two key words and the two sums multiplied, and the products added up modulo 2^64, with one
 * more such term of the length. Two different texts get the same sum for at most one key in 2^31,
 * whatever texts a page holds, so a page made without the key cannot crowd a probe run; the sum is
 * then mixed so that every bit of the slot key depends on all of its bits. It takes a multiply
 * per eight bytes where SipHash takes rounds of a dozen steps. Longer texts take SipHash-1-3. */
#define ATOM_NHMAX 256
static uint32_t atomnhkey[ATOM_NHMAX / 4 + 2];

static void nomemory(void) {
  perror("malloc");
  exit(-1);
}

uint32_t atomhash(const char* text) {
  uint32_t h = 1;
  const unsigned char* p = (const unsigned char*)text;
  for (; *p != 0; p++) h = h * 257u + *p;
  return h;
}

static inline uint64_t load64(const unsigned char* p) {
  uint64_t x;
  memcpy(&x, p, 8);
  return x;
}

static inline uint32_t load32(const unsigned char* p) {
  uint32_t x;
  memcpy(&x, p, 4);
  return x;
}

/* One term of the universal hash: eight bytes x against the key words k[0] and k[1]. */
static inline uint64_t nhterm(uint64_t x, const uint32_t* k) {
  return (uint64_t)(uint32_t)((uint32_t)x + k[0]) * (uint32_t)((uint32_t)(x >> 32) + k[1]);
}

/* The slot key of the text's n bytes under the process's secret. Bytes are read in the machine's
 * order, never past the text: the last one to seven bytes by loads that overlap, which for a
 * given length still give each text its own words. */
static inline uint64_t slotkey(const unsigned char* p, size_t n) {
  const uint32_t* k = atomnhkey;
  uint64_t sum;
  size_t i, r;
  if (n > ATOM_NHMAX) return siphash13(atomsecret, p, n);
  sum = (uint64_t)(uint32_t)((uint32_t)n + k[ATOM_NHMAX / 4]) * k[ATOM_NHMAX / 4 + 1];
  for (i = 0; i + 8 <= n; i += 8) sum += nhterm(load64(p + i), k + i / 4);
  r = n - i;
  if (r >= 4)
    sum += nhterm((uint64_t)load32(p + i) | (uint64_t)load32(p + i + r - 4) << 32, k + i / 4);
  else if (r != 0)
    sum += nhterm((uint64_t)p[i] | (uint64_t)p[i + r / 2] << 8 | (uint64_t)p[i + r - 1] << 16,
                  k + i / 4);
  sum ^= sum >> 33;
  sum *= 0xFF51AFD7ED558CCDull;
  sum ^= sum >> 33;
  sum *= 0xC4CEB9FE1A85EC53ull;
  return sum ^ (sum >> 33);
}

/* The table's keys come from the process's secret, each word the keyed hash of its own number:
 * no word tells anything of another or of the secret. */
static void atomseed(void) {
  const uint64_t* secret = keyedsecret();
  uint64_t i;
  for (i = 0; i < 2 + sizeof atomnhkey / sizeof atomnhkey[0]; i++) {
    const uint64_t word = siphash13(secret, (const unsigned char*)&i, sizeof i);
    if (i < 2)
      atomsecret[i] = word;
    else
      atomnhkey[i - 2] = (uint32_t)(word >> 32);
  }
}

static pthread_key_t arenakey;
static void arenaidle(void* arena);

static void atominit(void) {
  atomseed();
  if (pthread_key_create(&arenakey, arenaidle) != 0) nomemory();
  __atomic_store_n(&atomready, 1, __ATOMIC_RELEASE);
}

/* A shard is held for a lookup of a few hundred instructions, a page's load takes one for each
 * text its cache does not know: its lock is one word, taken by one atomic exchange and given back
 * by a plain store, where a system mutex takes an atomic operation each way and a call. A thread
 * that finds it taken spins a little, then gives its processor away between tries (a shard may
 * be held longer while it grows or is swept). */
#define ATOM_SPINS 64

static void spinwait(int* lock) {
  for (;;) {
    unsigned i;
    for (i = 0; i < ATOM_SPINS; i++) {
      if (__atomic_load_n(lock, __ATOMIC_RELAXED) == 0 &&
          __atomic_exchange_n(lock, 1, __ATOMIC_ACQUIRE) == 0)
        return;
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
      __builtin_ia32_pause();
#endif
    }
    sched_yield();
  }
}

static inline void spinlock(int* lock) {
  if (__atomic_exchange_n(lock, 1, __ATOMIC_ACQUIRE) != 0) spinwait(lock);
}

static inline void spinunlock(int* lock) { __atomic_store_n(lock, 0, __ATOMIC_RELEASE); }

static inline void shardlock(atomshard_s* shard) { spinlock(&shard->w.s.lock); }

static inline void shardunlock(atomshard_s* shard) { spinunlock(&shard->w.s.lock); }

/* The first use of the table makes the secret and the locks, once. */
static inline void atomready_(void) {
  if (!__atomic_load_n(&atomready, __ATOMIC_ACQUIRE)) pthread_once(&atomonce, atominit);
}

#if ATOM_HUGE
static pthread_mutex_t slablock = PTHREAD_MUTEX_INITIALIZER;
static void* slabfree[ATOM_SLABCLASSES]; /* free pieces of 64 KiB << class, linked */

/* bytes (a multiple of ATOM_HUGEBYTES) in huge pages. */
static void* hugealloc(size_t bytes) {
  void* p = NULL;
  if (posix_memalign(&p, ATOM_HUGEBYTES, bytes) != 0) nomemory();
  (void)madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

static unsigned slabclass(size_t bytes) {
  unsigned c = 0;
  while ((ATOM_SLABMIN << c) < bytes) c++;
  return c;
}

/* An array of bytes (a power of two, at least ATOM_SLABMIN), not cleared. */
static void* slabtake(size_t bytes) {
  unsigned c;
  void* p;
  if (bytes >= ATOM_HUGEBYTES) return hugealloc(bytes);
  c = slabclass(bytes);
  pthread_mutex_lock(&slablock);
  if (slabfree[c] == NULL) {
    unsigned char* chunk = (unsigned char*)hugealloc(ATOM_HUGEBYTES);
    size_t off;
    for (off = 0; off < ATOM_HUGEBYTES; off += bytes) {
      *(void**)(void*)(chunk + off) = slabfree[c];
      slabfree[c] = chunk + off;
    }
  }
  p = slabfree[c];
  slabfree[c] = *(void**)p;
  pthread_mutex_unlock(&slablock);
  return p;
}

static void slabgive(void* p, size_t bytes) {
  unsigned c;
  if (bytes >= ATOM_HUGEBYTES) {
    free(p);
    return;
  }
  c = slabclass(bytes);
  pthread_mutex_lock(&slablock);
  *(void**)p = slabfree[c];
  slabfree[c] = p;
  pthread_mutex_unlock(&slablock);
}
#endif

static size_t storedsize(size_t n) { return (n + ATOM_GRAIN - 1) / ATOM_GRAIN * ATOM_GRAIN; }

/* Memory aligned to align (a power of two, at least a pointer's size). */
static void* alignedalloc(size_t bytes, size_t align) {
  void* p;
#if defined(_WIN32)
  p = _aligned_malloc(bytes, align);
#else
  if (posix_memalign(&p, align, bytes) != 0) p = NULL;
#endif
  if (p == NULL) nomemory();
  return p;
}

static void alignedfree(void* p) {
#if defined(_WIN32)
  _aligned_free(p);
#else
  free(p);
#endif
}

/* Every arena, those of threads that ended, and the chunks of a torn-down table. */
static pthread_mutex_t arenalock = PTHREAD_MUTEX_INITIALIZER;
static atomarena_s* arenas;
static atomarena_s* idlearenas;
#if ATOM_KEEP
static atomchunk_u* keptchunks;
static size_t keptbytes;
#endif

/* At a thread's end: its arena waits for the next thread. Its texts stay where they are. */
static void arenaidle(void* arena) {
  pthread_mutex_lock(&arenalock);
  ((atomarena_s*)arena)->nextidle = idlearenas;
  idlearenas = (atomarena_s*)arena;
  pthread_mutex_unlock(&arenalock);
}

/* The calling thread's arena. */
static atomarena_s* myarena(void) {
  atomarena_s* arena = (atomarena_s*)pthread_getspecific(arenakey);
  if (arena != NULL) return arena;
  pthread_mutex_lock(&arenalock);
  arena = idlearenas;
  if (arena != NULL) {
    idlearenas = arena->nextidle;
  } else {
    arena = (atomarena_s*)alignedalloc(sizeof(atomarena_s), 64);
    memset(arena, 0, sizeof(atomarena_s));
    arena->next = arenas;
    arenas = arena;
  }
  pthread_mutex_unlock(&arenalock);
  if (pthread_setspecific(arenakey, arena) != 0) nomemory();
  return arena;
}

static void pushroom(atomrooms_s* rooms, char* room) {
  if (rooms->count == rooms->cap) {
    size_t cap = rooms->cap != 0 ? rooms->cap * 2 : 64;
    char** grown = (char**)realloc(rooms->rooms, cap * sizeof(char*));
    if (grown == NULL) nomemory();
    rooms->rooms = grown;
    rooms->cap = cap;
  }
  rooms->rooms[rooms->count++] = room;
}

/* Moves every room of from onto to. */
static void moverooms(atomrooms_s* to, atomrooms_s* from) {
  if (from->count == 0) return;
  if (to->count == 0 && to->cap < from->cap) {
    atomrooms_s swap = *to;
    *to = *from;
    *from = swap;
    return;
  }
  if (to->count + from->count > to->cap) {
    size_t cap = to->cap != 0 ? to->cap : 64;
    char** grown;
    while (cap < to->count + from->count) cap *= 2;
    grown = (char**)realloc(to->rooms, cap * sizeof(char*));
    if (grown == NULL) nomemory();
    to->rooms = grown;
    to->cap = cap;
  }
  memcpy(to->rooms + to->count, from->rooms, from->count * sizeof(char*));
  to->count += from->count;
  from->count = 0;
}

/* The owner takes back the rooms the sweeps freed. */
static void takeback(atomarena_s* arena) {
  unsigned c;
  spinlock(&arena->back.s.lock);
  for (c = 0; c <= ATOM_CLASSES; c++) moverooms(&arena->freed[c], &arena->returned[c]);
  __atomic_store_n(&arena->back.s.count, (size_t)0, __ATOMIC_RELAXED);
  spinunlock(&arena->back.s.lock);
}

/* A new chunk for arena: a kept one, else from the huge-page slabs once the arena is large (a
 * lookup that finds its text compares it, at a random place in megabytes of texts), else from
 * the heap. */
static atomchunk_u* newchunk(atomarena_s* arena) {
  atomchunk_u* chunk = NULL;
#if ATOM_KEEP
  pthread_mutex_lock(&arenalock);
  chunk = keptchunks;
  if (chunk != NULL) {
    keptchunks = chunk->head.next;
    keptbytes -= ATOM_CHUNKBYTES;
  }
  pthread_mutex_unlock(&arenalock);
#endif
  if (chunk == NULL) {
#if ATOM_HUGE
    if (arena->chunkcount >= 8) {
      chunk = (atomchunk_u*)slabtake(ATOM_CHUNKBYTES);
      chunk->head.slab = 1;
    } else
#endif
    {
      chunk = (atomchunk_u*)alignedalloc(ATOM_CHUNKBYTES, ATOM_CHUNKBYTES);
      chunk->head.slab = 0;
    }
  }
  chunk->head.owner = arena;
  chunk->head.next = arena->chunks;
  arena->chunks = chunk;
  arena->chunkcount++;
  return chunk;
}

static void dropchunk(atomchunk_u* chunk) {
#if ATOM_KEEP
  if (keptbytes + ATOM_CHUNKBYTES <= ATOM_KEEPCHUNKS) {
    chunk->head.next = keptchunks;
    keptchunks = chunk;
    keptbytes += ATOM_CHUNKBYTES;
    return;
  }
#endif
#if ATOM_HUGE
  if (chunk->head.slab) {
    slabgive(chunk, ATOM_CHUNKBYTES);
    return;
  }
#endif
  alignedfree(chunk);
}

/* Room for a text of n bytes (zero included), from the calling thread's arena: one of its freed
 * rooms of the text's class, else the newest chunk. */
static char* store(const char* text, size_t n) {
  size_t size = storedsize(n);
  char* room;
  if (n > ATOM_SMALLMAX) {
    room = (char*)malloc(n);
    if (room == NULL) nomemory();
  } else {
    atomarena_s* arena = myarena();
    atomrooms_s* freed = &arena->freed[size / ATOM_GRAIN];
    if (freed->count == 0 && __atomic_load_n(&arena->back.s.count, __ATOMIC_RELAXED) != 0)
      takeback(arena);
    if (freed->count != 0) {
      room = freed->rooms[--freed->count];
      ATOMCHECK_REUSED(room, size);
    } else {
      if ((size_t)(arena->bumpend - arena->bump) < size) {
        /* The old chunk's tail (less than one text) is left unused. */
        atomchunk_u* chunk = newchunk(arena);
        arena->bump = (unsigned char*)(chunk + 1);
        arena->bumpend = arena->bump + ATOM_CHUNKDATA;
      }
      room = (char*)arena->bump;
      arena->bump += size;
    }
  }
  memcpy(room, text, n);
  return room;
}

/* Arenas with rooms pending in the sweep running now. */
static atomarena_s* pendingarenas;

/* Frees the stored text of a slot, from a sweep (under sweeplock); its length comes from the
 * tag where the tag holds it, so that a freed text is not read. The room waits in its arena's
 * pending rooms for the sweep's end (handback()). */
static void unstore(const atomslot_s* slot) {
  char* text = slot->text;
  const uint32_t tagged = slot->tag >> ATOM_TAGBITS;
  size_t n = (tagged < ATOM_TAGLONG ? tagged : strlen(text)) + 1, size = storedsize(n);
  atomarena_s* arena;
  if (n > ATOM_SMALLMAX) {
    free(text);
    return;
  }
  arena = ((atomchunk_u*)((uintptr_t)text & ~(uintptr_t)(ATOM_CHUNKBYTES - 1)))->head.owner;
  if (arena->pendingcount++ == 0) {
    arena->nextpending = pendingarenas;
    pendingarenas = arena;
  }
  pushroom(&arena->pending[size / ATOM_GRAIN], text);
  ATOMCHECK_FREED(text, size);
}

/* At a sweep's end: every arena's freed rooms go back to it, under its lock once. */
static void handback(void) {
  while (pendingarenas != NULL) {
    atomarena_s* arena = pendingarenas;
    unsigned c;
    pendingarenas = arena->nextpending;
    spinlock(&arena->back.s.lock);
    for (c = 0; c <= ATOM_CLASSES; c++) moverooms(&arena->returned[c], &arena->pending[c]);
    __atomic_store_n(&arena->back.s.count, arena->back.s.count + arena->pendingcount,
                     __ATOMIC_RELAXED);
    spinunlock(&arena->back.s.lock);
    arena->pendingcount = 0;
  }
}

#if ATOM_KEEP
/* log2 of count, a power of two. */
static unsigned slotbits(size_t count) {
  unsigned bits = 0;
  while (((size_t)1 << bits) < count) bits++;
  return bits;
}
#endif

/* count free slots, from the shard's kept arrays when one fits. */
static atomslot_s* newslots(atomshard_s* shard, size_t count) {
  atomslot_s* slots;
#if ATOM_KEEP
  unsigned bits = slotbits(count);
  if (bits <= ATOM_KEEPBITS && shard->keptslots[bits] != NULL) {
    slots = shard->keptslots[bits];
    shard->keptslots[bits] = NULL;
    memset(slots, 0, count * sizeof(atomslot_s));
    return slots;
  }
#else
  (void)shard;
#endif
#if ATOM_HUGE
  if (count * sizeof(atomslot_s) >= ATOM_SLABMIN) {
    slots = (atomslot_s*)slabtake(count * sizeof(atomslot_s));
    memset(slots, 0, count * sizeof(atomslot_s));
    return slots;
  }
#endif
  slots = (atomslot_s*)calloc(count, sizeof(atomslot_s));
  if (slots == NULL) nomemory();
  return slots;
}

/* Keeps or frees an array of count slots that the shard no longer uses. */
static void dropslots(atomshard_s* shard, atomslot_s* slots, size_t count) {
#if ATOM_KEEP
  unsigned bits = slotbits(count);
  if (slots != NULL && bits <= ATOM_KEEPBITS && shard->keptslots[bits] == NULL) {
    shard->keptslots[bits] = slots;
    return;
  }
#else
  (void)shard;
#endif
#if ATOM_HUGE
  if (slots != NULL && count * sizeof(atomslot_s) >= ATOM_SLABMIN) {
    slabgive(slots, count * sizeof(atomslot_s));
    return;
  }
#else
  (void)count;
#endif
  free(slots);
}

/* Puts a slot into an array of count (a power of two) free-enough slots. */
static void place(atomslot_s* slots, size_t count, const atomslot_s* slot, uint64_t key) {
  size_t at;
  for (at = (size_t)key & (count - 1); slots[at].text != NULL; at = (at + 1) & (count - 1)) {
  }
  slots[at] = *slot;
}

/* The key bits that pick a slot of an array of count slots: the tag holds enough of them up to
 * 2^ATOM_TAGBITS slots a shard, beyond that the text is hashed again. */
static uint64_t placekey(const atomslot_s* slot, size_t count) {
  if (count <= ((size_t)1 << ATOM_TAGBITS)) return slot->tag;
  return slotkey((const unsigned char*)slot->text, strlen(slot->text));
}

/* Gives the shard count slots and puts every text whose stamp is at least
 * keep back; the others are freed. */
static void rebuild(atomshard_s* shard, size_t count, uint32_t keep) {
  atomslot_s* old = shard->slots;
  size_t oldcount = shard->slotcount, i, used = 0;
  atomslot_s* slots = newslots(shard, count);
  for (i = 0; i < oldcount; i++) {
    if (old[i].text == NULL) continue;
    if (old[i].stamp < keep) {
      unstore(&old[i]);
      continue;
    }
    place(slots, count, &old[i], placekey(&old[i], count));
    used++;
  }
  __atomic_store_n(&shard->w.s.used, used, __ATOMIC_RELAXED);
  dropslots(shard, old, oldcount);
  /* Stored atomically: atomnmany() reads them without the lock, only to prefetch. */
  __atomic_store_n(&shard->slots, slots, __ATOMIC_RELAXED);
  __atomic_store_n(&shard->slotcount, count, __ATOMIC_RELAXED);
}

/* The slot count growth would give a shard of n texts: room for one more at
 * most half full. */
static size_t slotsfor(size_t n) {
  size_t count = (size_t)1 << ATOM_FIRSTBITS;
  while (2 * (n + 1) > count) count *= 2;
  return count;
}

/* The interned copy of text, n bytes long, whose key is key. */
static const char* intern(const char* text, size_t n, uint64_t key) {
  atomshard_s* shard = &shards[key >> (64 - ATOM_SHARDBITS)].shard;
  const uint32_t tag = TAG(key, n);
  uint32_t now;
  size_t at, mask;
  char* copy;
  shardlock(shard);
  /* Read under the shard's lock: at least the epoch of any hold this thread
   * took before the call. */
  now = (uint32_t)__atomic_load_n(&atomnow, __ATOMIC_RELAXED);
  if (2 * (shard->w.s.used + 1) > shard->slotcount)
    rebuild(shard, shard->slotcount != 0 ? shard->slotcount * 2 : slotsfor(0), 0);
  mask = shard->slotcount - 1;
  for (at = (size_t)key & mask; shard->slots[at].text != NULL; at = (at + 1) & mask) {
    atomslot_s* slot = &shard->slots[at];
    /* Equal tags: both texts are n bytes long, or both at least ATOM_TAGLONG. */
    if (slot->tag == tag &&
        (n < ATOM_TAGLONG ? memcmp(slot->text, text, n) == 0 : strcmp(slot->text, text) == 0)) {
      /* Only ever later: a thread that read an older epoch must not shorten
       * the life another thread's newer hold relies on. */
      if (slot->stamp < now) slot->stamp = now;
      copy = slot->text;
      shardunlock(shard);
      return copy;
    }
  }
  copy = store(text, n + 1);
  shard->slots[at].tag = tag;
  shard->slots[at].text = copy;
  shard->slots[at].stamp = (uint32_t)now;
  /* Stored atomically: atomreserve() reads it without the lock. */
  __atomic_store_n(&shard->w.s.used, shard->w.s.used + 1, __ATOMIC_RELAXED);
  shardunlock(shard);
  return copy;
}

const char* atom(const char* text) { return atomn(text, strlen(text)); }

const char* atomn(const char* text, size_t n) {
  atomready_();
  return intern(text, n, slotkey((const unsigned char*)text, n));
}

const char* atommemo(atommemo_s* memo, const char* text) {
  return atommemon(memo, text, strlen(text));
}

const char* atommemon(atommemo_s* memo, const char* text, size_t n) {
  size_t at;
  uint64_t key;
  atomready_();
  key = slotkey((const unsigned char*)text, n);
  if (memo == NULL) return intern(text, n, key);
  /* Bits the shards and the slots use least. */
  at = (size_t)(key >> 32) & (ATOM_MEMOSLOTS - 1);
  if (memo->keys[at] != key || memo->texts[at] == NULL || strcmp(memo->texts[at], text) != 0) {
    memo->keys[at] = key;
    memo->texts[at] = intern(text, n, key);
  }
  return memo->texts[at];
}

void atomreserve(size_t texts) {
  size_t each = texts / ATOM_SHARDS;
  unsigned i;
  if (each == 0) return;
  atomready_();
  for (i = 0; i < ATOM_SHARDS; i++) {
    atomshard_s* shard = &shards[i].shard;
    size_t count;
    /* A shard that has the room already is passed by without its lock: loads on many threads
     * reserve for every page, and each lock taken would wait behind a sweep or another load.
     * Read without the lock the figures may be stale; that only makes a reservation early or
     * late, never a lookup wrong. */
    if (slotsfor(__atomic_load_n(&shard->w.s.used, __ATOMIC_RELAXED) + each) <=
        __atomic_load_n(&shard->slotcount, __ATOMIC_RELAXED))
      continue;
    shardlock(shard);
    count = slotsfor(shard->w.s.used + each);
    if (count > shard->slotcount) rebuild(shard, count, 0);
    shardunlock(shard);
  }
}

/* Asks for the cache line of the slot where a lookup of key starts. The shard's array is read
 * without its lock: it may be replaced meanwhile, and then the line fetched is of no use, but
 * a prefetch of any address is harmless. */
static inline void prefetchslot(uint64_t key) {
#if defined(__GNUC__) || defined(__clang__)
  atomshard_s* shard = &shards[key >> (64 - ATOM_SHARDBITS)].shard;
  atomslot_s* slots = __atomic_load_n(&shard->slots, __ATOMIC_RELAXED);
  size_t count = __atomic_load_n(&shard->slotcount, __ATOMIC_RELAXED);
  if (slots != NULL) __builtin_prefetch(&slots[(size_t)key & (count - 1)]);
#else
  (void)key;
#endif
}

void atomnmany(const char* const* texts, const size_t* lengths, const char** out, size_t count) {
  uint64_t keys[ATOM_BATCH];
  size_t base, i;
  atomready_();
  for (base = 0; base < count; base += ATOM_BATCH) {
    size_t m = count - base < ATOM_BATCH ? count - base : ATOM_BATCH;
    for (i = 0; i < m; i++) {
      keys[i] = slotkey((const unsigned char*)texts[base + i], lengths[base + i]);
      prefetchslot(keys[i]);
    }
    for (i = 0; i < m; i++) out[base + i] = intern(texts[base + i], lengths[base + i], keys[i]);
  }
}

/* Frees every text of the shard stamped before keep in its own array. Each freed slot takes the
 * next slot of its probe run that may move back into it (linear probing's deletion by backward
 * shift), so every text that stays is found as before. The walk starts after a free slot (there
 * is one: a shard is at most half full), which no probe run crosses: slots are only ever moved
 * back into holes at or after the walk's place, never into slots it has passed. */
static void purge(atomshard_s* shard, uint32_t keep) {
  atomslot_s* slots = shard->slots;
  const size_t count = shard->slotcount, mask = count - 1;
  size_t start = 0, k, used = shard->w.s.used;
  while (slots[start].text != NULL) start++;
  for (k = 1; k < count;) {
    const size_t at = (start + k) & mask;
    size_t hole, j;
    if (slots[at].text == NULL || slots[at].stamp >= keep) {
      k++;
      continue;
    }
    unstore(&slots[at]);
    used--;
    for (hole = at, j = (at + 1) & mask; slots[j].text != NULL; j = (j + 1) & mask) {
      const size_t home = (size_t)placekey(&slots[j], count) & mask;
      /* slots[j] may fill the hole unless its home lies after the hole, up to j. */
      if (((j - home) & mask) >= ((j - hole) & mask)) {
        slots[hole] = slots[j];
        hole = j;
      }
    }
    slots[hole].text = NULL;
    /* The slot at `at` may hold a text moved back into it: looked at again. */
  }
  __atomic_store_n(&shard->w.s.used, used, __ATOMIC_RELAXED);
}

/* Frees, shard by shard, every text stamped before keep. */
static void sweep(uint32_t keep) {
  unsigned i;
  atomready_();
  for (i = 0; i < ATOM_SHARDS; i++) {
    atomshard_s* shard = &shards[i].shard;
    size_t j, live = 0;
    shardlock(shard);
    for (j = 0; j < shard->slotcount; j++)
      if (shard->slots[j].text != NULL && shard->slots[j].stamp >= keep) live++;
    if (live != shard->w.s.used) {
      /* A shard that would shrink to a quarter or less gets a smaller array; one that keeps most
       * of its size frees its texts in place, so that pages in flight on other threads, whose
       * texts stay, neither wait for every text to be placed again nor grow the array back. */
      if (slotsfor(live) * 4 <= shard->slotcount)
        rebuild(shard, slotsfor(live), keep);
      else
        purge(shard, keep);
    }
    shardunlock(shard);
  }
  handback();
}

/* Under epochlock: moves the floor up to the oldest epoch that is held or
 * current. Returns the new floor when it moved (the texts below it are to be
 * swept), else 0. */
static atomepoch_t settle(void) {
  atomepoch_t floor = atomfloor, now = atomnow;
  size_t gone;
  while (floor < now && holds[floor - atomfloor] == 0) floor++;
  if (floor == atomfloor) return 0;
  gone = (size_t)(floor - atomfloor);
  memmove(holds, holds + gone, (holdcap - gone) * sizeof(size_t));
  memset(holds + holdcap - gone, 0, gone * sizeof(size_t));
  __atomic_store_n(&atomfloor, floor, __ATOMIC_RELAXED);
  return floor;
}

/* After epochlock is let go: frees what lies below floor. Sound outside the
 * lock: the floor only rises, every hold is of an epoch at or above it, and a
 * text found again is stamped at or above it under its shard's lock before a
 * sweep of that shard can see it. A sweep already running is left to itself;
 * the next one frees what it did not. */
static void sweepbelow(atomepoch_t floor) {
  if (floor == 0 || pthread_mutex_trylock(&sweeplock) != 0) return;
  sweep((uint32_t)__atomic_load_n(&atomfloor, __ATOMIC_RELAXED)); /* at least floor */
  pthread_mutex_unlock(&sweeplock);
}

/* Under epochlock: room in holds for every epoch up to the current one. */
static void holdroom(void) {
  size_t need = (size_t)(atomnow - atomfloor) + 1, cap = holdcap != 0 ? holdcap : 8;
  size_t* grown;
  if (need <= holdcap) return;
  while (cap < need) cap *= 2;
  grown = (size_t*)realloc(holds, cap * sizeof(size_t));
  if (grown == NULL) nomemory();
  memset(grown + holdcap, 0, (cap - holdcap) * sizeof(size_t));
  holds = grown;
  holdcap = cap;
}

atomepoch_t atomhold(void) {
  atomepoch_t epoch;
  pthread_mutex_lock(&epochlock);
  holdroom();
  epoch = atomnow;
  holds[epoch - atomfloor]++;
  pthread_mutex_unlock(&epochlock);
  return epoch;
}

void atomretain(atomepoch_t epoch) {
  if (epoch == 0) return;
  pthread_mutex_lock(&epochlock);
  if (epoch >= atomfloor && epoch <= atomnow && holds[epoch - atomfloor] != 0)
    holds[epoch - atomfloor]++;
  pthread_mutex_unlock(&epochlock);
}

void atomrelease(atomepoch_t epoch) {
  atomepoch_t floor = 0;
  if (epoch == 0) return;
  pthread_mutex_lock(&epochlock);
  if (epoch >= atomfloor && epoch <= atomnow && holds[epoch - atomfloor] != 0) {
    holds[epoch - atomfloor]--;
    floor = settle();
  }
  pthread_mutex_unlock(&epochlock);
  sweepbelow(floor);
}

void atomadvance(void) {
  atomepoch_t floor;
  pthread_mutex_lock(&epochlock);
  __atomic_store_n(&atomnow, atomnow + 1, __ATOMIC_RELAXED);
  holdroom();
  floor = settle();
  pthread_mutex_unlock(&epochlock);
  sweepbelow(floor);
}

size_t atomcount(void) {
  size_t total = 0;
  unsigned i;
  atomready_();
  for (i = 0; i < ATOM_SHARDS; i++) {
    shardlock(&shards[i].shard);
    total += shards[i].shard.w.s.used;
    shardunlock(&shards[i].shard);
  }
  return total;
}

void atomteardown(void) {
  atomarena_s* arena;
  unsigned i;
  atomready_();
  for (i = 0; i < ATOM_SHARDS; i++) {
    atomshard_s* shard = &shards[i].shard;
    size_t j;
    for (j = 0; j < shard->slotcount; j++)
      /* Only a text whose tag says ATOM_TAGLONG or longer can be one of its own. */
      if (shard->slots[j].text != NULL && shard->slots[j].tag >> ATOM_TAGBITS == ATOM_TAGLONG &&
          strlen(shard->slots[j].text) + 1 > ATOM_SMALLMAX)
        free(shard->slots[j].text);
    dropslots(shard, shard->slots, shard->slotcount);
    __atomic_store_n(&shard->slots, (atomslot_s*)NULL, __ATOMIC_RELAXED);
    __atomic_store_n(&shard->slotcount, (size_t)0, __ATOMIC_RELAXED);
    __atomic_store_n(&shard->w.s.used, (size_t)0, __ATOMIC_RELAXED);
  }
  pthread_mutex_lock(&arenalock);
  for (arena = arenas; arena != NULL; arena = arena->next) {
    unsigned c;
    while (arena->chunks != NULL) {
      atomchunk_u* next = arena->chunks->head.next;
      dropchunk(arena->chunks);
      arena->chunks = next;
    }
    arena->bump = arena->bumpend = NULL;
    arena->chunkcount = 0;
    arena->pendingcount = 0;
    arena->back.s.count = 0;
    for (c = 0; c <= ATOM_CLASSES; c++) {
      atomrooms_s* lists[3];
      unsigned k;
      lists[0] = &arena->freed[c];
      lists[1] = &arena->pending[c];
      lists[2] = &arena->returned[c];
      for (k = 0; k < 3; k++) {
        lists[k]->count = 0;
#if !ATOM_KEEP
        free(lists[k]->rooms);
        lists[k]->rooms = NULL;
        lists[k]->cap = 0;
#endif
      }
    }
  }
  pendingarenas = NULL;
#if !ATOM_KEEP
  /* Memory checkers see every block given back: the arenas of threads that ended and the
   * caller's own go; an arena still bound to another live thread stays (empty) for it. */
  {
    atomarena_s* mine = (atomarena_s*)pthread_getspecific(arenakey);
    atomarena_s** link = &arenas;
    while (*link != NULL) {
      atomarena_s* each = *link;
      atomarena_s* idle = idlearenas;
      while (idle != NULL && idle != each) idle = idle->nextidle;
      if (each == mine || idle != NULL) {
        *link = each->next;
        alignedfree(each);
      } else {
        link = &each->next;
      }
    }
    idlearenas = NULL;
    if (mine != NULL) (void)pthread_setspecific(arenakey, NULL);
  }
#endif
  pthread_mutex_unlock(&arenalock);
  free(holds);
  holds = NULL;
  holdcap = 0;
  atomnow = 1;
  atomfloor = 1;
}
