// stages.h - the measured stages, shared by the benchmark suite and the one-shot stage runner.
//
// Each stage takes one page file from its path to the stage's result and throws
// std::runtime_error when the page does not go through (a failed load, a failed status), so a
// broken stage never passes for a fast one. Later stages include the earlier ones: the read
// pass loads the page, the dump and the translation run the read pass.
//
// The atom table is process-wide and never shrinks: a stage leaves every text of its page
// interned. Callers that want each run to meet an empty table (as a fresh process does) call
// resetAtoms() between runs, when nothing refers to an interned text any more.
#ifndef ZPB_BENCH_STAGES_H
#define ZPB_BENCH_STAGES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/ldschmodel.h"

namespace zpbbench {

// Block size of the floor's reads.
constexpr size_t kFloorBlock = 64 * 1024;

// The physical floor: reads the file in kFloorBlock blocks with read(2) and adds up every
// 16-bit word, byte-swapped first for a big-endian page. Returns the sum.
uint64_t floorPass(const std::string& path, bool bigEndian);

// The floor of writing `bytes` bytes to a file: writes them to out (created or emptied) in
// kFloorBlock blocks with write(2) and closes it.
void writeFloorPass(const std::string& out, size_t bytes);

// The size of a file in bytes. Throws std::runtime_error when it cannot be read.
size_t fileBytes(const std::string& path);

// True when the page's first two bytes say big-endian (first byte 2, second not).
bool isBigEndianPage(const std::string& path);

// loadbinpage() into a fresh zone, which is destroyed before returning.
void loadStage(const std::string& path);

// Loads the page once and counts the records of both record sets (outside any timing: the walk
// over every chain is not part of a load).
size_t countPageRecords(const std::string& path);

// The parser's read pass with empty hooks: construct (which loads the page), init, read,
// close, destroy.
void readPassStage(const std::string& path);

// The text dump of the page to the file at out (created or emptied), complete on return.
void dumpStage(const std::string& path, const std::string& out);

// The translation of the page into model: construct, init, read, close, destroy the
// translator. The model keeps what it received; the caller decides when to destroy it.
void translateStage(const std::string& path, LDSchDMPI& model);

// The translation as the tool's trace makes it: through a recorder that keeps no calls and
// makes the wires itself, over the lean trace model; everything is destroyed on return.
void traceStage(const std::string& path);

// Empties the process-wide atom table.
void resetAtoms();

// What the contracts of a load and a translation alone cost, for the micro-benchmarks that
// set a stage's time against the least its contracts take. Taken from one load of the page,
// outside any timing.
struct PageParts {
  // Every text the load interns, in the order of the chains (one entry per string field).
  std::vector<std::string> texts;
  // The translator's table work: the wire keys and component keys it inserts, and the owner
  // keys its properties look up (body and pin properties by position, once per run of one
  // component's properties; wire properties by both ends), as the texts it builds.
  std::vector<std::string> wireKeys;
  std::vector<std::string> componentKeys;
  std::vector<std::string> ownerKeys;
  std::vector<bool> ownerIsWire;
  // The same keys as the translator's tables take them: the 16-bit numbers packed into one
  // integer (x << 16 | y for a position, x1 << 48 | y1 << 32 | x2 << 16 | y2 for a wire).
  std::vector<uint64_t> wirePacked;
  std::vector<uint64_t> componentPacked;
  std::vector<uint64_t> ownerPacked;
};
PageParts pageParts(const std::string& path);

// Interning alone: atom() of every text, into the table as the caller left it (resetAtoms()
// between runs gives what a load meets). Returns a value that depends on every result.
uintptr_t internStage(const PageParts& parts);

// The translator's two text-keyed tables alone: every insert and lookup it makes, with keys
// built beforehand. Returns how many lookups found their key.
size_t tableStage(const PageParts& parts);

// The translator's two tables as it keeps them now, keyed by packed positions (LAOwnerTable,
// entries in the order made, tried in that order before the index): every insert and lookup it
// makes. Returns how many lookups found their key.
size_t keyTableStage(const PageParts& parts);

// Outcome of a child process.
struct ProcessRun {
  double seconds = 0;   // wall time from spawn to exit
  int exitStatus = -1;  // its exit status; -1 when it did not exit normally
};

// Runs argv[0] with argv (searched on PATH when it has no slash), its standard output and
// error sent to /dev/null, and waits for it. Throws std::runtime_error when it cannot start.
ProcessRun runProcess(const std::vector<std::string>& argv);

}  // namespace zpbbench

#endif  // ZPB_BENCH_STAGES_H
