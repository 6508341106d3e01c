// collisions.h - key sets crafted against the hashes the tables used to have, for the tests and
// benchmarks that show those keys no longer crowd a table.
//
// Each set is built against this build's standard library, the way an attacker would build it
// for a known binary: the bucket counts of std::unordered_map, the value of the unseeded
// std::hash. Functions that cannot build their set here (another standard library) return an
// empty set; callers skip.
#ifndef ZPB_TESTS_SUPPORT_COLLISIONS_H
#define ZPB_TESTS_SUPPORT_COLLISIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zpbtest {

// The parser's old position key: the 16-bit x above the 16-bit y.
uint32_t oldPositionKey(int x, int y);

// `count` distinct positions (x, y in -32768..32767) whose old position keys all fall into one
// bucket of a std::unordered_map<uint32_t, ...> reserved for `count` keys, as the parser's
// position index was (identity hash). count * bucket count must stay below 2^32.
std::vector<std::pair<int, int>> identityCollidingPositions(size_t count);

// `count` distinct texts of `length` bytes (a multiple of 16, 16..240, no zero byte) that
// share one unseeded std::hash<std::string_view> value, as the data model's name indexes used.
// count must be a power of two up to 2^(length / 16). Empty when this standard library's hash
// is not the one the construction inverts.
std::vector<std::string> stdHashCollidingTexts(size_t count, size_t length);

// The bucket count a std::unordered_map<std::string, void*> ends with after reserve(reserved)
// and `count` insertions, as LBHashTableStr's old map did.
size_t stdMapBucketCount(size_t reserved, size_t count);

// `count` wires (x1, y1, x2, y2 as ints) whose keys "x1.y1.x2.y2" all share one bucket of that
// map after `count` insertions (reserved for 1000, as the translator's tables are): found by
// trying keys in order, about count * bucket count hashes.
std::vector<std::vector<int>> stdHashCollidingWireKeys(size_t count);

}  // namespace zpbtest

#endif  // ZPB_TESTS_SUPPORT_COLLISIONS_H
