// loadfloor.h - the load's contract alone, as a plain minimal loader (not through reader/).
//
// What a host of the reader can observe of a load: every record of the page a node at the head
// of its chain (one chain per kind and set, so the chains run in reverse file order), its words
// in the machine's order, both byte orders; every text of the page interned once for the
// process in a table that any number of threads share (equal texts give one pointer, across
// loads); every failure (not a page, an unknown or two-byte keyword, a short or unreadable file)
// refused. This loader does exactly that and nothing more, with the plainest fast means: the
// file read in large blocks, nodes bumped from an arena of large chunks, one hash computed while
// a string is copied, a small cache of recent texts in front of one open-addressing table whose
// tags sit in their own array, and the texts the cache does not know interned in batches under
// one lock with their tags prefetched. It keeps no observer, no epochs, no messages: its figure
// is the least time the contract can take, beside which `load` shows what our reader pays.
#ifndef ZPB_BENCH_LOADFLOOR_H
#define ZPB_BENCH_LOADFLOOR_H

#include <cstddef>
#include <cstdint>

namespace loadfloor {

struct Wire {
  Wire* next;
  uint16_t w[8];
};
struct Arc {
  Arc* next;
  uint16_t w[8];
};
struct Pin {
  Pin* next;
  uint16_t x, y;
};
struct Comp {
  Comp* next;
  uint16_t w[6];
  const char* name;
  uint16_t version, nondPin;
  Pin* pins;
  uint16_t soe;
};
struct Note {
  Note* next;
  uint16_t w[9];
  const char* text;
  uint16_t soe;
};
struct Prop {
  Prop* next;
  uint16_t w[9];
  const char* name;
  const char* value;
  uint16_t p[7];
};
struct Conn {
  Conn* next;
  uint16_t w[3];
  const char* name;
  uint16_t t[13];
};
struct Set {
  Wire* wires;
  Arc* arcs;
  Comp* comps;
  Note* notes;
  Prop* props;
  Conn* conns;
};
struct Page {
  Set sets[2];
};

// Storage of one load's nodes: chunks bumped in turn, all given back at once. Chunks of freed
// arenas are kept (up to 64 MiB) for the next arena, as a process that loads page after page
// would.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();
  void* take(size_t n) {  // n a multiple of 8, at most 64
    if (static_cast<size_t>(end_ - at_) < n) grow();
    void* p = at_;
    at_ += n;
    return p;
  }

 private:
  void grow();
  struct Chunk;
  Chunk* chunks_ = nullptr;
  unsigned char* at_ = nullptr;
  unsigned char* end_ = nullptr;
};

// Loads the page at path into arena; null on any failure.
Page* load(const char* path, Arena& arena);

// The number of texts the process-wide table holds, and emptying it (between runs).
size_t textCount();
void resetTexts();

}  // namespace loadfloor

#endif  // ZPB_BENCH_LOADFLOOR_H
