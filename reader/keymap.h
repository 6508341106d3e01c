/* keymap.h - ordered maps from scrambled 32-bit keys to pointer slots.
 *
 * A keymap is a plain binary search tree whose header and nodes live in a
 * zone. Keys are scrambled before use so that runs of nearby keys (sizes,
 * hashes) do not degenerate the unbalanced tree into a list. Nodes are never
 * removed; the map lives as long as its zone.
 */
#ifndef ZPB_READER_KEYMAP_H
#define ZPB_READER_KEYMAP_H

#include <stdint.h>

#include "module/zpb_export.h"
#include "reader/zone.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct keymapnode_s {
  struct keymapnode_s *left;  /* smaller scrambled keys */
  struct keymapnode_s *right; /* larger scrambled keys */
  uint32_t key;               /* the scrambled key */
  void *value;                /* the user's slot; null when the node is made */
} keymapnode_s;

typedef struct keymap_s {
  zone_s *zone;           /* where nodes are allocated */
  keymapnode_s *root;     /* null while the map is empty */
  keymapnode_s *recycled; /* nodes waiting for reuse, linked through left */
} keymap_s;

/* A new, empty map whose header and nodes are allocated in `zone`. */
ZPB_READER_API keymap_s *keymapcreate(zone_s *zone);

/* The address of the value slot for `key`, making the node (value null)
 * when the key is not present. Never null. */
ZPB_READER_API void **keymapslot(keymap_s *map, uint32_t key);

/* The value stored for `key`, or null when absent. Never makes a node. */
ZPB_READER_API void *keymapfind(keymap_s *map, uint32_t key);

/* The scrambled form of a key, as the tree orders it. */
ZPB_READER_API uint32_t keymapscramble(uint32_t key);

#ifdef __cplusplus
}
#endif

#endif /* ZPB_READER_KEYMAP_H */
