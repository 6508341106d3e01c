/* scanpage.c - reads the header, the records and the trailer of a page. */
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "reader/atom.h"
#include "reader/binpage.h"

/* Characters are taken from the stream's buffer without locking it: a
 * stream belongs to one load on one thread. */
#if defined(_WIN32)
#define BIN_GETC(f) _getc_nolock(f)
#elif defined(_POSIX_C_SOURCE) || defined(__unix__) || defined(__APPLE__)
#define BIN_GETC(f) getc_unlocked(f)
#else
#define BIN_GETC(f) getc(f)
#endif

/* 1 when the machine stores words big-endian, so that the words of a
 * big-endian page can be copied as they stand and those of a little-endian
 * page need their bytes exchanged. */
#if defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define BIN_HOSTBIGENDIAN 1
#else
#define BIN_HOSTBIGENDIAN 0
#endif

static const char premature[] = "premature end of file";
static const char notapage[] = "file does not appear to be a brx binary file";
static const char twobyte[] = "Trying to open two byte zpb file. Please delete the zpb file.";

/* A short read: the end of the file, or a read error the system reports. */
static BIN_NORETURN void shortread(binstream_s* stream) {
  if (ferror(stream->file)) streamfail(stream, 1, NULL);
  streamfail(stream, 0, premature);
}

/* Fills scanpage's read-ahead block again, keeping the byte of a word that
 * the last block cut in two, until it holds at least one whole word. */
static void refill(binstream_s* stream) {
  size_t left = stream->inlen - stream->inpos; /* 0 or 1 */
  if (left != 0) stream->inbuf[0] = stream->inbuf[stream->inpos];
  stream->inpos = 0;
  stream->inlen = left;
  while (stream->inlen < 2) {
    size_t got =
        fread(stream->inbuf + stream->inlen, 1, stream->inblock - stream->inlen, stream->file);
    if (got == 0) shortread(stream);
    stream->inlen += got;
  }
}

/* The next two bytes of the file as a little-endian value: from the
 * read-ahead block while scanpage runs, else from the file itself. */
static uint16_t rawword(binstream_s* stream) {
  int lo, hi;
  if (stream->peeked) {
    stream->peeked = 0;
    stream->consumed += 2;
    return stream->peekraw;
  }
  if (stream->inbuf != NULL) {
    const unsigned char* p;
    if (stream->inlen - stream->inpos < 2) refill(stream);
    p = stream->inbuf + stream->inpos;
    stream->inpos += 2;
    stream->consumed += 2;
    return (uint16_t)(p[0] | (p[1] << 8));
  }
  lo = BIN_GETC(stream->file);
  if (lo == EOF) shortread(stream);
  hi = BIN_GETC(stream->file);
  if (hi == EOF) shortread(stream);
  stream->consumed += 2;
  return (uint16_t)(lo | (hi << 8));
}

/* 1 when the page is a regular file (its size then in *size). Only then is the file read ahead: a
 * block read from a pipe, a FIFO or a terminal would wait for bytes after the
 * trailer that may never come, so those are read word by word, and the load
 * ends as soon as the trailer has arrived. */
static int isregularfile(FILE* file, long* size) {
#if defined(_WIN32)
  struct _stat st;
  if (_fstat(_fileno(file), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return 0;
#else
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
#endif
  *size = (long)st.st_size;
  return 1;
}

static binword_t normal(const binstream_s* stream, uint16_t raw) {
  return stream->swapbytes ? (binword_t)((raw >> 8) | (raw << 8)) : raw;
}

/* The next word's value, left in the stream so that the next read returns
 * the same two bytes again. It costs no system call and no seek: the word
 * stays in the read-ahead block, or is held in the stream. */
static binword_t peekword(binstream_s* stream) {
  if (stream->inbuf != NULL && !stream->peeked) {
    const unsigned char* p;
    if (stream->inlen - stream->inpos < 2) refill(stream);
    p = stream->inbuf + stream->inpos;
    return normal(stream, (uint16_t)(p[0] | (p[1] << 8)));
  }
  if (!stream->peeked) {
    uint16_t raw = rawword(stream);
    stream->consumed -= 2;
    stream->peekraw = raw;
    stream->peeked = 1;
  }
  return normal(stream, stream->peekraw);
}

void scan(binstream_s* stream, int count, binword_t* words) {
  int i;
  if (count & 1) internalerror("scan");
  if (stream->inbuf != NULL && !stream->peeked && stream->inlen - stream->inpos >= (size_t)count) {
    /* The whole run is in the block: no check per word. */
    const unsigned char* p = stream->inbuf + stream->inpos;
    if (stream->swapbytes == BIN_HOSTBIGENDIAN) {
      memcpy(words, p, (size_t)count); /* stored in the machine's own order */
    } else {
      memcpy(words, p, (size_t)count);
      for (i = 0; i < count / 2; i++) words[i] = (binword_t)((words[i] >> 8) | (words[i] << 8));
    }
    stream->inpos += (size_t)count;
    stream->consumed += count;
    return;
  }
  for (i = 0; i < count / 2; i++) words[i] = normal(stream, rawword(stream));
}

/* scanstring() that also gives the string's length byte: every byte of
 * buffer before that length is written, whatever zero bytes the text holds. */
static char* scanstringn(binstream_s* stream, char* buffer, unsigned* lengthbyte) {
  binword_t s0 = normal(stream, rawword(stream));
  unsigned length = s0 >> 8, at = 1;
  *lengthbyte = length;
  size_t rest = (size_t)length / 2 * 2; /* bytes of the words after s0 */
  buffer[0] = (char)(s0 & 0xFF);
  if (stream->inbuf != NULL && !stream->peeked && stream->inlen - stream->inpos >= rest) {
    /* The whole string is in the block. Each word holds its high byte first:
     * the second byte of a little-endian pair, the first of a big-endian one. */
    const unsigned char* p = stream->inbuf + stream->inpos;
    size_t i = 0;
    if (stream->swapbytes) {
      memcpy(buffer + 1, p, rest); /* the bytes stand in the text's order */
    } else {
      /* Exchange the bytes of every word, eight bytes at a time. */
      const uint64_t low = 0x00FF00FF00FF00FFull;
      for (; i + 8 <= rest; i += 8) {
        uint64_t x;
        memcpy(&x, p + i, 8);
        x = ((x >> 8) & low) | ((x & low) << 8);
        memcpy(buffer + 1 + i, &x, 8);
      }
      for (; i < rest; i += 2) {
        buffer[1 + i] = (char)p[i + 1];
        buffer[2 + i] = (char)p[i];
      }
    }
    stream->inpos += rest;
    stream->consumed += (long)rest;
    buffer[length] = 0;
    return buffer;
  }
  while (at < length) {
    binword_t w = normal(stream, rawword(stream));
    buffer[at++] = (char)(w >> 8);
    buffer[at++] = (char)(w & 0xFF);
  }
  buffer[length] = 0; /* drops the filler byte, or for length 0 the stray character */
  return buffer;
}

char* scanstring(binstream_s* stream, char* buffer) {
  unsigned length;
  return scanstringn(stream, buffer, &length);
}

/* The interned copies of the texts a load met, in front of the load's memo and atom(): a page
 * repeats names (property names, component names, values) thousands of times, and finding them
 * here costs a short hash and a comparison instead of the table's keyed hash, lock and probe. A
 * slot holds an interned text, its length and its hash; the slot of a text is picked by a hash of
 * its bytes. It lives in the load's zone and is used only while the load runs (and holds the
 * epoch of the texts it points to); every text it does not answer goes to the memo and atom(), so
 * the table ends up the same. The hash is not keyed: a page made to crowd one slot only sends its
 * texts on to the keyed table, as if there were no cache. */
/* The cache starts with 2^BIN_FRONTFIRST slots and grows, emptied, to 2^BIN_FRONTBITS as texts
 * come (once it has seen BIN_FRONTFILL texts a slot): a page of few texts, one that is nearly
 * all pins say, keeps it small, and the zone no larger than its records need. */
#define BIN_FRONTFIRST 6
#define BIN_FRONTBITS 11
/* A small page's cache stays at most a BIN_FRONTSHARE-th of its file, so that the load's memory
 * follows the page (a page of 500 KB: 1,024 slots). */
#define BIN_FRONTSHARE 16
#define BIN_FRONTFILL 4

/* A slot also holds the first BIN_FRONTSHORT bytes of its text, so that a short text (most
 * names are) is compared without reading the interned copy. */
#define BIN_FRONTSHORT 17

typedef struct binfront_s {
  const char* text; /* the interned copy; while pending, the copy waiting in the queue */
  uint32_t hash;
  uint16_t length;
  unsigned char first;   /* the text's first byte */
  unsigned char pending; /* 0, or 1 + the place in the queue of the text waiting for this slot */
  uint64_t word0, word1; /* its next sixteen bytes, the bytes past its end cleared */
} binfront_s;

/* Texts the cache does not know wait in a queue while the fast path reads on, and go to the
 * table in one batch (atomnmany()), which fetches their slots together instead of waiting for
 * each in turn. Their fields stay null until then, so the queue is used only by a load without
 * an observer, or with one that reads no texts during its calls (any other could look at the
 * chains' texts between records), and it is emptied before every
 * step that can fail and before the load returns: the table ends up as if each text had gone to
 * it at once. A waiting text has its cache slot at once, marked pending: the same text met again
 * before the batch goes (a net's name, say, on the next component's wire) waits for the first
 * one's interned copy instead of going to the table a second time. */
#define BIN_QUEUE ATOM_BATCH
#define BIN_QUEUEBYTES (BIN_QUEUE * 256)
/* Repeats of waiting texts, at most, before the queue is emptied. */
#define BIN_REPEATS (2 * BIN_QUEUE)
/* The fast path copies a string eight bytes at a time: up to this many bytes from where it
 * starts, its terminating zero included. */
#define BIN_TEXTROOM (1 + 256 + 8)

typedef struct binqueue_s {
  size_t count, used, repeats;  /* texts waiting; bytes of store in use; repeats waiting */
  const char* texts[BIN_QUEUE]; /* their copies, in store */
  size_t lengths[BIN_QUEUE];
  const char** fields[BIN_QUEUE];         /* where each interned copy goes */
  binfront_s* slots[BIN_QUEUE];           /* and the cache slot that was given it */
  const char** repeatfields[BIN_REPEATS]; /* where a repeat's copy goes */
  unsigned char repeatof[BIN_REPEATS];    /* the place in the queue of the text it repeats */
  char store[BIN_QUEUEBYTES];
} binqueue_s;

typedef struct bintextcache_s {
  binfront_s* slots; /* 2^bits, zero-filled: empty */
  unsigned bits;
  unsigned maxbits;  /* the largest the slots grow to */
  size_t seen;       /* texts looked up since the slots were made, until they are largest */
  atommemo_s* memo;  /* the load's memo, behind the cache; null: none */
  binqueue_s* queue; /* null: every text goes to the table at once */
  zone_s* zone;      /* where the slots and the queue come from */
  int mayqueue;      /* 1: no observer reads texts during the load, texts may wait */
  /* Where the fast path copies the next string: the load's text buffer, or, once there is a
   * queue, the free end of its store, so that a text that waits was copied once. */
  char* dest;
} bintextcache_s;

static void newslots(bintextcache_s* cache, unsigned bits) {
  cache->slots = (binfront_s*)zonealloc(((size_t)1 << bits) * sizeof(binfront_s), cache->zone);
  cache->bits = bits;
  cache->seen = 0;
}

/* Interns every text of the queue and puts each where it belongs. */
static void flushqueue(bintextcache_s* cache) {
  binqueue_s* q = cache->queue;
  const char* out[BIN_QUEUE];
  size_t i;
  if (q == NULL || q->count == 0) return;
  atomnmany(q->texts, q->lengths, out, q->count);
  for (i = 0; i < q->count; i++) {
    binfront_s* slot = q->slots[i];
    *q->fields[i] = out[i];
    if (slot->pending == i + 1) { /* not given to a later text meanwhile */
      slot->text = out[i];
      slot->pending = 0;
    }
  }
  for (i = 0; i < q->repeats; i++) *q->repeatfields[i] = out[q->repeatof[i]];
  q->count = q->used = q->repeats = 0;
  cache->dest = q->store;
}

/* The hot steps of the fast path are inlined whole, so that a text's key stays in registers:
 * stored and loaded back at once it would wait for the stores. */
#if defined(__GNUC__) || defined(__clang__)
#define BIN_INLINE inline __attribute__((always_inline))
#else
#define BIN_INLINE inline
#endif

#if defined(__GNUC__) || defined(__clang__)
#define BIN_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define BIN_LIKELY(x) (x)
#endif

/* Words of eight bytes in the machine's order, from bytes that need no alignment. */
static inline uint64_t load64(const char* p) {
  uint64_t x;
  memcpy(&x, p, 8);
  return x;
}

/* The first r bytes (1 to 8) of x, a word loaded from memory, the others cleared. */
static inline uint64_t firstbytes(uint64_t x, size_t r) {
  if (r >= 8) return x;
#if BIN_HOSTBIGENDIAN
  return x & ~(~(uint64_t)0 >> (8 * r));
#else
  return x & ((~(uint64_t)0) >> (64 - 8 * r));
#endif
}

/* 1 when one of the first r bytes (1 to 8) of x, loaded from memory, is zero. */
static inline int haszero(uint64_t x, size_t r) {
  const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  x = firstbytes(x, r) | ~firstbytes(~(uint64_t)0, r); /* the other bytes made nonzero */
  return ((x - ones) & ~x & highs) != 0;
}

/* What the cache knows of a text: its length, first byte, next sixteen bytes and hash. The
 * hash mixes the length and the first byte, then the further bytes eight at a time. The fast
 * path computes it as it copies a text, the slow one from the buffer; equal texts get equal
 * hashes either way. */
typedef struct binkey_s {
  size_t n;
  unsigned char first;
  uint64_t word0, word1;
  uint64_t h;
} binkey_s;

static BIN_INLINE void keystart(binkey_s* key, size_t n, unsigned char first) {
  key->n = n;
  key->first = n != 0 ? first : 0;
  key->word0 = key->word1 = 0;
  key->h = ((uint64_t)n << 8 | key->first) * 0x9E3779B97F4A7C15ull;
}

/* The bytes from 1 + i on, eight of them loaded in word, of which r belong to the text. */
static BIN_INLINE void keystep(binkey_s* key, size_t i, uint64_t word, size_t r) {
  uint64_t h;
  word = firstbytes(word, r);
  if (i == 0) key->word0 = word;
  if (i == 8) key->word1 = word;
  h = (key->h ^ word) * 0xFF51AFD7ED558CCDull;
  key->h = h ^ (h >> 32);
}

/* The key of the n bytes of a text in `text` (a buffer of BIN_STRINGBUF bytes). */
static void textkey(binkey_s* key, const char* text, size_t n) {
  size_t i;
  keystart(key, n, n != 0 ? (unsigned char)text[0] : 0);
  for (i = 0; 1 + i < n; i += 8) keystep(key, i, load64(text + 1 + i), n - 1 - i);
}

/* Sets *field to the interned copy of the text in `text` (zero at text[n]) with key `key`;
 * with defer, a text the cache does not know may wait in the queue. */
static BIN_INLINE void internkey(bintextcache_s* cache, const char* text, const binkey_s* key,
                                 const char** field, int defer) {
  const uint32_t hash = (uint32_t)key->h;
  const size_t n = key->n;
  binfront_s* slot;
  binfront_s entry;
  if (cache->bits < cache->maxbits && ++cache->seen > ((size_t)BIN_FRONTFILL << cache->bits)) {
    newslots(cache, cache->bits + 1 < cache->maxbits ? cache->bits + 2 : cache->maxbits);
    /* A page this far along has texts enough for the queue (empty until now: it is made
     * together with the largest slots). */
    if (cache->bits == cache->maxbits && cache->mayqueue)
      cache->queue = (binqueue_s*)zonealloc(sizeof(binqueue_s), cache->zone);
  }
  slot = &cache->slots[(hash * 0x9E3779B1u) >> (32 - cache->bits)];
  if (slot->text != NULL && slot->hash == hash && slot->length == n && slot->first == key->first &&
      slot->word0 == key->word0 && slot->word1 == key->word1 &&
      (n <= BIN_FRONTSHORT ||
       memcmp(slot->text + BIN_FRONTSHORT, text + BIN_FRONTSHORT, n - BIN_FRONTSHORT) == 0)) {
    if (slot->pending != 0) { /* the text waits in the queue: this one waits for its copy */
      binqueue_s* q = cache->queue;
      if (defer) {
        q->repeatfields[q->repeats] = field;
        q->repeatof[q->repeats] = (unsigned char)(slot->pending - 1);
        q->repeats++;
        *field = NULL; /* until the queue is emptied */
        if (q->repeats == BIN_REPEATS) flushqueue(cache);
        return;
      }
      flushqueue(cache); /* resolves the slot */
    }
    *field = slot->text;
    return;
  }
  entry.text = NULL;
  entry.pending = 0;
  entry.hash = hash;
  entry.length = (uint16_t)n;
  entry.first = key->first;
  entry.word0 = key->word0;
  entry.word1 = key->word1;
  if (defer && cache->queue != NULL) {
    /* The text stands at the free end of the store already (but right after the queue was
     * made: then it is copied there); there is room for it and the next, or the queue is
     * emptied now. */
    binqueue_s* q = cache->queue;
    char* copy = q->store + q->used;
    if (text != copy) memcpy(copy, text, n + 1);
    q->used += n + 1;
    q->texts[q->count] = copy;
    q->lengths[q->count] = n;
    q->fields[q->count] = field;
    *field = NULL; /* until the queue is emptied */
    q->slots[q->count] = slot;
    entry.text = copy;
    entry.pending = (unsigned char)(q->count + 1);
    *slot = entry;
    q->count++;
    if (q->count == BIN_QUEUE || BIN_QUEUEBYTES - q->used < BIN_TEXTROOM) flushqueue(cache);
    cache->dest = q->store + q->used;
    return;
  }
  entry.text = atommemon(cache->memo, text, n);
  *slot = entry;
  *field = entry.text;
}

/* The interned copy of the text in `text` (a buffer of BIN_STRINGBUF bytes), read with length
 * byte `length`: its bytes up to the first zero, whose number goes to *textlen. */
static const char* intern(bintextcache_s* cache, char* text, unsigned length, uint8_t* textlen) {
  const char* zero = (const char*)memchr(text, 0, length);
  size_t n = zero != NULL ? (size_t)(zero - text) : length;
  binkey_s key;
  const char* interned;
  text[n] = 0;
  *textlen = (uint8_t)n;
  textkey(&key, text, n);
  internkey(cache, text, &key, &interned, 0);
  return interned;
}

/* Reads one string of a record and interns it; its length goes to *textlen. */
static const char* scantext(binstream_s* stream, char* text, bintextcache_s* cache,
                            uint8_t* textlen) {
  unsigned n;
  scanstringn(stream, text, &n);
  return intern(cache, text, n, textlen);
}

/* Taking records straight from the read-ahead block. While the block holds the longest record
 * there can be but for a component's pins, a record is read with no check per word or string,
 * and its nodes come from runs of the zone that the load carves itself (memory checkers' builds
 * take every node from zonealloc(), so that each is a piece of its own to them). */
/* The table is made ready for one new text per this many bytes of a page: pages of many
 * records hold about one per 170 bytes (every component's own path, reference and nets). */
#define BIN_BYTESPERTEXT 192

#define BIN_FASTROOM (2 + BIN_PROPHEADBYTES + 2 * 256 + BIN_PROPTAILBYTES + 16)

#if !defined(ZPB_ASAN_POISON) && !defined(ZPB_VALGRIND_POOLS)
#define BIN_RUNS 1
#else
#define BIN_RUNS 0
#endif

/* The nodes of one load. */
typedef struct binnodes_s {
  zone_s* zone;
  unsigned char* start; /* the run being carved */
  unsigned char* at;
  unsigned char* end;
  size_t carved; /* bytes of the runs before it */
} binnodes_s;

#if BIN_RUNS
/* Runs grow with what the load has carved so far, so that the room left in the last one stays
 * small beside the rest: standard blocks for the first MiB, then 64 KiB, then 4 MiB (from 32 MiB
 * on, where huge pages pay). */
static void newrun(binnodes_s* nodes) {
  size_t n = nodes->carved < ((size_t)1 << 20)    ? ZONE_TAKESTANDARD
             : nodes->carved < ((size_t)32 << 20) ? ZONE_TAKESMALL
                                                  : ZONE_TAKELARGE;
  nodes->carved += (size_t)(nodes->at - nodes->start);
  nodes->start = nodes->at = (unsigned char*)zonetake(n, nodes->zone);
  nodes->end = nodes->at + n;
}
#endif

/* A zero-filled node of `size` bytes (a multiple of 8, at most 64). */
static inline void* node(binnodes_s* nodes, size_t size) {
#if BIN_RUNS
  void* p;
  if ((size_t)(nodes->end - nodes->at) < size) newrun(nodes);
  p = nodes->at;
  nodes->at += size;
  return p;
#else
  return zonealloc(size, nodes->zone);
#endif
}

#if BIN_RUNS
#define NEWNODE(nodes, type) ((type*)memset(node((nodes), sizeof(type)), 0, sizeof(type)))
#else
#define NEWNODE(nodes, type) ((type*)node((nodes), sizeof(type)))
#endif
/* A node whose every field the fast path writes before anything can fail: not cleared first.
 * (Memory checkers' builds clear it anyway: their nodes come from zonealloc().) */
#define FULLNODE(nodes, type) ((type*)node((nodes), sizeof(type)))

/* The bytes of every 16-bit word of x exchanged. */
static inline uint64_t swappairs(uint64_t x) {
  const uint64_t low = 0x00FF00FF00FF00FFull;
  return ((x >> 8) & low) | ((x & low) << 8);
}

/* count bytes of words from p into words, in the machine's order. The other byte order is
 * exchanged in registers on the way, from the file's bytes: exchanging the copy in place would
 * load words just stored by stores of another width, which the processor cannot forward (at
 * the tail of a property's record, a seventh of a big-endian load's time). */
/* Sixteen bytes of words from p to out with the bytes of every word exchanged: a loop of eight
 * the compiler turns into a few vector steps. */
static BIN_INLINE void swap16(unsigned char* out, const unsigned char* p) {
  uint16_t v[8];
  int k;
  memcpy(v, p, 16);
  for (k = 0; k < 8; k++) v[k] = (uint16_t)(v[k] >> 8 | v[k] << 8);
  memcpy(out, v, 16);
}

static BIN_INLINE void takewords(binword_t* words, const unsigned char* p, size_t count, int flip) {
  unsigned char* out = (unsigned char*)words;
  size_t i;
  uint64_t x;
  if (!flip) {
    memcpy(words, p, count);
    return;
  }
  if (count >= 16) {
    for (i = 0; i + 16 <= count; i += 16) swap16(out + i, p + i);
    if (i < count) swap16(out + count - 16, p + count - 16); /* overlapping words written */
    return;
  }
  if (count >= 8) {
    for (i = 0; i + 8 <= count; i += 8) {
      memcpy(&x, p + i, 8);
      x = swappairs(x);
      memcpy(out + i, &x, 8);
    }
    if (i < count) { /* the last eight bytes again, overlapping words already written */
      memcpy(&x, p + count - 8, 8);
      x = swappairs(x);
      memcpy(out + count - 8, &x, 8);
    }
    return;
  }
  for (i = 0; i < count / 2; i++) {
    uint16_t v;
    memcpy(&v, p + 2 * i, 2);
    words[i] = (binword_t)(v >> 8 | v << 8);
  }
}

/* The string at p, copied to cache->dest, interned into *field (at once or through the
 * queue) and its length put in *textlen; returns its bytes in the file. Its key is taken from the
 * words as they are copied, so the copy is not read back at once (which would wait for the stores).
 */
static BIN_INLINE size_t taketext(const unsigned char* p, bintextcache_s* cache, int bigendian,
                                  const char** field, uint8_t* textlen) {
  char* const text = cache->dest;
  const uint64_t low = 0x00FF00FF00FF00FFull;
  /* Big-endian: the length byte, then the text's bytes in order. Little-endian: the first
   * byte, the length byte, then each pair of bytes exchanged. */
  const unsigned length = bigendian ? p[0] : p[1];
  const unsigned char first = bigendian ? p[1] : p[0];
  const size_t rest = (size_t)length / 2 * 2;
  size_t i, n = length;
  binkey_s key;
  text[0] = (char)first;
  if (length != 0 && first == 0) n = 0;
  keystart(&key, n, first);
  for (i = 0; i < rest; i += 8) {
    uint64_t x;
    memcpy(&x, p + 2 + i, 8); /* may read past the string: the block has room */
    if (!bigendian) x = ((x >> 8) & low) | ((x & low) << 8);
    memcpy(text + 1 + i, &x, 8);
    if (1 + i < n) {
      size_t r = n - 1 - i; /* bytes of the text in x */
      if (haszero(x, r)) {  /* a zero ends the text early: rare, keyed again from the copy */
        n = 1 + i + (size_t)((const char*)memchr(text + 1 + i, 0, r) - (text + 1 + i));
        textkey(&key, text, n);
        break;
      }
      keystep(&key, i, x, r);
    }
  }
  text[n] = 0;
  *textlen = (uint8_t)n;
  internkey(cache, text, &key, field, 1);
  return 2 + rest;
}

/* Reads one whole record whose first word `w0` (of a known kind) is next in the block, with at
 * least BIN_FASTROOM bytes in the block. */
static BIN_INLINE const unsigned char* takerecord(binstream_s* stream, const unsigned char* p,
                                                  long consumed, binnodes_s* nodes, binset_s* set,
                                                  binword_t w0, bintextcache_s* cache, int flip,
                                                  int big) {
  const unsigned char* const start = p;
  /* Seven records in ten are properties: tested first, by a branch of their own, they mostly
   * skip the jump through the table of kinds, which guesses worse. */
  if (BIN_LIKELY((w0 & BINKW_MASK) == BINKW_PROP)) {
    binprop_s* prop = FULLNODE(nodes, binprop_s);
    prop->next = set->props;
    set->props = prop;
    takewords(prop->w, p, BIN_PROPHEADBYTES, flip);
    p += BIN_PROPHEADBYTES;
    p += taketext(p, cache, big, &prop->name, &prop->namelen);
    p += taketext(p, cache, big, &prop->value, &prop->valuelen);
    takewords(prop->p, p, BIN_PROPTAILBYTES, flip);
    return p + BIN_PROPTAILBYTES;
  }
  switch (w0 & BINKW_MASK) {
    case BINKW_COMP: {
      bincomp_s* comp = NEWNODE(nodes, bincomp_s);
      binword_t mid[2];
      int i, pins;
      comp->next = set->comps;
      set->comps = comp;
      takewords(comp->w, p, BIN_COMPHEADBYTES, flip);
      p += BIN_COMPHEADBYTES;
      p += taketext(p, cache, big, &comp->name, &comp->namelen);
      takewords(mid, p, BIN_COMPMIDBYTES, flip);
      p += BIN_COMPMIDBYTES;
      comp->version = mid[0];
      comp->nondPin = mid[1];
      pins = (int16_t)comp->nondPin;
      if (pins > 0 && (size_t)(stream->inbuf + stream->inlen - p) < (size_t)pins * 4 + 2) {
        /* Pins past the block: word by word, as scanrecord() reads them. */
        stream->inpos = (size_t)(p - stream->inbuf);
        stream->consumed = consumed + (long)(p - start);
        flushqueue(cache); /* the reads below can fail */
        for (i = 0; i < pins; i++) {
          binpin_s* pin = NEWNODE(nodes, binpin_s);
          pin->next = comp->pins;
          comp->pins = pin;
          scan(stream, 2, &pin->x);
          scan(stream, 2, &pin->y);
        }
        scan(stream, BIN_SOEBYTES, &comp->soe);
        return NULL;
      }
      for (i = 0; i < pins; i++) {
        binpin_s* pin = FULLNODE(nodes, binpin_s);
        binword_t xy[2];
        pin->next = comp->pins;
        comp->pins = pin;
        takewords(xy, p, 4, flip);
        p += 4;
        pin->x = xy[0];
        pin->y = xy[1];
      }
      takewords(&comp->soe, p, BIN_SOEBYTES, flip);
      p += BIN_SOEBYTES;
      break;
    }
    case BINKW_WIRE: {
      binwire_s* wire = FULLNODE(nodes, binwire_s);
      wire->next = set->wires;
      set->wires = wire;
      takewords(wire->w, p, BIN_WIREBYTES, flip);
      p += BIN_WIREBYTES;
      break;
    }
    case BINKW_ARC: {
      binarc_s* arc = FULLNODE(nodes, binarc_s);
      arc->next = set->arcs;
      set->arcs = arc;
      takewords(arc->w, p, BIN_ARCBYTES, flip);
      p += BIN_ARCBYTES;
      break;
    }
    case BINKW_NOTE: {
      binnote_s* note = FULLNODE(nodes, binnote_s);
      note->next = set->notes;
      set->notes = note;
      takewords(note->w, p, BIN_NOTEHEADBYTES, flip);
      p += BIN_NOTEHEADBYTES;
      p += taketext(p, cache, big, &note->text, &note->textlen);
      takewords(&note->soe, p, BIN_SOEBYTES, flip);
      p += BIN_SOEBYTES;
      break;
    }
    case BINKW_PROP: {
      binprop_s* prop = FULLNODE(nodes, binprop_s);
      prop->next = set->props;
      set->props = prop;
      takewords(prop->w, p, BIN_PROPHEADBYTES, flip);
      p += BIN_PROPHEADBYTES;
      p += taketext(p, cache, big, &prop->name, &prop->namelen);
      p += taketext(p, cache, big, &prop->value, &prop->valuelen);
      takewords(prop->p, p, BIN_PROPTAILBYTES, flip);
      p += BIN_PROPTAILBYTES;
      break;
    }
    default: { /* BINKW_CONN */
      binconn_s* conn = FULLNODE(nodes, binconn_s);
      conn->next = set->conns;
      set->conns = conn;
      takewords(conn->w, p, BIN_CONNHEADBYTES, flip);
      p += BIN_CONNHEADBYTES;
      p += taketext(p, cache, big, &conn->name, &conn->namelen);
      takewords(conn->t, p, BIN_CONNTAILBYTES, flip);
      p += BIN_CONNTAILBYTES;
      break;
    }
  }
  return p;
}

static void notify(const binstream_s* stream, long start, binword_t w0) {
  const binobserver_s* o = stream->observer;
  if (o != NULL && o->record != NULL)
    o->record(stream->observerctx, start, w0, stream->consumed - start);
}

/* Takes records straight from the block while it holds BIN_FASTROOM bytes and the next item is
 * a record of a known kind; returns how many it took. The block's position and the bytes
 * consumed stay in registers meanwhile (the texts' byte stores could change any field of the
 * stream as far as the compiler knows), and go back to the stream before every call out and
 * when it returns. */
static size_t takerecords(binstream_s* stream, binnodes_s* nodes, binpage_s* page,
                          binword_t headerword, bintextcache_s* cache) {
  const unsigned char* const end = stream->inbuf + stream->inlen;
  const unsigned char* p = stream->inbuf + stream->inpos;
  long consumed = stream->consumed;
  const int flip = stream->swapbytes != BIN_HOSTBIGENDIAN, big = stream->swapbytes;
  const binobserver_s* const o = stream->observer;
  binset_s* const sets[2] = {page->sets[0], page->sets[1]};
  size_t taken = 0;
  while ((size_t)(end - p) >= BIN_FASTROOM) {
    const uint16_t raw = (uint16_t)(p[0] | (p[1] << 8));
    const binword_t v = big ? (binword_t)(raw >> 8 | raw << 8) : raw;
    const unsigned kind = v & BINKW_MASK;
    const unsigned char* next;
    if (v == headerword || kind < BINKW_COMP || kind > BINKW_CONN) break;
    stream->itemoffset = consumed;
    next = takerecord(stream, p, consumed, nodes, sets[(v & BINKW_SETBIT) ? 1 : 0], v, cache, flip,
                      big);
    taken++;
    if (next == NULL) { /* read past the block, the stream brought up to date */
      notify(stream, consumed, v);
      return taken;
    }
    consumed += (long)(next - p);
    p = next;
    if (o != NULL && o->record != NULL) {
      stream->inpos = (size_t)(p - stream->inbuf);
      stream->consumed = consumed;
      notify(stream, stream->itemoffset, v);
    }
  }
  stream->inpos = (size_t)(p - stream->inbuf);
  stream->consumed = consumed;
  return taken;
}

/* Reads the record whose first word is `w0` into `set`. Each node is linked
 * into its chain before its words are read: a read that fails part way
 * leaves it linked with zero in the words not yet read. */
static void scanrecord(binstream_s* stream, binnodes_s* nodes, binset_s* set, binword_t w0,
                       char* text, char* message, bintextcache_s* cache) {
  switch (w0 & BINKW_MASK) {
    case BINKW_COMP: {
      bincomp_s* comp = NEWNODE(nodes, bincomp_s);
      binword_t mid[2];
      int i;
      comp->next = set->comps;
      set->comps = comp;
      scan(stream, BIN_COMPHEADBYTES, comp->w);
      comp->name = scantext(stream, text, cache, &comp->namelen);
      scan(stream, BIN_COMPMIDBYTES, mid);
      comp->version = mid[0];
      comp->nondPin = mid[1];
      for (i = 0; i < (int16_t)comp->nondPin; i++) {
        binpin_s* pin = NEWNODE(nodes, binpin_s);
        pin->next = comp->pins;
        comp->pins = pin;
        scan(stream, 2, &pin->x);
        scan(stream, 2, &pin->y);
      }
      scan(stream, BIN_SOEBYTES, &comp->soe);
      return;
    }
    case BINKW_WIRE: {
      binwire_s* wire = NEWNODE(nodes, binwire_s);
      wire->next = set->wires;
      set->wires = wire;
      scan(stream, BIN_WIREBYTES, wire->w);
      return;
    }
    case BINKW_ARC: {
      binarc_s* arc = NEWNODE(nodes, binarc_s);
      arc->next = set->arcs;
      set->arcs = arc;
      scan(stream, BIN_ARCBYTES, arc->w);
      return;
    }
    case BINKW_NOTE: {
      binnote_s* note = NEWNODE(nodes, binnote_s);
      note->next = set->notes;
      set->notes = note;
      scan(stream, BIN_NOTEHEADBYTES, note->w);
      note->text = scantext(stream, text, cache, &note->textlen);
      scan(stream, BIN_SOEBYTES, &note->soe);
      return;
    }
    case BINKW_PROP: {
      binprop_s* prop = NEWNODE(nodes, binprop_s);
      prop->next = set->props;
      set->props = prop;
      scan(stream, BIN_PROPHEADBYTES, prop->w);
      prop->name = scantext(stream, text, cache, &prop->namelen);
      prop->value = scantext(stream, text, cache, &prop->valuelen);
      scan(stream, BIN_PROPTAILBYTES, prop->p);
      return;
    }
    case BINKW_CONN: {
      binconn_s* conn = NEWNODE(nodes, binconn_s);
      conn->next = set->conns;
      set->conns = conn;
      scan(stream, BIN_CONNHEADBYTES, conn->w);
      conn->name = scantext(stream, text, cache, &conn->namelen);
      scan(stream, BIN_CONNTAILBYTES, conn->t);
      return;
    }
    case BINKW_TWOBYTE:
      snprintf(message, BIN_MESSAGEBUF, "%s", twobyte);
      streamfail(stream, 0, atom(message));
    default:
      /* The whole word, signed as a little-endian file stores it, unsigned
       * for a big-endian one. */
      snprintf(message, BIN_MESSAGEBUF, "file is corrupt - unknown keyword %d",
               stream->swapbytes ? (int)w0 : (int)(int16_t)w0);
      streamfail(stream, 0, atom(message));
  }
}

/* Tops the read-ahead block up once fewer than BIN_FASTROOM bytes are left in it, so that
 * records keep coming from the fast path: the bytes left move to its start and more are read
 * behind them. Returns 0 once the file has no more (its end, or a failure that the next read
 * of a word reports), 1 otherwise. */
static int topup(binstream_s* stream) {
  size_t left = stream->inlen - stream->inpos, got;
  memmove(stream->inbuf, stream->inbuf + stream->inpos, left);
  stream->inpos = 0;
  stream->inlen = left;
  got = fread(stream->inbuf + left, 1, stream->inblock - left, stream->file);
  stream->inlen += got;
  return got != 0;
}

binpage_s* scanpage(binstream_s* stream, zone_s* zone) {
  unsigned char readahead[BIN_READAHEAD];
  char text[BIN_STRINGBUF];
  char message[BIN_MESSAGEBUF];
  bintextcache_s cache;
  binnodes_s nodes;
  binword_t header[2], trailer[2], v;
  binpage_s* page = (binpage_s*)zonealloc(sizeof(binpage_s), zone);
  const binobserver_s* o = stream->observer;
  int more; /* the file may have bytes beyond the block */
  long filesize = 0;
  page->sets[0] = (binset_s*)zonealloc(sizeof(binset_s), zone);
  page->sets[1] = (binset_s*)zonealloc(sizeof(binset_s), zone);
  stream->inbuf = isregularfile(stream->file, &filesize) ? readahead : NULL;
  /* About one distinct text for every BIN_BYTESPERTEXT bytes of a page. */
  if (filesize > 0) atomreserve((size_t)filesize / BIN_BYTESPERTEXT);
  stream->inpos = stream->inlen = 0;
  stream->inblock = filesize < BIN_READSMALLPAGE ? BIN_READSMALL : BIN_READAHEAD;
  more = stream->inbuf != NULL;
  memset(text, 0, sizeof text); /* whole words of it are read: all of them defined */
  cache.zone = zone;
  newslots(&cache, BIN_FRONTFIRST);
  cache.memo = stream->atoms;
  cache.queue = NULL;
  cache.mayqueue = o == NULL || o->textslater;
  cache.dest = text;
  cache.maxbits = BIN_FRONTBITS;
  while (filesize > 0 && cache.maxbits > BIN_FRONTFIRST + 2 &&
         (sizeof(binfront_s) << cache.maxbits) > (size_t)filesize / BIN_FRONTSHARE)
    cache.maxbits--;
  nodes.zone = zone;
  nodes.start = nodes.at = nodes.end = NULL;
  nodes.carved = 0;
  if (o != NULL && o->page != NULL) o->page(stream->observerctx, page);

  /* The header word has 2 in its high byte and anything else in its low
   * byte; seen the other way round, the file is big-endian. */
  stream->itemoffset = 0;
  for (;;) {
    unsigned hi, lo;
    v = peekword(stream);
    hi = v >> 8;
    lo = v & 0xFF;
    if (hi == 2 && lo != 2) break;
    if (lo == 2 && hi != 2 && !stream->swapbytes) {
      stream->swapbytes = 1;
      continue;
    }
    streamfail(stream, 0, notapage);
  }
  scan(stream, BIN_HEADERBYTES, header);
  if (o != NULL && o->header != NULL) o->header(stream->observerctx, header[0], stream->swapbytes);

  for (;;) {
    long start = stream->itemoffset = stream->consumed;
    if (more && !stream->peeked && stream->inlen - stream->inpos < BIN_FASTROOM)
      more = topup(stream);
    if (stream->inbuf != NULL && !stream->peeked && stream->inlen - stream->inpos >= BIN_FASTROOM &&
        takerecords(stream, &nodes, page, header[0], &cache) != 0)
      continue;
    flushqueue(&cache); /* the steps below can fail, and the load may end here */
    v = peekword(stream);
    if (v == header[0]) {
      scan(stream, BIN_HEADERBYTES, trailer);
      if (o != NULL && o->trailer != NULL) o->trailer(stream->observerctx, start);
      stream->inbuf = NULL; /* the block goes with this frame */
      return page;
    }
    scanrecord(stream, &nodes, page->sets[(v & BINKW_SETBIT) ? 1 : 0], v, text, message, &cache);
    notify(stream, start, v);
  }
}
