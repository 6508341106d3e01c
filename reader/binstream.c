/* binstream.c - the page stream: opening, closing and the one failure exit. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "reader/atom.h"
#include "reader/binpage.h"

/* Room for a mode text of up to six characters, its "b" or "t" and a zero. */
#define BIN_MODEBUF 8

/* A line for a sink is composed in allocated storage; should that fail, in a
 * buffer of this many bytes, cut short: the host still hears of the failure. */
#define BIN_SINKFALLBACK 512

/* Each thread's sink: a host loading pages on several threads gives each its
 * own. */
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define BIN_THREADLOCAL _Thread_local
#elif defined(__GNUC__) || defined(__clang__)
#define BIN_THREADLOCAL __thread
#elif defined(_MSC_VER)
#define BIN_THREADLOCAL __declspec(thread)
#else
#error "no thread-local storage class for the reader's message sink"
#endif

static BIN_THREADLOCAL binmessagesink_f threadsink;
static BIN_THREADLOCAL void *threadsinkctx;

binmessagesink_f setbinmessagesink(binmessagesink_f sink, void *ctx, void **previousctx) {
  binmessagesink_f previous = threadsink;
  if (previousctx != NULL) *previousctx = threadsinkctx;
  threadsink = sink;
  threadsinkctx = sink != NULL ? ctx : NULL;
  return previous;
}

binpage_s *loadbinpage(const char *path, zone_s *zone) {
  return loadbinpagewatched(path, zone, NULL, NULL);
}

binpage_s *loadbinpagewatched(const char *path, zone_s *zone, const binobserver_s *observer,
                              void *ctx) {
  jmp_buf exitjump;
  binpage_s *page;
  /* Held for the load, so that the memo's texts stay valid while it is used. */
  atomepoch_t epoch = atomhold();
  binstream_s *stream = newstream(path, "r", 1, zone);
  stream->observer = observer;
  stream->observerctx = ctx;
  stream->atoms = (atommemo_s *)zonealloc(sizeof(atommemo_s), zone);
  stream->errjump = &exitjump;
  if (setjmp(exitjump) != 0) {
    if (observer != NULL && observer->failure != NULL)
      observer->failure(ctx, stream->itemoffset, stream->consumed);
    emithardstreammsg(stream);
    stream->atoms = NULL;
    atomrelease(epoch);
    return NULL;
  }
  openstream(stream);
  page = scanpage(stream, zone);
  closestream(stream);
  stream->atoms = NULL; /* the memo is only good while the load's hold lasts */
  atomrelease(epoch);
  return page;
}

binstream_s *newstream(const char *path, const char *mode, int binary, zone_s *zone) {
  binstream_s *stream = (binstream_s *)zonealloc(sizeof(binstream_s), zone);
  stream->name = atom(path);
  stream->mode = mode;
  stream->binary = (unsigned char)(binary != 0);
  stream->itemoffset = -1;
  return stream;
}

void openstream(binstream_s *stream) {
  stream->file = stream->binary ? openbinaryfile(stream->name, stream->mode)
                                : opentextfile(stream->name, stream->mode);
  if (stream->file == NULL) streamfail(stream, 1, NULL);
}

void closestream(binstream_s *stream) {
  int failed = fclose(stream->file);
  stream->file = NULL; /* closed either way: the report must not close it again */
  if (failed != 0) streamfail(stream, 1, NULL);
}

static FILE *openwith(const char *path, const char *mode, const char *suffix) {
  char combined[BIN_MODEBUF];
  snprintf(combined, sizeof combined, "%.6s%s", mode, suffix);
  return fopen(path, combined);
}

FILE *openbinaryfile(const char *path, const char *mode) { return openwith(path, mode, "b"); }

FILE *opentextfile(const char *path, const char *mode) {
  return openwith(path, mode, strcmp(mode, "r") == 0 ? "t" : "b");
}

void streamfail(binstream_s *stream, int kind, const char *message) {
  stream->errkind = (unsigned char)kind;
  stream->errmsg = message;
  if (kind != 0) stream->errnum = errno; /* before anything else can change it */
  stream->inbuf = NULL;                  /* the read-ahead block goes with scanpage's frame */
  longjmp(*stream->errjump, 1);
}

void emithardstreammsg(binstream_s *stream) {
  if (stream->file != NULL) {
    fclose(stream->file); /* its result is not the failure being reported */
    stream->file = NULL;
  }
  if (stream->errkind != 0) {
    if (threadsink != NULL) {
      emitbinmessage(stream->name, strerror(stream->errnum));
    } else {
      errno = stream->errnum;
      perror(stream->name);
    }
  } else if (stream->errmsg != NULL) {
    if (threadsink != NULL)
      emitbinmessage(stream->name, stream->errmsg);
    else
      fprintf(stderr, "%s: %s\n", stream->name, stream->errmsg);
  } else {
    internalerror("emithardstreammsg");
  }
}

/* Hands "NAME: TEXT" to the thread's sink. */
static void tosink(const char *name, const char *text) {
  char fallback[BIN_SINKFALLBACK];
  size_t size = strlen(name) + 2 + strlen(text) + 1;
  char *line = (char *)malloc(size);
  if (line == NULL) {
    line = fallback;
    size = sizeof fallback;
  }
  snprintf(line, size, "%s: %s", name, text);
  threadsink(threadsinkctx, line);
  if (line != fallback) free(line);
}

void emitbinmessage(const char *name, const char *text) {
  if (threadsink == NULL) {
    if (name != NULL && name[0] != 0)
      fprintf(stderr, "%s: %s\n", name, text);
    else
      fprintf(stderr, "%s\n", text);
  } else if (name != NULL && name[0] != 0) {
    tosink(name, text);
  } else {
    threadsink(threadsinkctx, text);
  }
}

void internalerror(const char *text) {
  fputs("Internal error: ", stderr);
  fprintf(stderr, "%s", text);
  fputs("\n", stderr);
  exit(-1);
}
