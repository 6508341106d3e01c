// loadfloor.cpp - the load's contract alone (see loadfloor.h).
#include "bench/loadfloor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace loadfloor {
namespace {

constexpr bool kHostBig = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// ---- Hashing while copying ------------------------------------------------------------------

uint64_t makeSecret() {
  uint64_t s = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  s ^= reinterpret_cast<uintptr_t>(&s) << 13;
  s ^= s >> 31;
  s *= 0xBF58476D1CE4E5B9ull;
  return s ^ (s >> 29);
}
const uint64_t secret = makeSecret();

// One step: the 128-bit product of the state with the word folded back to 64 bits, so that every
// bit of the word reaches every bit of the state.
uint64_t mix(uint64_t h, uint64_t word) {
  const __uint128_t p = static_cast<__uint128_t>(h ^ word) * 0x9FB21C651E98DF25ull;
  return static_cast<uint64_t>(p) ^ static_cast<uint64_t>(p >> 64);
}

uint64_t load8(const void* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// The first r (1..8) bytes of a word loaded from memory, the others cleared.
uint64_t firstBytes(uint64_t x, size_t r) {
  if (r >= 8) return x;
  return kHostBig ? x & ~(~uint64_t{0} >> (8 * r)) : x & (~uint64_t{0} >> (64 - 8 * r));
}

bool hasZero(uint64_t x, size_t r) {
  x = firstBytes(x, r) | ~firstBytes(~uint64_t{0}, r);
  return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// n bytes at a and b equal; both may be read up to 7 bytes past n.
inline bool sameBytes(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i += 8)
    if (firstBytes(load8(a + i) ^ load8(b + i), n - i) != 0) return false;
  return true;
}

uint64_t hashStart(size_t n, unsigned char first) { return mix(secret, uint64_t{n} << 8 | first); }

// The same hash from a text copied already (first byte, then words from its second byte on).
uint64_t hashText(const char* text, size_t n) {
  uint64_t h = hashStart(n, n != 0 ? static_cast<unsigned char>(text[0]) : 0);
  for (size_t i = 0; 1 + i < n; i += 8) h = mix(h, firstBytes(load8(text + 1 + i), n - 1 - i));
  return h;
}

// ---- The process-wide table of texts --------------------------------------------------------

struct Entry {
  const char* text;
  uint32_t length;
  uint32_t hash;  // the low bits of the text's hash: its slot when the table grows
};

struct Table {
  std::mutex lock;
  std::atomic<uint8_t*> tags{nullptr};  // 0: free, else 0x80 | the hash's top seven bits
  std::atomic<Entry*> entries{nullptr};
  std::atomic<size_t> mask{0};
  size_t used = 0;
  std::vector<char*> chunks;  // the texts' storage, bumped
  std::vector<char*> spare;   // chunks of an emptied table
  char* at = nullptr;
  char* end = nullptr;
};

Table table;

constexpr size_t kTextChunk = size_t{1} << 20;

uint8_t tagOf(uint64_t h) { return static_cast<uint8_t>(0x80 | (h >> 57)); }

// An array of n bytes (not cleared), in huge pages from 512 KiB on: the prefetch of a
// text's tag and entry, at a random place in megabytes, would otherwise wait for the processor
// to walk the page tables first (our reader's table does the same).
void* hugeArray(size_t n) {
  constexpr size_t kHuge = size_t{2} << 20;
  const bool huge = n >= kHuge / 4;
  const size_t bytes = huge ? (n + kHuge - 1) / kHuge * kHuge : n;
  void* p = huge ? std::aligned_alloc(kHuge, bytes) : std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (huge) (void)madvise(p, bytes, MADV_HUGEPAGE);
#endif
  return p;
}

// Under the lock: room for at least `count` texts at most half full.
void reserveLocked(size_t count) {
  const size_t oldMask = table.mask.load(std::memory_order_relaxed);
  const size_t oldSize = table.tags.load() != nullptr ? oldMask + 1 : 0;
  if (2 * count <= oldSize) return;
  size_t size = 1024;
  while (size < 2 * count) size *= 2;
  auto* tags = static_cast<uint8_t*>(hugeArray(size));
  auto* entries = static_cast<Entry*>(hugeArray(size * sizeof(Entry)));
  std::memset(tags, 0, size);
  uint8_t* oldTags = table.tags.load(std::memory_order_relaxed);
  Entry* oldEntries = table.entries.load(std::memory_order_relaxed);
  for (size_t i = 0; i < oldSize; ++i) {
    if (oldTags[i] == 0) continue;
    size_t at = oldEntries[i].hash & (size - 1);
    while (tags[at] != 0) at = (at + 1) & (size - 1);
    tags[at] = oldTags[i];
    entries[at] = oldEntries[i];
  }
  table.tags.store(tags, std::memory_order_relaxed);
  table.entries.store(entries, std::memory_order_relaxed);
  table.mask.store(size - 1, std::memory_order_relaxed);
  std::free(oldTags);
  std::free(oldEntries);
}

// Under the lock: the one copy of the n bytes at text, whose hash is h.
const char* internLocked(const char* text, uint32_t n, uint64_t h) {
  const uint8_t tag = tagOf(h);
  for (;;) {
    uint8_t* tags = table.tags.load(std::memory_order_relaxed);
    Entry* entries = table.entries.load(std::memory_order_relaxed);
    const size_t mask = table.mask.load(std::memory_order_relaxed);
    size_t at = h & mask;
    for (; tags[at] != 0; at = (at + 1) & mask)
      if (tags[at] == tag && entries[at].length == n && sameBytes(entries[at].text, text, n))
        return entries[at].text;
    if (2 * (table.used + 1) > mask + 1) {
      reserveLocked(table.used + 1);
      continue;
    }
    if (static_cast<size_t>(table.end - table.at) < n + 1) {
      if (!table.spare.empty()) {
        table.at = table.spare.back();
        table.spare.pop_back();
      } else {
        table.at = static_cast<char*>(std::malloc(kTextChunk + 8));  // 8: read past a text
        if (table.at == nullptr) throw std::bad_alloc();
      }
      table.chunks.push_back(table.at);
      table.end = table.at + kTextChunk;
    }
    char* copy = table.at;
    table.at += n + 1;
    std::memcpy(copy, text, n);
    copy[n] = 0;
    entries[at] = Entry{copy, n, static_cast<uint32_t>(h)};
    tags[at] = tag;
    ++table.used;
    return copy;
  }
}

// ---- One load -------------------------------------------------------------------------------

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kSlack = 16;           // words read past a string's end stay in the buffer
constexpr size_t kLongestRecord = 600;  // a property: 2 + 18 + 2 * (2 + 254) + 14 < 600
constexpr unsigned kCacheBits = 10;
constexpr size_t kQueue = 32;

struct CacheSlot {
  uint64_t hash;
  const char* text;
  uint64_t length;
};

struct Pending {
  const char** field;
  CacheSlot* slot;
  uint64_t hash;
  uint32_t length;
  uint32_t offset;  // in the queue's store
};

struct Loader {
  int fd = -1;
  bool big = false;  // the file's words are big-endian
  bool flip = false;
  bool eof = false;
  bool failed = false;
  size_t pos = 0, len = 0;
  Arena* arena = nullptr;
  size_t queued = 0, stored = 0;
  Pending queue[kQueue];
  char store[kQueue * 256 + 8];
  char text[256 + 16];
  CacheSlot cache[size_t{1} << kCacheBits];
  unsigned char buf[kBlock + kSlack];

  // At least n bytes from pos in the buffer; false when the file has not that many.
  bool need(size_t n) { return len - pos >= n || fill(n); }

  bool fill(size_t n) {
    std::memmove(buf, buf + pos, len - pos);
    len -= pos;
    pos = 0;
    while (len < n && !eof) {
      const ssize_t got = ::read(fd, buf + len, kBlock - len);
      if (got < 0) {
        if (errno == EINTR) continue;
        failed = true;
        return false;
      }
      if (got == 0) eof = true;
      len += static_cast<size_t>(got);
    }
    return len >= n;
  }

  uint16_t word(const unsigned char* p) const {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return flip ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
  }

  void words(uint16_t* out, size_t bytes) {
    std::memcpy(out, buf + pos, bytes);
    if (flip)
      for (size_t i = 0; i < bytes / 2; ++i)
        out[i] = static_cast<uint16_t>(out[i] >> 8 | out[i] << 8);
    pos += bytes;
  }

  template <typename T>
  T* node() {
    return static_cast<T*>(arena->take(sizeof(T)));
  }

  void flush() {
    if (queued == 0) return;
    std::lock_guard<std::mutex> hold(table.lock);
    for (size_t i = 0; i < queued; ++i) {
      const Pending& q = queue[i];
      const char* copy = internLocked(store + q.offset, q.length, q.hash);
      *q.field = copy;
      *q.slot = CacheSlot{q.hash, copy, q.length};
    }
    queued = stored = 0;
  }

  // The string at pos: copied, hashed as it is copied, interned into *field.
  __attribute__((always_inline)) bool string(const char** field) {
    if (!need(2)) return false;
    const unsigned char* p = buf + pos;
    const unsigned length = big ? p[0] : p[1];
    const unsigned char first = big ? p[1] : p[0];
    const size_t rest = length / 2 * 2;
    if (!need(2 + rest)) return false;
    p = buf + pos;
    size_t n = length != 0 && first == 0 ? 0 : length;
    uint64_t h = hashStart(n, n != 0 ? first : 0);
    text[0] = static_cast<char>(first);
    constexpr uint64_t low = 0x00FF00FF00FF00FFull;
    for (size_t i = 0; i < rest; i += 8) {
      uint64_t x = load8(p + 2 + i);
      if (!big) x = ((x >> 8) & low) | ((x & low) << 8);
      std::memcpy(text + 1 + i, &x, 8);
      if (1 + i < n) {
        const size_t r = n - 1 - i;
        if (hasZero(x, r)) {
          n = 1 + i +
              static_cast<size_t>(static_cast<const char*>(std::memchr(text + 1 + i, 0, r)) -
                                  (text + 1 + i));
          h = hashText(text, n);
          break;
        }
        h = mix(h, firstBytes(x, r));
      }
    }
    pos += 2 + rest;
    CacheSlot* slot = &cache[(h >> 32) & ((size_t{1} << kCacheBits) - 1)];
    if (slot->hash == h && slot->length == n && slot->text != nullptr &&
        (n == 0 || (slot->text[0] == text[0] && sameBytes(slot->text + 1, text + 1, n - 1)))) {
      // Compared from the second byte on: the loads meet the copy's own stores word for word, so
      // the stores are forwarded to them instead of waiting.
      *field = slot->text;
      return true;
    }
    if (queued == kQueue) flush();
    std::memcpy(store + stored, text, n);
    queue[queued++] =
        Pending{field, slot, h, static_cast<uint32_t>(n), static_cast<uint32_t>(stored)};
    stored += n;
    // Ask for the table's lines now; read racily, a stale address only wastes the fetch.
    const uint8_t* tags = table.tags.load(std::memory_order_relaxed);
    const Entry* entries = table.entries.load(std::memory_order_relaxed);
    const size_t mask = table.mask.load(std::memory_order_relaxed);
    if (tags != nullptr) {
      __builtin_prefetch(tags + (h & mask));
      __builtin_prefetch(entries + (h & mask));
    }
    return true;
  }

  bool record(Set* set, uint16_t w0) {
    switch (w0 & 0x7F) {
      case 5: {  // component
        if (!need(12)) return false;
        Comp* c = node<Comp>();
        c->next = set->comps;
        set->comps = c;
        c->pins = nullptr;
        words(c->w, 12);
        if (!string(&c->name) || !need(4)) return false;
        uint16_t mid[2];
        words(mid, 4);
        c->version = mid[0];
        c->nondPin = mid[1];
        for (int i = 0; i < static_cast<int16_t>(c->nondPin); ++i) {
          if (!need(4)) return false;
          Pin* pin = node<Pin>();
          pin->next = c->pins;
          c->pins = pin;
          words(&pin->x, 2);
          words(&pin->y, 2);
        }
        if (!need(2)) return false;
        words(&c->soe, 2);
        return true;
      }
      case 6: {
        if (!need(16)) return false;
        Wire* w = node<Wire>();
        w->next = set->wires;
        set->wires = w;
        words(w->w, 16);
        return true;
      }
      case 7: {
        if (!need(16)) return false;
        Arc* a = node<Arc>();
        a->next = set->arcs;
        set->arcs = a;
        words(a->w, 16);
        return true;
      }
      case 8: {
        if (!need(18)) return false;
        Note* note = node<Note>();
        note->next = set->notes;
        set->notes = note;
        words(note->w, 18);
        if (!string(&note->text) || !need(2)) return false;
        words(&note->soe, 2);
        return true;
      }
      case 9: {
        if (!need(18)) return false;
        Prop* prop = node<Prop>();
        prop->next = set->props;
        set->props = prop;
        words(prop->w, 18);
        if (!string(&prop->name) || !string(&prop->value) || !need(14)) return false;
        words(prop->p, 14);
        return true;
      }
      case 10: {
        if (!need(6)) return false;
        Conn* d = node<Conn>();
        d->next = set->conns;
        set->conns = d;
        words(d->w, 6);
        if (!string(&d->name) || !need(26)) return false;
        words(d->t, 26);
        return true;
      }
      default:  // 11, two-byte lengths, and every unknown keyword: refused
        return false;
    }
  }

  Page* run() {
    if (!need(4)) return nullptr;
    const unsigned hi = buf[1], lo = buf[0];  // the header word as a little-endian file has it
    if (hi == 2 && lo != 2)
      big = false;
    else if (lo == 2 && hi != 2)
      big = true;
    else
      return nullptr;
    flip = big != kHostBig;
    const uint16_t header = word(buf);
    pos += 4;
    Page* page = static_cast<Page*>(arena->take(sizeof(Page)));
    std::memset(page, 0, sizeof(Page));
    for (;;) {
      if (len - pos < kLongestRecord && !eof) fill(kLongestRecord);
      if (!need(2)) break;
      const uint16_t w0 = word(buf + pos);
      if (w0 == header) {
        if (!need(4)) break;
        pos += 4;
        flush();
        return failed ? nullptr : page;
      }
      if (!record(&page->sets[(w0 & 0x80) != 0 ? 1 : 0], w0)) break;
    }
    flush();  // what was read is interned, as if each text had gone to the table at once
    return nullptr;
  }
};

// ---- Arena chunks ---------------------------------------------------------------------------

constexpr size_t kChunk = size_t{4} << 20;
constexpr size_t kKeepChunks = 16;

std::mutex keptLock;
std::vector<void*> kept;

}  // namespace

struct Arena::Chunk {
  Chunk* next;
};

void Arena::grow() {
  void* block = nullptr;
  {
    std::lock_guard<std::mutex> hold(keptLock);
    if (!kept.empty()) {
      block = kept.back();
      kept.pop_back();
    }
  }
  if (block == nullptr) {
    block = std::aligned_alloc(size_t{2} << 20, kChunk);
    if (block == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    (void)madvise(block, kChunk, MADV_HUGEPAGE);
#endif
  }
  auto* chunk = static_cast<Chunk*>(block);
  chunk->next = chunks_;
  chunks_ = chunk;
  at_ = static_cast<unsigned char*>(block) + 64;
  end_ = static_cast<unsigned char*>(block) + kChunk;
}

Arena::~Arena() {
  std::lock_guard<std::mutex> hold(keptLock);
  while (chunks_ != nullptr) {
    Chunk* next = chunks_->next;
    if (kept.size() < kKeepChunks)
      kept.push_back(chunks_);
    else
      std::free(chunks_);
    chunks_ = next;
  }
}

Page* load(const char* path, Arena& arena) {
  auto loader = std::make_unique<Loader>();
  loader->fd = ::open(path, O_RDONLY);
  if (loader->fd < 0) return nullptr;
  struct stat st;
  if (fstat(loader->fd, &st) == 0 && st.st_size > 0) {
    std::lock_guard<std::mutex> hold(table.lock);
    reserveLocked(table.used + static_cast<size_t>(st.st_size) / 192);
  }
  std::memset(loader->cache, 0, sizeof loader->cache);
  std::memset(loader->buf + kBlock, 0, kSlack);
  loader->arena = &arena;
  Page* page = loader->run();
  ::close(loader->fd);
  return page;
}

size_t textCount() {
  std::lock_guard<std::mutex> hold(table.lock);
  return table.used;
}

void resetTexts() {
  // The storage stays for the next table, as a process that loads page after page keeps it.
  std::lock_guard<std::mutex> hold(table.lock);
  if (table.tags.load() != nullptr) std::memset(table.tags.load(), 0, table.mask.load() + 1);
  table.used = 0;
  table.spare.insert(table.spare.end(), table.chunks.begin(), table.chunks.end());
  table.chunks.clear();
  table.at = table.end = nullptr;
}

}  // namespace loadfloor
