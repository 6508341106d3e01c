/* binpage.h - loads one binary page file into raw record chains.
 *
 * The page file is a stream of 16-bit words in either byte order: a header
 * word H and one ignored word, typed records, then H again and one ignored
 * word. loadbinpage() detects the byte order from the header, reads every
 * record into chains held in a caller's zone and interns every string with
 * atom(). Any failure of the file or its contents ends the load through one
 * non-local exit back to loadbinpage(), which closes the file, prints exactly
 * one line on the standard error stream and returns null:
 *
 *   format failures   "NAME: MESSAGE\n", for instance "p.zpb: premature end of file"
 *   system failures   perror(NAME): the name, ": " and the system's error text
 *
 * A host that wants the line for itself (to raise it as an error, say) sets a
 * message sink for its thread with setbinmessagesink(); the line then goes to
 * the sink instead of the standard error stream.
 *
 * Every chain runs in reverse file order: each node is put at the head of its
 * chain as soon as it is allocated, so the head is the file's last record of
 * that kind and set. Every text of a node comes with its length (at most 255):
 * the bytes up to the first zero byte of the string as the file stores it, so
 * a string holding a zero byte is cut there and its length is what strlen()
 * gives; a text not read yet (a record that broke part way) is null with
 * length 0. Nodes, the page and its sets live in the caller's zone
 * until the zone is destroyed; texts live in the atom table, valid while the
 * caller holds an epoch taken before the load (atomhold(); a load holds one
 * only while it runs), or for the process when no epoch ever ends.
 *
 * The functions between loadbinpage() and a failure hold nothing that needs
 * releasing: the jump crosses only plain C frames.
 */
#ifndef ZPB_READER_BINPAGE_H
#define ZPB_READER_BINPAGE_H

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>

#include "module/zpb_export.h"
#include "reader/zone.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define BIN_NORETURN __attribute__((noreturn))
#else
#define BIN_NORETURN
#endif

/* One 16-bit word of the file, after byte-order normalisation. Consumers read
 * it as a signed number; the low and high bytes as signed 8-bit fields. */
typedef uint16_t binword_t;

/* Record keywords: bits 0 to 6 of a record's first word. Bit 7 picks the set. */
enum {
  BINKW_COMP = 5,
  BINKW_WIRE = 6,
  BINKW_ARC = 7,
  BINKW_NOTE = 8,
  BINKW_PROP = 9,
  BINKW_CONN = 10,
  BINKW_TWOBYTE = 11, /* two-byte string lengths: refused */
  BINKW_MASK = 0x7F,
  BINKW_SETBIT = 0x80
};

/* Sizes of the fixed parts of the records, in bytes. */
enum {
  BIN_HEADERBYTES = 4, /* H and the ignored word; the trailer likewise */
  BIN_WIREBYTES = 16,
  BIN_ARCBYTES = 16,
  BIN_COMPHEADBYTES = 12,
  BIN_COMPMIDBYTES = 4, /* version, nondPin */
  BIN_NOTEHEADBYTES = 18,
  BIN_PROPHEADBYTES = 18,
  BIN_PROPTAILBYTES = 14,
  BIN_CONNHEADBYTES = 6,
  BIN_CONNTAILBYTES = 26,
  BIN_SOEBYTES = 2
};

/* Working storage of one load: every string of a page goes through one
 * buffer (a string needs at most 255 bytes and its terminating zero) and the
 * two composed messages through another. */
#define BIN_STRINGBUF 1024
#define BIN_MESSAGEBUF 200

/* scanpage() reads a regular file ahead in blocks of this many bytes, so that
 * the words of a record come from memory without a call into the stream
 * library per word. The block sits in scanpage()'s frame; after scanpage() the
 * file's position may lie up to one block past the trailer. Anything else (a
 * pipe, a FIFO, a terminal) is read word by word, so that the load never waits
 * for bytes after the trailer. */
/* 64 KiB, as the floor reads: a smaller block costs a large page's load a system call per
 * block, at 16 KiB a tenth of its time. A page smaller than BIN_READSMALLPAGE is read 16 KiB at a
 * time, so that its load's memory stays near its size. */
#define BIN_READAHEAD 65536
#define BIN_READSMALL 16384
#define BIN_READSMALLPAGE ((long)2 << 20)

typedef struct binwire_s {
  struct binwire_s* next;
  binword_t w[8];
} binwire_s;

typedef struct binarc_s {
  struct binarc_s* next;
  binword_t w[8];
} binarc_s;

typedef struct binpin_s {
  struct binpin_s* next;
  binword_t x;
  binword_t y;
} binpin_s;

typedef struct bincomp_s {
  struct bincomp_s* next;
  binword_t w[6];
  const char* name;
  binword_t version;
  binword_t nondPin;
  binpin_s* pins; /* reverse file order: the head is the last pair */
  binword_t soe;
  uint8_t namelen; /* strlen(name) */
} bincomp_s;

typedef struct binnote_s {
  struct binnote_s* next;
  binword_t w[9];
  const char* text;
  binword_t soe;
  uint8_t textlen; /* strlen(text) */
} binnote_s;

typedef struct binprop_s {
  struct binprop_s* next;
  binword_t w[9];
  const char* name;
  const char* value;
  binword_t p[7];
  uint8_t namelen;  /* strlen(name) */
  uint8_t valuelen; /* strlen(value) */
} binprop_s;

typedef struct binconn_s {
  struct binconn_s* next;
  binword_t w[3];
  const char* name;
  binword_t t[13];
  uint8_t namelen; /* strlen(name) */
} binconn_s;

/* Six chain heads, one per record kind. */
typedef struct binset_s {
  binwire_s* wires;
  binarc_s* arcs;
  bincomp_s* comps;
  binnote_s* notes;
  binprop_s* props;
  binconn_s* conns;
} binset_s;

/* sets[0]: records whose keyword byte has bit 7 clear; sets[1]: bit 7 set.
 * Both always exist. */
typedef struct binpage_s {
  binset_s* sets[2];
} binpage_s;

/* Optional observer of a load, told where each item of the file starts. It
 * changes nothing about the load: the same result, the same one line on a
 * failure. Any callback may be null. Offsets count bytes from the start of
 * the file. */
typedef struct binobserver_s {
  /* The header word was read at offset 0; swapped: the file is big-endian. */
  void (*header)(void* ctx, unsigned headerword, int swapped);
  /* A record starting at `offset` with first word `w0` was read whole;
   * `length` is its size in bytes. */
  void (*record)(void* ctx, long offset, unsigned w0, long length);
  /* The trailer starting at `offset` was read whole. */
  void (*trailer)(void* ctx, long offset);
  /* The load failed while reading the item that starts at `itemoffset`
   * (-1 before the header), after `consumed` bytes of the file were read. */
  void (*failure)(void* ctx, long itemoffset, long consumed);
  /* The page being built, once its two sets exist and before the header is
   * read. Its chains grow as records are read; after a failure they still
   * hold every record read whole, and the record that broke at the head of
   * its chain, read part way. The page lives in the zone given to the load. */
  void (*page)(void* ctx, binpage_s* page);
  /* 0: the callbacks may read the texts of the page's nodes during their
   * calls, so each text is interned as its record is read. 1: they read no
   * text before the load returns (they may keep the nodes and read them
   * after), so texts may wait and be interned in batches, as in a load
   * without an observer; every text is set by the time the load returns or
   * fails, as in a load with 0. */
  int textslater;
} binobserver_s;

/* The stream control record of one load, allocated from the caller's zone. */
typedef struct binstream_s {
  FILE* file;              /* the page file; null until openstream() */
  const char* name;        /* the path, interned; names the file in every message */
  const char* mode;        /* open mode, referenced: the page loader gives "r" */
  unsigned char binary;    /* 1: open in binary mode */
  unsigned char swapbytes; /* 1 once the header shows a big-endian file */
  unsigned char errkind;   /* 0: format failure (errmsg); 1: system failure (errnum) */
  const char* errmsg;      /* message of a format failure; interned or constant */
  jmp_buf* errjump;        /* the failure exit, held in loadbinpage's frame */
  int errnum;              /* errno of a system failure, kept from the moment it happened */
  unsigned char peeked;    /* a look-ahead word is held in peekraw */
  uint16_t peekraw;        /* its two bytes, as a little-endian value */
  long consumed;           /* bytes of the file consumed so far */
  long itemoffset;         /* where the item being read starts; -1 before the header */
  unsigned char* inbuf;    /* scanpage()'s read-ahead block while it runs; null otherwise */
  size_t inpos;            /* the next unread byte in inbuf */
  size_t inlen;            /* the bytes held in inbuf */
  size_t inblock; /* the bytes read into inbuf at most: BIN_READAHEAD, less for a small page */
  const binobserver_s* observer;
  void* observerctx;
  struct atommemo_s* atoms; /* the load's memo of interned texts; null: none */
} binstream_s;

/* Receives the failure line of a load in place of the standard error stream:
 * `line` is the line without its newline, valid only during the call. */
typedef void (*binmessagesink_f)(void* ctx, const char* line);

/* Sets the sink of the calling thread's loads and returns the one it had, so
 * that the caller can put it back; a null sink restores the standard error
 * stream. Each thread starts with none. */
ZPB_READER_API binmessagesink_f setbinmessagesink(binmessagesink_f sink, void* ctx,
                                                  void** previousctx);

/* Loads the page file at `path` into `zone`. Returns the page, or null after
 * printing one line on the standard error stream. Storage stays in `zone`
 * either way. */
ZPB_READER_API binpage_s* loadbinpage(const char* path, zone_s* zone);

/* The same load, reporting the offsets of the file's items to `observer`
 * (which may be null) as they are read. */
ZPB_READER_API binpage_s* loadbinpagewatched(const char* path, zone_s* zone,
                                             const binobserver_s* observer, void* ctx);

/* The steps of a load, for callers that drive one themselves. All but
 * newstream() may fail through the stream's exit, so they are called only
 * while stream->errjump is set. */
ZPB_READER_API binstream_s* newstream(const char* path, const char* mode, int binary, zone_s* zone);
ZPB_READER_API void openstream(binstream_s* stream);
ZPB_READER_API void closestream(binstream_s* stream);
ZPB_READER_API FILE* openbinaryfile(const char* path, const char* mode);
ZPB_READER_API FILE* opentextfile(const char* path, const char* mode);
ZPB_READER_API binpage_s* scanpage(binstream_s* stream, zone_s* zone);
/* Reads count / 2 words into `words`; count must be even. */
ZPB_READER_API void scan(binstream_s* stream, int count, binword_t* words);
/* Reads one string into `buffer` (at least 256 bytes) as a zero-terminated
 * text; returns the buffer. */
ZPB_READER_API char* scanstring(binstream_s* stream, char* buffer);
/* Records the failure and jumps to the stream's exit. kind 0 comes with a
 * message, kind 1 never does. */
ZPB_READER_API BIN_NORETURN void streamfail(binstream_s* stream, int kind, const char* message);
/* Closes the file if it is still open and prints the failure's one line
 * (to the thread's sink when one is set). */
ZPB_READER_API void emithardstreammsg(binstream_s* stream);
/* Reports one failure line, "NAME: TEXT" (or TEXT alone for an empty or null
 * name, as perror does), to the thread's sink, else on the standard error
 * stream. */
ZPB_READER_API void emitbinmessage(const char* name, const char* text);
/* Prints "Internal error: TEXT" and ends the process with status -1. */
ZPB_READER_API BIN_NORETURN void internalerror(const char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZPB_READER_BINPAGE_H */
