/* keymap.c - unbalanced search tree over scrambled keys, nodes in a zone. */
#include "reader/keymap.h"

#include <stddef.h>

/* Mixed into every key before its bytes are shuffled. The value is the one
 * that makes keys 0, 1 and 2 scramble to 0xF5E918D3, 0xE5E918D3 and
 * 0xD5E918D3, the figures the tree's shape has always been checked against. */
#define KEYMAP_MIX 0x9E3D815Fu

uint32_t keymapscramble(uint32_t key) {
  uint32_t x = key ^ KEYMAP_MIX;
  /* Byte 0 of y is byte 2 of x, byte 1 stays, byte 2 is byte 3, byte 3 is byte 0. */
  uint32_t y = ((x >> 16) & 0xFFu) | (x & 0xFF00u) | ((x >> 8) & 0xFF0000u) | (x << 24);
  /* Swap the two halves of every byte. */
  return ((y & 0x0F0F0F0Fu) << 4) | ((y >> 4) & 0x0F0F0F0Fu);
}

keymap_s *keymapcreate(zone_s *zone) {
  keymap_s *map = (keymap_s *)zonealloc(sizeof(keymap_s), zone);
  map->zone = zone;
  return map;
}

void **keymapslot(keymap_s *map, uint32_t key) {
  uint32_t s = keymapscramble(key);
  keymapnode_s **link = &map->root;
  keymapnode_s *node;
  while ((node = *link) != NULL) {
    if (s < node->key)
      link = &node->left;
    else if (s > node->key)
      link = &node->right;
    else
      return &node->value;
  }
  if (map->recycled != NULL) {
    node = map->recycled;
    map->recycled = node->left;
  } else {
    node = (keymapnode_s *)zonealloc(sizeof(keymapnode_s), map->zone);
  }
  node->left = node->right = NULL;
  node->value = NULL;
  node->key = s;
  *link = node;
  return &node->value;
}

void *keymapfind(keymap_s *map, uint32_t key) {
  uint32_t s = keymapscramble(key);
  const keymapnode_s *node = map->root;
  while (node != NULL) {
    if (s < node->key)
      node = node->left;
    else if (s > node->key)
      node = node->right;
    else
      return node->value;
  }
  return NULL;
}
