/* atom.h - the process-wide table of interned texts.
 *
 * atom() returns the one interned copy of a text: equal texts give the very
 * same pointer, for the life of the process. Interned texts are shared and
 * must never be changed or freed by their users.
 *
 * Not thread-safe, including the table's creation on first use: call atom()
 * (and so load pages) from one thread at a time.
 */
#ifndef ZPB_READER_ATOM_H
#define ZPB_READER_ATOM_H

#include <stdint.h>

#include "module/zpb_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The interned copy of a zero-terminated text. Never null. */
ZPB_READER_API const char *atom(const char *text);

/* The hash by which the table finds a text: h = 1, then h = h * 257 + c for every
 * byte c (0..255), modulo 2^32. */
ZPB_READER_API uint32_t atomhash(const char *text);

/* Frees the whole table. Every text atom() ever returned becomes invalid.
 * Only for the very end of a process that wants leak checkers to see no
 * reachable memory; the next atom() call starts a new, empty table. */
ZPB_READER_API void atomteardown(void);

#ifdef __cplusplus
}
#endif

#endif /* ZPB_READER_ATOM_H */
