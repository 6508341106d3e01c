// stages.cpp - the floor, the library stages and child processes, each run once per call.
#include "bench/stages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "base/lbhashtable.h"
#include "base/lbkeyedhash.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "datamodel/ldrecorder.h"
#include "datamodel/ldtracemodel.h"
#include "dump/lazolvaneschtotext.h"
#include "reader/atom.h"
#include "reader/binpage.h"
#include "reader/zone.h"
#include "schematic/lazolvaneschparser.h"
#include "translate/laownertable.h"
#ifdef ZPB_BENCH_HAVE_TRANSLATE
#include "translate/lazolvaneschtodm.h"
#endif

// Measures what handling one page file costs, from raw block reads up to the full translation, and
// also runs child processes on the clock. The passes that go through a parser build a consumer
// from the path and hand it to one helper, which runs init, read and close and turns a bad status
// into an exception. The table and interning stages do no loading: they replay keys and texts that
// pageParts collected earlier from one load. Failures surface as std::runtime_error. The interned
// texts are process-wide state shared between stages, so clearing them is safe only once nothing
// points into them.
extern char** environ;

namespace zpbbench {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Reads errno, so call it straight after the failing call, before anything else can change the
// value.
std::string systemError(const std::string& path) { return path + ": " + std::strerror(errno); }

// Owns a file descriptor for the floor's reads.
class Descriptor {
 public:
  // When open fails the constructor throws, so the destructor does not run and no negative
  // descriptor reaches close.
  explicit Descriptor(const std::string& path) : fd_(open(path.c_str(), O_RDONLY)) {
    if (fd_ < 0) fail(systemError(path));
  }
  ~Descriptor() { ::close(fd_); }
  // A copy would close the same descriptor twice, perhaps after the number had been reused.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Works for any record type linked through next; an empty chain (null head) counts 0.
template <typename Node>
size_t chainLength(const Node* node) {
  size_t n = 0;
  for (; node != nullptr; node = node->next) ++n;
  return n;
}

size_t countRecords(const binpage_s* page) {
  size_t n = 0;
  for (const binset_s* set : page->sets) {
    n += chainLength(set->wires) + chainLength(set->arcs) + chainLength(set->comps) +
         chainLength(set->notes) + chainLength(set->props) + chainLength(set->conns);
  }
  return n;
}

// The read pass's consumer: every hook does nothing.
class EmptyHooks : public LAZolvaneSchParser {
 public:
  explicit EmptyHooks(const std::string& path) : LAZolvaneSchParser(LBString(path.c_str())) {}

 protected:
  void processWire(zolvane_inwire_s*) override {}
  void processArc(zolvane_inarc_s*) override {}
  void processComponent(zolvane_incomp_s*, LBString) override {}
  void processNote(zolvane_innote_s*) override {}
  void processProperty(zolvane_inprop_s*) override {}
  void processDot(zolvane_inconn_s*) override {}
};

// Drives a consumer through init, read and close and checks that nothing failed.
void drive(LBParser& consumer, const std::string& path) {
  LBStatus status;
  consumer.init(&status);
  consumer.read(&status);
  consumer.close(&status);
  if (!status.isSuccess(true) || status.getMessageCount() != 0) fail(path + ": the pass failed");
}

}  // namespace

uint64_t floorPass(const std::string& path, bool bigEndian) {
  Descriptor file(path);
  // Static, so the 64 KB stay off the stack; concurrent calls would overwrite each other's data.
  alignas(64) static unsigned char block[kFloorBlock];
  uint64_t sum = 0;
  size_t carry = 0;  // a byte left over from an odd-sized read
  for (;;) {
    // Reading behind the carried byte and asking for one byte less keeps the request inside the
    // block.
    const ssize_t got = read(file.get(), block + carry, kFloorBlock - carry);
    if (got < 0) fail(systemError(path));
    if (got == 0) break;
    const size_t n = carry + static_cast<size_t>(got);
    const size_t words = n / 2;
    for (size_t i = 0; i < words; ++i) {
      uint16_t w;
      // memcpy reads the word without breaking the aliasing rules.
      std::memcpy(&w, block + 2 * i, 2);
      sum += bigEndian ? static_cast<uint16_t>(__builtin_bswap16(w)) : w;
    }
    // Keeps words paired across reads of odd length: a read of 3 bytes gives one word and moves
    // the third byte to block[0], and a following read of 5 makes n = 6, three words. A last byte
    // still unpaired at end of file is not added.
    carry = n & 1;
    if (carry) block[0] = block[n - 1];
  }
  return sum;
}

void writeFloorPass(const std::string& out, size_t bytes) {
  alignas(64) static unsigned char block[kFloorBlock];
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) fail(systemError(out));
  for (size_t left = bytes; left > 0;) {
    // For 100000 bytes the first request is 65536 and the second 34464. After a short write the
    // loop asks again for what is left, starting at the block's beginning, which is fine because
    // the content is the same zeros throughout.
    const size_t n = left < kFloorBlock ? left : kFloorBlock;
    const ssize_t put = write(fd, block, n);
    if (put <= 0) {
      // The message is built before close, which may change errno.
      const std::string error = systemError(out);
      ::close(fd);
      fail(error);
    }
    left -= static_cast<size_t>(put);
  }
  // Some write errors are reported only at close, so its result counts as part of the pass.
  if (::close(fd) != 0) fail(systemError(out));
}

size_t fileBytes(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) fail(systemError(path));
  return static_cast<size_t>(st.st_size);
}

bool isBigEndianPage(const std::string& path) {
  Descriptor file(path);
  unsigned char head[2] = {0, 0};
  if (read(file.get(), head, 2) != 2) fail(path + ": too short for a page");
  // Bytes 2, 1 give true; 2, 2 and 1, 2 give false.
  return head[0] == 2 && head[1] != 2;
}

void loadStage(const std::string& path) {
  zone_s* zone = zonecreate();
  const binpage_s* page = loadbinpage(path.c_str(), zone);
  // The zone goes before the check so that a failed load does not leak it; the page is only
  // compared with null afterwards.
  zonedestroy(zone);
  if (page == nullptr) fail(path + ": the page did not load");
}

size_t countPageRecords(const std::string& path) {
  zone_s* zone = zonecreate();
  const binpage_s* page = loadbinpage(path.c_str(), zone);
  // The chains must be walked while the zone is alive.
  const size_t records = page != nullptr ? countRecords(page) : 0;
  zonedestroy(zone);
  if (page == nullptr) fail(path + ": the page did not load");
  return records;
}

void readPassStage(const std::string& path) {
  EmptyHooks parser(path);
  drive(parser, path);
}

void dumpStage(const std::string& path, const std::string& out) {
  LAZolvaneSchToText writer(LBString(path.c_str()), LBString(out.c_str()));
  drive(writer, path);
}

void translateStage(const std::string& path, LDSchDMPI& model) {
#ifdef ZPB_BENCH_HAVE_TRANSLATE
  // Declared before the translator, which is given its address, so it is destroyed after it.
  LBString pathText(path.c_str());
  LAZolvaneSchToDM translator(&pathText, &model);
  drive(translator, path);
#else
  (void)model;
  fail(path + ": the translator is not part of this build");
#endif
}

void traceStage(const std::string& path) {
  // The recorder refers to the model, so the model is declared first and outlives it.
  LDTraceModel model;
  LDRecorder recorder(model);
  recorder.setKeepCalls(false);
  recorder.setOwnWires(true);
  translateStage(path, recorder);
}

void resetAtoms() { atomteardown(); }

namespace {

// The dot keeps neighbouring numbers apart: (1, 23) gives "1.23" and (12, 3) gives "12.3".
std::string positionKey(int x, int y) { return std::to_string(x) + "." + std::to_string(y); }

std::string wireKey(int x1, int y1, int x2, int y2) {
  return positionKey(x1, y1) + "." + positionKey(x2, y2);
}

// Coordinates are stored as unsigned words; 0xFFFB comes out as -5.
int16_t signedWord(binword_t w) { return static_cast<int16_t>(w); }

uint64_t packedPosition(int x, int y) {
  // The casts to 16 bits stop a negative number's sign bits from spilling over its neighbour: (-1,
  // 2) packs to 0xFFFF0002.
  return uint64_t{static_cast<uint16_t>(x)} << 16 | static_cast<uint16_t>(y);
}

uint64_t packedWire(int x1, int y1, int x2, int y2) {
  return packedPosition(x1, y1) << 32 | packedPosition(x2, y2);
}

}  // namespace

// Copies everything it needs into strings and integers, so the result stays valid after the zone
// and the atom table are gone. The table is emptied on success, so no caller may still hold an
// interned text.
PageParts pageParts(const std::string& path) {
  zone_s* zone = zonecreate();
  const binpage_s* page = loadbinpage(path.c_str(), zone);
  if (page == nullptr) {
    zonedestroy(zone);
    fail(path + ": the page did not load");
  }
  PageParts parts;
  // Texts come from every set, because the load interns them all.
  for (const binset_s* set : page->sets) {
    for (const bincomp_s* c = set->comps; c != nullptr; c = c->next) parts.texts.push_back(c->name);
    for (const binnote_s* n = set->notes; n != nullptr; n = n->next) parts.texts.push_back(n->text);
    for (const binprop_s* p = set->props; p != nullptr; p = p->next) {
      parts.texts.push_back(p->name);
      parts.texts.push_back(p->value);
    }
    for (const binconn_s* d = set->conns; d != nullptr; d = d->next) parts.texts.push_back(d->name);
  }
  const binset_s* first = page->sets[0];  // the translator sees the first set only
  for (const binwire_s* w = first->wires; w != nullptr; w = w->next) {
    parts.wireKeys.push_back(wireKey(signedWord(w->w[1]), signedWord(w->w[2]), signedWord(w->w[3]),
                                     signedWord(w->w[4])));
    parts.wirePacked.push_back(packedWire(signedWord(w->w[1]), signedWord(w->w[2]),
                                          signedWord(w->w[3]), signedWord(w->w[4])));
  }
  for (const bincomp_s* c = first->comps; c != nullptr; c = c->next) {
    parts.componentKeys.push_back(positionKey(signedWord(c->w[1]), signedWord(c->w[2])));
    parts.componentPacked.push_back(packedPosition(signedWord(c->w[1]), signedWord(c->w[2])));
  }
  for (const binprop_s* p = first->props; p != nullptr; p = p->next) {
    const int owner = signedWord(p->p[1]);
    const int x1 = signedWord(p->p[2]), y1 = signedWord(p->p[3]);
    if (owner == 0 || owner == 256) {
      // The translator keeps the last owner it found: a run of properties of one component
      // costs one lookup.
      std::string key = positionKey(x1, y1);
      // Only the last recorded key is compared. Owners at (10, 20), (10, 20), (30, 40), (10, 20)
      // give three lookups, not two; a wire key in between also ends the run, while a property
      // with another owner code leaves it open.
      if (!parts.ownerKeys.empty() && !parts.ownerIsWire.back() && parts.ownerKeys.back() == key)
        continue;
      // The three owner vectors grow together, so one index describes the same lookup in each.
      parts.ownerKeys.push_back(std::move(key));
      parts.ownerIsWire.push_back(false);
      parts.ownerPacked.push_back(packedPosition(x1, y1));
    } else if (owner == 1) {
      parts.ownerKeys.push_back(wireKey(x1, y1, signedWord(p->p[4]), signedWord(p->p[5])));
      parts.ownerIsWire.push_back(true);
      parts.ownerPacked.push_back(packedWire(x1, y1, signedWord(p->p[4]), signedWord(p->p[5])));
    }
  }
  zonedestroy(zone);
  atomteardown();
  return parts;
}

// Folding the addresses into the result gives the caller a value to consume; it varies with where
// the texts lie in memory.
uintptr_t internStage(const PageParts& parts) {
  uintptr_t mix = 0;
  for (const std::string& text : parts.texts)
    mix ^= reinterpret_cast<uintptr_t>(atom(text.c_str()));
  return mix;
}

size_t tableStage(const PageParts& parts) {
  static LBString value("value");  // the tables hold pointers; what they point to is not read
  LBHashTableStr wires(false, true, false, 1000);
  LBHashTableStr components(false, true, false, 1000);
  for (const std::string& key : parts.wireKeys) {
    LBString k(key.c_str());
    wires.insertKey(&k, &value);
  }
  for (const std::string& key : parts.componentKeys) {
    LBString k(key.c_str());
    components.insertKey(&k, &value);
  }
  size_t found = 0;
  // The flag at the same index picks the table, so a position is never looked up among the wires.
  for (size_t i = 0; i < parts.ownerKeys.size(); ++i) {
    LBString k(parts.ownerKeys[i].c_str());
    LBObject* v = nullptr;
    if ((parts.ownerIsWire[i] ? wires : components).getKey(&k, v)) ++found;
  }
  return found;
}

size_t keyTableStage(const PageParts& parts) {
  static LBString value("value");  // as in tableStage; the name table holds offsets
  LAOwnerTable<LBObject*> wires;
  LAOwnerTable<size_t> components;
  for (uint64_t key : parts.wirePacked) wires.add(key, &value);
  for (size_t i = 0; i < parts.componentPacked.size(); ++i)
    components.add(parts.componentPacked[i], i);
  size_t found = 0;
  // A hit is judged by the pointer that find returns, not by the stored value, since the first
  // component's index is 0.
  for (size_t i = 0; i < parts.ownerPacked.size(); ++i)
    if (parts.ownerIsWire[i] ? wires.find(parts.ownerPacked[i]) != nullptr
                             : components.find(parts.ownerPacked[i]) != nullptr)
      ++found;
  return found;
}

// argv must hold at least the program name. The argument array borrows the strings' memory, so
// argv has to stay unchanged during the call.
ProcessRun runProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // posix_spawnp finds the end of the arguments by this null pointer.
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  ProcessRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so errno is not used here.
  if (spawned != 0) fail(argv[0] + ": " + std::strerror(spawned));

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal arriving in this process can interrupt the wait; only other errors end it.
    if (errno != EINTR) fail(systemError(argv[0]));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A child killed by a signal has no exit status and is reported as -1.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace zpbbench
