// pagerecipe.h - pages of many records from a short recipe: what the large-input fuzz target
// and the large seeds are made of.
//
// A recipe is a few bytes: the first sets the byte order; then each group of six bytes adds a
// run of records of one kind (components with their PATH and body properties, wires with their
// signal names, arcs, notes, pin properties, dots), how many (up to 65,535), where they go (a
// grid, one position, a stride the recipe gives, at random, on a line), how long their texts
// are and how often names repeat. A few dozen bytes thus describe a page of several MB, and
// the fuzzing engine's mutations of the recipe move whole runs of records at once.
#ifndef ZPB_FUZZ_PAGERECIPE_H
#define ZPB_FUZZ_PAGERECIPE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/pagewriter.h"

namespace zpbfuzz {

// Pages stop growing past this size: the largest page a recipe makes is a little above it.
constexpr size_t kLargestRecipePage = 8 * 1024 * 1024;

// The page a recipe describes. Every recipe makes a page (an empty one for an empty recipe);
// the same recipe always makes the same bytes.
zpbtest::PageWriter pageFromRecipe(const uint8_t* data, size_t size);

// A few recipes for seeds: pages of about 20 KB to 2 MB of every kind of record.
std::vector<std::vector<uint8_t>> seedRecipes();

}  // namespace zpbfuzz

#endif  // ZPB_FUZZ_PAGERECIPE_H
