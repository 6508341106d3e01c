/* atom.h - the process-wide table of interned texts.
 *
 * atom() returns the one interned copy of a text: equal texts give the very
 * same pointer. Interned texts are shared and must never be changed or freed
 * by their users.
 *
 * Threads: every function here may be called from any number of threads at
 * once, except atomteardown(). The table is split into shards, each with its
 * own lock, so threads interning different texts rarely wait for each other;
 * two threads interning equal texts at the same time get the same pointer.
 *
 * Lifetime: texts are kept in epochs. While nobody calls atomadvance() there
 * is one epoch and every text lives until the process ends (or
 * atomteardown()). A user of a text pins it with atomhold(), which returns
 * the current epoch, and lets it go with atomrelease() of that epoch; a page
 * reader does both by itself for the texts of its page. atomadvance() starts
 * a new epoch. A text is freed once no epoch in which it was returned is
 * still held or current: so equal texts interned by users alive together
 * (their holds overlapping) always share one pointer, and the texts of pages
 * that are all gone do not stay. Freed storage is reused by later texts, so
 * the table's memory follows the texts alive, not all texts ever seen.
 */
#ifndef ZPB_READER_ATOM_H
#define ZPB_READER_ATOM_H

#include <stddef.h>
#include <stdint.h>

#include "module/zpb_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The interned copy of a zero-terminated text. Never null. Valid while an
 * epoch held since before the call is held, or, without a hold, until the
 * epoch current at the call has ended and every older hold is released. */
ZPB_READER_API const char* atom(const char* text);

/* atom(text) for a text whose length the caller knows: text[n] is zero and no
 * byte before it is. */
ZPB_READER_API const char* atomn(const char* text, size_t n);

/* Makes room for about `texts` more texts, so that the table does not grow step by step while
 * they come (a page reader reserves for what the size of its file suggests). Changes no text. */
ZPB_READER_API void atomreserve(size_t texts);

/* out[i] = atomn(texts[i], lengths[i]) for i < count, in that order. For many texts that are
 * new to the table this is faster than one call each: the table's memory for up to
 * ATOM_BATCH of them is fetched at once. */
#define ATOM_BATCH 32
ZPB_READER_API void atomnmany(const char* const* texts, const size_t* lengths, const char** out,
                              size_t count);

/* A memo of the texts one user interned lately: a direct-mapped cache that
 * answers a repeated text without the table's locks. Only for a user that
 * holds an epoch (atomhold()) from before the memo's first use until its
 * last, so that every text it remembers stays valid. Zero-filled is empty. */
#define ATOM_MEMOSLOTS 256
typedef struct atommemo_s {
  uint64_t keys[ATOM_MEMOSLOTS];
  const char* texts[ATOM_MEMOSLOTS];
} atommemo_s;

/* atom(text), through memo (which may be null: then atom() itself). */
ZPB_READER_API const char* atommemo(atommemo_s* memo, const char* text);

/* atommemo(memo, text) for a text of length n, as for atomn(). */
ZPB_READER_API const char* atommemon(atommemo_s* memo, const char* text, size_t n);

/* The hash by which the table finds a text: h = 1, then h = h * 257 + c for every
 * byte c (0..255), modulo 2^32. */
ZPB_READER_API uint32_t atomhash(const char* text);

/* Epochs number from 1; 0 is no epoch. */
typedef unsigned long atomepoch_t;

/* Pins the current epoch and returns it: every text atom() returns to anyone
 * from now on stays valid until the matching atomrelease(). Holds nest and
 * count: each needs its own release. */
ZPB_READER_API atomepoch_t atomhold(void);

/* One more hold of epoch, which must be held now (a copy of a holder takes
 * one). 0 does nothing. */
ZPB_READER_API void atomretain(atomepoch_t epoch);

/* Lets go of one hold of epoch (a value atomhold() returned; 0 does nothing).
 * Frees the texts that no held or current epoch uses any more. */
ZPB_READER_API void atomrelease(atomepoch_t epoch);

/* Ends the current epoch and starts the next one. Texts of the ended epoch
 * are freed as soon as no hold of it, nor of an older epoch, remains, unless
 * a later epoch interned them again. */
ZPB_READER_API void atomadvance(void);

/* The number of texts the table holds now. */
ZPB_READER_API size_t atomcount(void);

/* Empties the whole table. Every text atom() ever returned becomes invalid
 * and every hold is forgotten. Only for the very end of a process that wants
 * leak checkers to see no lost memory, or between runs of a benchmark, when no
 * other thread uses the library; the next atom() call starts a new, empty
 * table in epoch 1. Up to 64 MiB of the table's storage stays reachable for
 * that next table, as zone blocks do; memory checker builds (ZPB_SANITIZE,
 * ZPB_VALGRIND) free all of it. */
ZPB_READER_API void atomteardown(void);

#ifdef __cplusplus
}
#endif

#endif /* ZPB_READER_ATOM_H */
