/* keyedhash.h - the keyed hash of every table whose keys come from page files.
 *
 * Positions, names and keys in a page are chosen by whoever made the file. A
 * table that spreads them with a fixed function (the identity, an unseeded
 * string hash) can be handed a page whose keys all land on one slot, and its
 * work then grows with the square of the page. These hashes are SipHash-1-3
 * under a secret made once per process: without the secret, no set of keys
 * can be chosen to collide more than chance allows.
 *
 * Thread-safe: the secret is made on first use, once, whichever thread comes
 * first; every later call of any thread sees the same secret.
 */
#ifndef ZPB_READER_KEYEDHASH_H
#define ZPB_READER_KEYEDHASH_H

#include <stddef.h>
#include <stdint.h>

#include "module/zpb_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The keyed hash of n bytes (any bytes, zeros included). Bytes are taken in
 * the same order on every machine; the value differs between processes. */
ZPB_READER_API uint64_t keyedhash(const void* bytes, size_t n);

/* The keyed hash of one 64-bit value: keyedhash() of its eight bytes in
 * little-endian order, without the byte loop. */
ZPB_READER_API uint64_t keyedhash64(uint64_t value);

/* The process's secret of 128 bits, made on first use. Other keyed tables of the module derive
 * their keys from it (through siphash13() of their own labels), so that a process asks the
 * system for randomness once. Never changed once made. */
ZPB_READER_API const uint64_t* keyedsecret(void);

#ifdef __cplusplus
}
#endif

#endif /* ZPB_READER_KEYEDHASH_H */
