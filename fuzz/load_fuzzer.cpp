// load_fuzzer.cpp - fuzz target over the page loading alone: loadbinpage and its report.
//
// Besides crashes, hangs and leaks, a finding is a load that reports wrongly: a success that
// prints anything or whose records do not tile the file from the header to the trailer, a
// failure that does not print exactly one line, or a line whose message the bytes at the
// failure point do not justify.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzzharness.h"
#include "reader/atom.h"
#include "reader/binpage.h"
#include "reader/zone.h"

namespace {

// offset and length are in bytes: checkLoaded adds length to offset to learn where the next record
// must start.
struct Record {
  long offset;
  unsigned w0;
  long length;
};

// What the load's observer was told.
struct Seen {
  bool header = false;
  bool swapped = false;
  unsigned headerword = 0;
  std::vector<Record> records;
  // Stays -1 unless onTrailer runs. The walk in checkLoaded starts at 4 and only grows, so a load
  // that never reported a trailer cannot match.
  long trailer = -1;
  bool failed = false;
  long itemoffset = -1;
  long consumed = -1;
};

void onHeader(void* ctx, unsigned headerword, int swapped) {
  Seen* seen = static_cast<Seen*>(ctx);
  seen->header = true;
  seen->headerword = headerword;
  seen->swapped = swapped != 0;
}

void onRecord(void* ctx, long offset, unsigned w0, long length) {
  static_cast<Seen*>(ctx)->records.push_back({offset, w0, length});
}

void onTrailer(void* ctx, long offset) { static_cast<Seen*>(ctx)->trailer = offset; }

void onFailure(void* ctx, long itemoffset, long consumed) {
  Seen* seen = static_cast<Seen*>(ctx);
  seen->failed = true;
  seen->itemoffset = itemoffset;
  seen->consumed = consumed;
}

// The callbacks cast ctx back to Seen, so this table must be passed together with a pointer to a
// Seen.
const binobserver_s kObserver = {onHeader, onRecord, onTrailer, onFailure, nullptr, 0};

// The word at `offset` in the page's byte order; -1 when it is not whole in the input.
long wordAt(const uint8_t* data, size_t size, long offset, bool swapped) {
  // The sign is tested before the cast, as a negative offset would turn into a huge size_t. In 10
  // bytes, offset 8 still gives a word and 9 gives -1.
  if (offset < 0 || static_cast<size_t>(offset) + 2 > size) return -1;
  const unsigned b0 = data[offset], b1 = data[offset + 1];
  // Bytes 01 02 give 258 when swapped and 513 when not. A word is 0..65535, so it never collides
  // with -1.
  return swapped ? static_cast<long>(b0 << 8 | b1) : static_cast<long>(b1 << 8 | b0);
}

// Chain lengths of one set, by keyword 5..10.
struct Counts {
  // Kinds that are not counted stay zero, which lets checkLoaded compare whole arrays.
  long byKind[16] = {};
};

template <typename Node>
long chainLength(const Node* node) {
  long n = 0;
  for (; node != nullptr; node = node->next) n++;
  return n;
}

// A text of exactly 255 characters still passes.
void checkText(const char* text, const std::string& report) {
  if (text == nullptr || std::strlen(text) > 255)
    zpbfuzz::finding("a text is missing or too long", report);
}

// Walks every node and text of a loaded page, as the reader would.
Counts walk(const binset_s* set, const std::string& report) {
  Counts c;
  c.byKind[BINKW_WIRE] = chainLength(set->wires);
  c.byKind[BINKW_ARC] = chainLength(set->arcs);
  c.byKind[BINKW_COMP] = chainLength(set->comps);
  c.byKind[BINKW_NOTE] = chainLength(set->notes);
  c.byKind[BINKW_PROP] = chainLength(set->props);
  c.byKind[BINKW_CONN] = chainLength(set->conns);
  for (const bincomp_s* comp = set->comps; comp != nullptr; comp = comp->next) {
    checkText(comp->name, report);
    // The count is taken as a signed 16-bit number and negatives mean no pins: 0xFFFF is -1, so
    // the chain must be empty.
    const long want =
        static_cast<int16_t>(comp->nondPin) > 0 ? static_cast<int16_t>(comp->nondPin) : 0;
    if (chainLength(comp->pins) != want) zpbfuzz::finding("pin count differs from nondPin", report);
  }
  for (const binnote_s* note = set->notes; note != nullptr; note = note->next)
    checkText(note->text, report);
  for (const binprop_s* prop = set->props; prop != nullptr; prop = prop->next) {
    checkText(prop->name, report);
    checkText(prop->value, report);
  }
  for (const binconn_s* conn = set->conns; conn != nullptr; conn = conn->next)
    checkText(conn->name, report);
  return c;
}

// Recounts the records from what the observer was told, checking each against the input bytes,
// then compares the counts with the chains of the page.
void checkLoaded(const binpage_s* page, const Seen& seen, const uint8_t* data, size_t size,
                 const std::string& report) {
  if (!report.empty()) zpbfuzz::finding("a page that loads printed something", report);
  if (!seen.header || seen.failed) zpbfuzz::finding("the observer missed the header", report);
  Counts want[2];
  // Records start after a four-byte header. Two records of 6 and 10 bytes put the trailer at 20,
  // and the input must then hold at least 24 bytes; bytes after that are not checked.
  long at = 4;
  for (const Record& r : seen.records) {
    if (r.offset != at || r.length <= 0) zpbfuzz::finding("records do not tile the file", report);
    if (wordAt(data, size, r.offset, seen.swapped) != static_cast<long>(r.w0))
      zpbfuzz::finding("a record's first word is not the file's", report);
    const unsigned kind = r.w0 & BINKW_MASK;
    // A word equal to the header word marks the trailer, so it must not turn up as a record.
    if (kind < BINKW_COMP || kind > BINKW_CONN || r.w0 == seen.headerword)
      zpbfuzz::finding("a record of no known kind was read", report);
    want[(r.w0 & BINKW_SETBIT) ? 1 : 0].byKind[kind]++;
    at += r.length;
  }
  if (seen.trailer != at || static_cast<size_t>(at) + 4 > size ||
      wordAt(data, size, at, seen.swapped) != static_cast<long>(seen.headerword))
    zpbfuzz::finding("the trailer is not where the records end", report);
  // Both sets must exist, even when no record belongs to one of them.
  for (int s = 0; s < 2; s++) {
    if (page->sets[s] == nullptr) zpbfuzz::finding("a record set is missing", report);
    const Counts got = walk(page->sets[s], report);
    if (std::memcmp(got.byKind, want[s].byKind, sizeof got.byKind) != 0)
      zpbfuzz::finding("the chains do not hold the records read", report);
  }
}

// Each message is checked against the bytes that would justify it; any text not matched earlier
// must be the unknown keyword message.
void checkFailed(const Seen& seen, const uint8_t* data, size_t size, const std::string& report,
                 const std::string& path) {
  const std::string text = zpbfuzz::oneLine(report, path);
  if (!seen.failed) zpbfuzz::finding("the observer missed the failure", report);
  if (text == "premature end of file") {
    // With 7 bytes, 6 consumed leaves one and is justified, while 5 leaves a whole word. Consumed
    // beyond size wraps to a huge number and is a finding too.
    if (seen.consumed < 0 || size - static_cast<size_t>(seen.consumed) >= 2)
      zpbfuzz::finding("premature end reported with a whole word left", report);
    return;
  }
  if (text == "file does not appear to be a brx binary file") {
    // Refusal is wrong when exactly one of the first two bytes is 2: 02 00 must be accepted, while
    // 00 00 and 02 02 may be refused.
    const bool lo2 = size >= 1 && data[0] == 2, hi2 = size >= 2 && data[1] == 2;
    if (size < 2 || seen.header || lo2 != hi2)
      zpbfuzz::finding("a header word was refused", report);
    return;
  }
  // The -1 of a missing word must be caught before the mask, which would turn it into a plausible
  // kind.
  const long w0 = wordAt(data, size, seen.itemoffset, seen.swapped);
  if (!seen.header || w0 < 0) zpbfuzz::finding("a keyword message without a keyword", report);
  const long kind = w0 & BINKW_MASK;
  if (text == "Trying to open two byte zpb file. Please delete the zpb file.") {
    if (kind != BINKW_TWOBYTE) zpbfuzz::finding("two-byte refusal of another keyword", report);
    return;
  }
  char want[64];
  // The expected number depends on byte order: the word 0xFFFF is printed as 65535 when swapped
  // and as -1 otherwise.
  std::snprintf(want, sizeof want, "file is corrupt - unknown keyword %ld",
                seen.swapped ? w0 : static_cast<long>(static_cast<int16_t>(w0)));
  if (text != want || (kind >= BINKW_COMP && kind <= BINKW_TWOBYTE))
    zpbfuzz::finding("unexpected message (wanted \"" + std::string(want) + "\")", report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zpbfuzz::Scratch& scratch = zpbfuzz::Scratch::get();
  const std::string path = scratch.write("page.zpb", data, size);
  Seen seen;
  zone_s* zone = zonecreate();
  binpage_s* page;
  std::string report;
  {
    // The capture ends with this block, so the stream is restored before the checks run.
    zpbfuzz::StderrCapture capture;
    page = loadbinpagewatched(path.c_str(), zone, &kObserver, &seen);
    report = capture.text();
  }
  if (page != nullptr)
    checkLoaded(page, seen, data, size, report);
  else
    checkFailed(seen, data, size, report, path);
  // Comes after the checks, which still walk the page loaded with this zone.
  zonedestroy(zone);
  unlink(path.c_str());
  atomteardown();  // every input starts from an empty atom table: no growth, no history
  return 0;
}
