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
        fread(stream->inbuf + stream->inlen, 1, BIN_READAHEAD - stream->inlen, stream->file);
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

/* 1 when the page is a regular file. Only then is the file read ahead: a
 * block read from a pipe, a FIFO or a terminal would wait for bytes after the
 * trailer that may never come, so those are read word by word, and the load
 * ends as soon as the trailer has arrived. */
static int isregularfile(FILE* file) {
#if defined(_WIN32)
  struct _stat st;
  return _fstat(_fileno(file), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
  struct stat st;
  return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
#endif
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

/* The interned copies of recent texts, in front of atom(): a page repeats a
 * few names (property names, component names) thousands of times, and
 * finding them here costs a comparison instead of the table's hash and
 * probe. A slot holds an interned text and its length; the slot of a text is
 * picked by its length and three of its bytes. It lives in scanpage()'s
 * frame, so it never outlives the load (nor the texts it points to: the load
 * holds their epoch); every text it does not hold goes to the load's memo and
 * atom(), so the table ends up the same. */
#define BIN_TEXTCACHE 64

typedef struct bintextcache_s {
  const char* text[BIN_TEXTCACHE];
  unsigned length[BIN_TEXTCACHE]; /* the length byte the text was read with */
  atommemo_s* memo; /* the load's memo, behind the cache; null: none */
} bintextcache_s;

/* The interned copy of the string just read into `text` with length byte
 * `n`. The slot comes from n and bytes before it (all written by the read);
 * a slot answers only for a text read with the same length byte, and equal
 * texts decide, so a stale or foreign slot only costs a call to atom(). */
static const char* intern(bintextcache_s* cache, const char* text, unsigned n) {
  unsigned slot = 0;
  const char* interned;
  if (n != 0) {
    const unsigned char* u = (const unsigned char*)text;
    slot = (n * 31u ^ u[0] ^ (unsigned)u[n - 1] << 3 ^ (unsigned)u[n / 2] << 1) % BIN_TEXTCACHE;
  }
  if (cache->text[slot] != NULL && cache->length[slot] == n && strcmp(cache->text[slot], text) == 0)
    return cache->text[slot];
  interned = atommemo(cache->memo, text);
  cache->text[slot] = interned;
  cache->length[slot] = n;
  return interned;
}

/* Reads one string of a record and interns it. */
static const char* scantext(binstream_s* stream, char* text, bintextcache_s* cache) {
  unsigned n;
  scanstringn(stream, text, &n);
  return intern(cache, text, n);
}

/* Reads the record whose first word is `w0` into `set`. Each node is linked
 * into its chain before its words are read: a read that fails part way
 * leaves it linked with zero in the words not yet read. */
static void scanrecord(binstream_s* stream, zone_s* zone, binset_s* set, binword_t w0, char* text,
                       char* message, bintextcache_s* cache) {
  switch (w0 & BINKW_MASK) {
    case BINKW_COMP: {
      bincomp_s* comp = (bincomp_s*)zonealloc(sizeof(bincomp_s), zone);
      binword_t mid[2];
      int i;
      comp->next = set->comps;
      set->comps = comp;
      scan(stream, BIN_COMPHEADBYTES, comp->w);
      comp->name = scantext(stream, text, cache);
      scan(stream, BIN_COMPMIDBYTES, mid);
      comp->version = mid[0];
      comp->nondPin = mid[1];
      for (i = 0; i < (int16_t)comp->nondPin; i++) {
        binpin_s* pin = (binpin_s*)zonealloc(sizeof(binpin_s), zone);
        pin->next = comp->pins;
        comp->pins = pin;
        scan(stream, 2, &pin->x);
        scan(stream, 2, &pin->y);
      }
      scan(stream, BIN_SOEBYTES, &comp->soe);
      return;
    }
    case BINKW_WIRE: {
      binwire_s* wire = (binwire_s*)zonealloc(sizeof(binwire_s), zone);
      wire->next = set->wires;
      set->wires = wire;
      scan(stream, BIN_WIREBYTES, wire->w);
      return;
    }
    case BINKW_ARC: {
      binarc_s* arc = (binarc_s*)zonealloc(sizeof(binarc_s), zone);
      arc->next = set->arcs;
      set->arcs = arc;
      scan(stream, BIN_ARCBYTES, arc->w);
      return;
    }
    case BINKW_NOTE: {
      binnote_s* note = (binnote_s*)zonealloc(sizeof(binnote_s), zone);
      note->next = set->notes;
      set->notes = note;
      scan(stream, BIN_NOTEHEADBYTES, note->w);
      note->text = scantext(stream, text, cache);
      scan(stream, BIN_SOEBYTES, &note->soe);
      return;
    }
    case BINKW_PROP: {
      binprop_s* prop = (binprop_s*)zonealloc(sizeof(binprop_s), zone);
      prop->next = set->props;
      set->props = prop;
      scan(stream, BIN_PROPHEADBYTES, prop->w);
      prop->name = scantext(stream, text, cache);
      prop->value = scantext(stream, text, cache);
      scan(stream, BIN_PROPTAILBYTES, prop->p);
      return;
    }
    case BINKW_CONN: {
      binconn_s* conn = (binconn_s*)zonealloc(sizeof(binconn_s), zone);
      conn->next = set->conns;
      set->conns = conn;
      scan(stream, BIN_CONNHEADBYTES, conn->w);
      conn->name = scantext(stream, text, cache);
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

static void notify(const binstream_s* stream, long start, binword_t w0) {
  const binobserver_s* o = stream->observer;
  if (o != NULL && o->record != NULL)
    o->record(stream->observerctx, start, w0, stream->consumed - start);
}

binpage_s* scanpage(binstream_s* stream, zone_s* zone) {
  unsigned char readahead[BIN_READAHEAD];
  char text[BIN_STRINGBUF];
  char message[BIN_MESSAGEBUF];
  bintextcache_s cache;
  binword_t header[2], trailer[2], v;
  binpage_s* page = (binpage_s*)zonealloc(sizeof(binpage_s), zone);
  const binobserver_s* o = stream->observer;
  page->sets[0] = (binset_s*)zonealloc(sizeof(binset_s), zone);
  page->sets[1] = (binset_s*)zonealloc(sizeof(binset_s), zone);
  stream->inbuf = isregularfile(stream->file) ? readahead : NULL;
  stream->inpos = stream->inlen = 0;
  memset(&cache, 0, sizeof cache);
  cache.memo = stream->atoms;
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
    v = peekword(stream);
    if (v == header[0]) {
      scan(stream, BIN_HEADERBYTES, trailer);
      if (o != NULL && o->trailer != NULL) o->trailer(stream->observerctx, start);
      stream->inbuf = NULL; /* the block goes with this frame */
      return page;
    }
    scanrecord(stream, zone, page->sets[(v & BINKW_SETBIT) ? 1 : 0], v, text, message, &cache);
    notify(stream, start, v);
  }
}
