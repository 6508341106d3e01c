// collisions.cpp - the crafted key sets: identity buckets, std::hash multi-collisions.
#include "support/collisions.h"

#include <charconv>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace zpbtest {
namespace {

// The block step of the 64-bit std::hash of libstdc++: each 8-byte block k is mixed into the
// state as h = (h ^ mixBlock(k)) * kMul. mixBlock is a bijection, so for any two states a block
// can be found that brings one to the other's successor.
constexpr uint64_t kMul = (uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;

uint64_t shiftMix(uint64_t v) { return v ^ (v >> 47); }
uint64_t mixBlock(uint64_t k) { return shiftMix(k * kMul) * kMul; }

uint64_t inverse(uint64_t a) {  // of an odd number, modulo 2^64 (Newton's iteration)
  uint64_t x = a;
  for (int i = 0; i < 6; i++) x *= 2 - a * x;
  return x;
}

uint64_t unmixBlock(uint64_t d) {
  const uint64_t inv = inverse(kMul);
  return shiftMix(d * inv) * inv;  // shiftMix undoes itself: the shift is past half the word
}

uint64_t load(const char* p) {  // as the hash reads a block: the machine's order
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void store(char* p, uint64_t v) { std::memcpy(p, &v, 8); }

bool hasZeroByte(uint64_t v) {
  for (int i = 0; i < 8; i++)
    if (((v >> (8 * i)) & 0xFF) == 0) return true;
  return false;
}

// A printable block from a counter.
uint64_t printableBlock(uint64_t n) {
  char b[8];
  for (int i = 0; i < 8; i++, n /= 26) b[i] = static_cast<char>('a' + n % 26);
  return load(b);
}

}  // namespace

uint32_t oldPositionKey(int x, int y) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16) | static_cast<uint16_t>(y);
}

std::vector<std::pair<int, int>> identityCollidingPositions(size_t count) {
  std::unordered_map<uint32_t, void*> map;
  map.reserve(count);
  const uint64_t buckets = map.bucket_count();
  if (count * buckets >= (uint64_t{1} << 32)) throw std::invalid_argument("too many positions");
  std::vector<std::pair<int, int>> positions;
  for (uint64_t i = 0; i < count; i++) {
    const uint64_t key = 7 + i * buckets;  // all equal modulo the bucket count
    positions.emplace_back(static_cast<int16_t>(key >> 16), static_cast<int16_t>(key & 0xFFFF));
  }
  return positions;
}

std::vector<std::string> stdHashCollidingTexts(size_t count, size_t length) {
  if (length % 16 != 0 || length == 0 || length > 240) throw std::invalid_argument("length");
  const size_t pairs = length / 16;
  if (count == 0 || (count & (count - 1)) != 0 || count > (size_t{1} << pairs))
    throw std::invalid_argument("count");
  if (sizeof(size_t) != 8) return {};
  // Each 16-byte pair of blocks has two forms that leave the state the same; text i takes, in
  // pair j, the form given by bit j of i. The state entering each pair is the same for all.
  std::string forms[15][2];
  uint64_t state = uint64_t{0xc70f6907} ^ (length * kMul);  // the seed std::hash uses
  uint64_t counter = 1;
  for (size_t j = 0; j < pairs; j++) {
    for (;;) {
      const uint64_t a0 = printableBlock(counter++), a1 = printableBlock(counter++);
      const uint64_t b0 = printableBlock(counter++);
      const uint64_t s0 = (state ^ mixBlock(a0)) * kMul, s1 = (state ^ mixBlock(a1)) * kMul;
      const uint64_t b1 = unmixBlock(s0 ^ mixBlock(b0) ^ s1);
      if (hasZeroByte(b1)) continue;  // texts carry no zero byte
      forms[j][0].assign(16, '\0');
      forms[j][1].assign(16, '\0');
      store(&forms[j][0][0], a0);
      store(&forms[j][0][8], b0);
      store(&forms[j][1][0], a1);
      store(&forms[j][1][8], b1);
      state = (s0 ^ mixBlock(b0)) * kMul;
      break;
    }
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; i++) {
    std::string text;
    for (size_t j = 0; j < pairs; j++) text += forms[j][(i >> j) & 1];
    texts.push_back(std::move(text));
  }
  const size_t want = std::hash<std::string_view>()(texts[0]);
  for (const std::string& t : texts)
    if (std::hash<std::string_view>()(t) != want) return {};  // another library's hash
  return texts;
}

size_t stdMapBucketCount(size_t reserved, size_t count) {
  std::unordered_map<std::string, void*> map;
  map.reserve(reserved);
  for (size_t i = 0; i < count; i++) map.emplace(std::to_string(i), nullptr);
  return map.bucket_count();
}

std::vector<std::vector<int>> stdHashCollidingWireKeys(size_t count) {
  const size_t buckets = stdMapBucketCount(1000, count);
  std::vector<std::vector<int>> wires;
  size_t target = 0;
  char key[48];
  // long long: 60000 * 60000 does not fit a 32-bit long (Windows).
  for (long long i = 0; wires.size() < count; i++) {
    if (i >= 60000LL * 60000LL) throw std::runtime_error("not enough colliding wire keys");
    const int x1 = static_cast<int>(i % 60000) - 30000, y1 = static_cast<int>(i / 60000) - 30000;
    const int x2 = x1 + 10, y2 = y1;
    char* end = key;
    for (int v : {x1, y1, x2, y2}) {
      if (end != key) *end++ = '.';
      end = std::to_chars(end, key + sizeof key, v).ptr;
    }
    const size_t bucket =
        std::hash<std::string_view>()(std::string_view(key, static_cast<size_t>(end - key))) %
        buckets;
    if (wires.empty()) target = bucket;
    if (bucket == target) wires.push_back({x1, y1, x2, y2});
  }
  return wires;
}

}  // namespace zpbtest
