// cmd_info.cpp - zpb info: the page file's layout as the reading module meets it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/translation.h"
#include "cli/commands.h"
#include "export/output.h"
#include "reader/binpage.h"
#include "reader/zone.h"
#include "schematic/lazolvaneschreader.h"

namespace zpb {

namespace {

// w0 is kept whole, since it carries both the record's kind and its set; kindName and setOf take
// them apart when printing.
struct RecordSeen {
  long offset;
  unsigned w0;
  long length;
};

// What the observer hears during one load.
struct LoadWatch {
  // headerWord and bigEndian mean something only once this is true; trailer and failed guard their
  // offsets in the same way.
  bool header = false;
  unsigned headerWord = 0;
  bool bigEndian = false;
  std::vector<RecordSeen> records;
  bool trailer = false;
  long trailerOffset = 0;
  bool failed = false;
  long failedItem = -1;  // where the item that broke starts; -1: the file did not open
  long consumed = 0;     // bytes read when it broke
};

// The callbacks run inside the reading module; they only record.
void onHeader(void* ctx, unsigned headerword, int swapped) {
  // ctx is the address of runInfo's LoadWatch, handed through the load as an untyped pointer, so
  // the cast in each callback must name that same type.
  auto* watch = static_cast<LoadWatch*>(ctx);
  watch->header = true;
  watch->headerWord = headerword;
  watch->bigEndian = swapped != 0;
}

void onRecord(void* ctx, long offset, unsigned w0, long length) {
  static_cast<LoadWatch*>(ctx)->records.push_back({offset, w0, length});
}

void onTrailer(void* ctx, long offset) {
  auto* watch = static_cast<LoadWatch*>(ctx);
  watch->trailer = true;
  watch->trailerOffset = offset;
}

void onFailure(void* ctx, long itemoffset, long consumed) {
  auto* watch = static_cast<LoadWatch*>(ctx);
  watch->failed = true;
  watch->failedItem = itemoffset;
  watch->consumed = consumed;
}

// The initialisers are positional: the callbacks must stay in the order of binobserver_s's fields.
constexpr binobserver_s kObserver = {onHeader, onRecord, onTrailer, onFailure, nullptr, 0};

struct ZoneDeleter {
  void operator()(zone_s* zone) const { zonedestroy(zone); }
};

// Kinds in the order the listing counts them, by keyword.
struct KindName {
  unsigned keyword;
  const char* name;
};
// Both the count table and the record listing use this array. A record whose keyword is absent
// here is listed as "?" and falls in no count row, yet still adds to the "Records" total.
constexpr KindName kKinds[] = {{BINKW_COMP, "component"}, {BINKW_WIRE, "wire"},
                               {BINKW_ARC, "arc"},        {BINKW_NOTE, "note"},
                               {BINKW_PROP, "property"},  {BINKW_CONN, "dot"}};

const char* kindName(unsigned w0) {
  for (const KindName& k : kKinds)
    if (k.keyword == (w0 & BINKW_MASK)) return k.name;
  return "?";
}

// The result is also an index into printReport's counts[2], so it must stay 0 or 1.
int setOf(unsigned w0) { return (w0 & BINKW_SETBIT) != 0 ? 1 : 0; }

// A negative size means the size could not be found out. After a broken load the records met
// before the break are still counted and listed.
void printReport(FILE* out, const std::string& page, long long size, const LoadWatch& watch) {
  std::fprintf(out, "File:          %s\n", page.c_str());
  if (size >= 0)
    std::fprintf(out, "File size:     %lld bytes\n", size);
  else
    std::fprintf(out, "File size:     unknown\n");
  if (watch.header) {
    std::fprintf(out, "Byte order:    %s\n", watch.bigEndian ? "big-endian" : "little-endian");
    std::fprintf(out, "Header word:   0x%04x (%u)\n", watch.headerWord, watch.headerWord);
  } else {
    std::fprintf(out, "Byte order:    unknown (no header word)\n");
    std::fprintf(out, "Header word:   none\n");
  }
  std::fprintf(out, "Records:       %zu\n", watch.records.size());
  if (watch.failed)
    std::fprintf(out, "Status:        broken at offset %ld, after %ld bytes read\n",
                 watch.failedItem, watch.consumed);
  else
    std::fprintf(out, "Status:        complete, trailer at offset %ld\n", watch.trailerOffset);

  std::fprintf(out, "\nKind        set 0  set 1\n");
  for (const KindName& k : kKinds) {
    // The records are scanned once per kind. Two wire records without the set bit and one with it
    // leave counts at {2, 1}, printed as the wire row's two columns.
    long counts[2] = {0, 0};
    for (const RecordSeen& r : watch.records)
      if ((r.w0 & BINKW_MASK) == k.keyword) ++counts[setOf(r.w0)];
    std::fprintf(out, "%-10s %6ld %6ld\n", k.name, counts[0], counts[1]);
  }

  std::fprintf(out, "\n  Offset  Length  Set  Kind       Word 0\n");
  for (const RecordSeen& r : watch.records)
    std::fprintf(out, "%8ld  %6ld  %3d  %-9s  0x%04x\n", r.offset, r.length, setOf(r.w0),
                 kindName(r.w0), r.w0);
}

}  // namespace

int runInfo(const std::string& given) {
  const std::string page = pagePathOf(given);
  if (page.size() > ZPB_MAX_PATH) {
    // The schematic reader refuses such a path; so does the tool, the same way.
    errno = ENAMETOOLONG;
    // perror takes its reason from errno, which no system call has set here, hence the assignment
    // before it.
    std::perror(page.c_str());
    return kExitFailed;
  }
  // The deleter destroys the zone on every return path below.
  std::unique_ptr<zone_s, ZoneDeleter> zone(zonecreate());
  LoadWatch watch;
  binpage_s* loaded = loadbinpagewatched(page.c_str(), zone.get(), &kObserver, &watch);
  // A page that opened but broke has an item offset of 0 or more, even when its first item failed,
  // so it passes this test and gets its report.
  if (loaded == nullptr && watch.failedItem < 0) return kExitFailed;  // never opened

  std::error_code error;
  auto size = std::filesystem::file_size(page, error);
  OutputFile out("");
  // An error from file_size becomes -1, which prints as "unknown" and does not fail the run.
  printReport(out.get(), page, error ? -1 : static_cast<long long>(size), watch);
  bool written = out.close();
  // A broken page fails the command although its report was printed.
  return loaded != nullptr && written ? kExitOk : kExitFailed;
}

}  // namespace zpb
