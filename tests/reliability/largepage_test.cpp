// largepage_test.cpp - large random pages, far past the reader's read-ahead block, loaded from a
// file (read ahead in blocks) and through a pipe fed in uneven pieces (read word by word): both
// loads must give every record exactly as it was written (words in host order, strings byte for
// byte), in both byte orders.
//
// The expected records come from the generator's own fields, not from another load, so a fault
// that both paths share is caught as well as one that only the block-wise path has. Each page
// is checked to have records and long strings that straddle a block boundary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "reader/binpage.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

using zpbtest::Order;

// One record as the load should hand it over: its set, its kind and its canonical text.
struct Expected {
  bool second;
  int kind;
  std::string text;
};

uint16_t w(int v) { return static_cast<uint16_t>(v); }

std::string words(std::initializer_list<unsigned> ws) {
  std::ostringstream out;
  for (unsigned v : ws) out << ' ' << (v & 0xFFFF);
  return out.str();
}

std::string quoted(const char* s) {
  std::ostringstream out;
  out << " \"";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; p++)
    out << static_cast<int>(*p) << ',';
  out << '"';
  return out.str();
}

unsigned keyword(int kind, int head, bool second) {
  return static_cast<unsigned>(kind | (second ? 0x80 : 0) | (head << 8));
}

// A random page of about `bytes` bytes with every record kind, strings mostly long.
class RandomPage {
 public:
  RandomPage(uint32_t seed, size_t bytes, Order order) : rnd_(seed), page_(order) {
    while (page_.offset() < bytes) addOne();
  }
  const zpbtest::PageWriter& page() const { return page_; }
  const std::vector<Expected>& expected() const { return expected_; }

 private:
  int any() { return static_cast<int>(rnd_() % 65536) - 32768; }
  int byte() { return static_cast<int>(rnd_() % 256); }
  std::string text() {
    // A third long: blocks then end in strings and in runs of words alike.
    const size_t n = rnd_() % 3 != 0 ? rnd_() % 40 : 200 + rnd_() % 56;
    std::string s(n, 'x');
    for (char& c : s) c = static_cast<char>(1 + rnd_() % 255);
    return s;
  }

  void addOne() {
    const bool second = rnd_() % 8 == 0;
    // Not 2: a component's first word would then be the header word, which ends the page.
    const int head = static_cast<int>(rnd_() % 2) * 3;
    std::string t;
    switch (rnd_() % 6) {
      case 0: {
        zpbtest::Wire r{any(), any(), any(), any(), byte(), byte(), any(), any(), head, second};
        page_.add(r);
        t = words({keyword(5 + 1, head, second), w(r.x1), w(r.y1), w(r.x2), w(r.y2),
                   w(r.lt | r.unUsed << 8), w(r.pattern), w(r.soe)});
        expected_.push_back({second, 6, t});
        break;
      }
      case 1: {
        zpbtest::Arc r{any(), any(), any(), any(), any(), byte(), byte(), any(), head, second};
        page_.add(r);
        t = words({keyword(7, head, second), w(r.x), w(r.y), w(r.radius), w(r.start), w(r.stop),
                   w(r.color | r.unUsed << 8), w(r.soe)});
        expected_.push_back({second, 7, t});
        break;
      }
      case 2: {
        zpbtest::Comp r;
        r.x = any(), r.y = any(), r.color = byte(), r.unUsed = byte(), r.angle = any();
        r.spare = any(), r.name = text(), r.version = any(), r.soe = any();
        r.head = head, r.second = second;
        const int pins = static_cast<int>(rnd_() % 12);
        for (int i = 0; i < pins; i++) r.pins.push_back({any(), any()});
        page_.add(r);
        t = words({keyword(5, head, second), w(r.x), w(r.y), w(r.color | r.unUsed << 8), w(r.angle),
                   w(r.spare)}) +
            quoted(r.name.c_str()) + words({w(r.version), w(pins)});
        for (int i = pins - 1; i >= 0; i--) t += words({w(r.pins[i].x), w(r.pins[i].y)});
        t += words({w(r.soe)});
        expected_.push_back({second, 5, t});
        break;
      }
      case 3: {
        zpbtest::Note r;
        r.x = any(), r.y = any(), r.color = byte(), r.unUsed = byte(), r.angle = any();
        r.slant = any(), r.size = any(), r.oi = any(), r.justification = byte(), r.font = byte();
        r.text = text(), r.soe = any(), r.head = head, r.second = second;
        page_.add(r);
        t = words({keyword(8, head, second), w(r.x), w(r.y), w(r.color | r.unUsed << 8), w(r.angle),
                   w(r.slant), w(r.size), w(r.oi), w(r.justification | r.font << 8)}) +
            quoted(r.text.c_str()) + words({w(r.soe)});
        expected_.push_back({second, 8, t});
        break;
      }
      case 4: {
        zpbtest::Prop r;
        r.w1 = any(), r.w2 = any(), r.color = byte(), r.unUsed = byte(), r.angle = any();
        r.slant = any(), r.size = any(), r.oi = any(), r.justification = byte(), r.font = byte();
        r.name = text(), r.value = text(), r.nvvv = any(), r.owner = any();
        r.x1 = any(), r.y1 = any(), r.x2 = any(), r.y2 = any(), r.soe = any();
        r.head = head, r.second = second;
        page_.add(r);
        t = words({keyword(9, head, second), w(r.w1), w(r.w2), w(r.color | r.unUsed << 8),
                   w(r.angle), w(r.slant), w(r.size), w(r.oi), w(r.justification | r.font << 8)}) +
            quoted(r.name.c_str()) + quoted(r.value.c_str()) +
            words({w(r.nvvv), w(r.owner), w(r.x1), w(r.y1), w(r.x2), w(r.y2), w(r.soe)});
        expected_.push_back({second, 9, t});
        break;
      }
      default: {
        zpbtest::Dot r;
        r.x = any(), r.y = any(), r.name = text(), r.head = head, r.second = second;
        for (int& v : r.t) v = any();
        page_.add(r);
        t = words({keyword(10, head, second), w(r.x), w(r.y)}) + quoted(r.name.c_str());
        for (int v : r.t) t += words({w(v)});
        expected_.push_back({second, 10, t});
        break;
      }
    }
  }

  std::mt19937 rnd_;
  zpbtest::PageWriter page_;
  std::vector<Expected> expected_;
};

std::string listed(const unsigned short* ws, size_t n) {
  std::ostringstream out;
  for (size_t i = 0; i < n; i++) out << ' ' << ws[i];
  return out.str();
}

// What a load gave, in the expected records' order: file order, set by set, kind by kind.
std::vector<Expected> loaded(const binpage_s* page) {
  std::vector<Expected> all;
  for (int s = 0; s < 2; s++) {
    const binset_s* set = page->sets[s];
    std::vector<Expected> one;  // chains run in reverse file order
    for (const binwire_s* r = set->wires; r; r = r->next)
      one.push_back({s == 1, 6, listed(r->w, 8)});
    for (const binarc_s* r = set->arcs; r; r = r->next) one.push_back({s == 1, 7, listed(r->w, 8)});
    for (const bincomp_s* r = set->comps; r; r = r->next) {
      std::string t = listed(r->w, 6) + quoted(r->name) + words({r->version, r->nondPin});
      for (const binpin_s* p = r->pins; p; p = p->next) t += words({p->x, p->y});
      one.push_back({s == 1, 5, t + words({r->soe})});
    }
    for (const binnote_s* r = set->notes; r; r = r->next)
      one.push_back({s == 1, 8, listed(r->w, 9) + quoted(r->text) + words({r->soe})});
    for (const binprop_s* r = set->props; r; r = r->next)
      one.push_back(
          {s == 1, 9, listed(r->w, 9) + quoted(r->name) + quoted(r->value) + listed(r->p, 7)});
    for (const binconn_s* r = set->conns; r; r = r->next)
      one.push_back({s == 1, 10, listed(r->w, 3) + quoted(r->name) + listed(r->t, 13)});
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

// The expected records grouped as loaded() lists them.
std::vector<Expected> asChains(const std::vector<Expected>& records) {
  std::vector<Expected> all;
  for (int s = 0; s < 2; s++)
    for (int kind : {6, 7, 5, 8, 9, 10})
      for (auto r = records.rbegin(); r != records.rend(); ++r)
        if (r->second == (s == 1) && r->kind == kind) all.push_back(*r);
  return all;
}

// Loads path; fails the test (and gives nothing) when the load fails or prints anything.
std::vector<Expected> load(const std::string& path) {
  zone_s* zone = zonecreate();
  std::vector<Expected> got;
  const std::string err = zpbtest::captureStderr([&] {
    if (const binpage_s* page = loadbinpage(path.c_str(), zone)) got = loaded(page);
  });
  zonedestroy(zone);
  EXPECT_EQ(err, "") << path;
  return got;
}

// Loads the bytes through a pipe: a thread writes them into a FIFO in pieces of random sizes
// (1 byte to 40 KiB), so reads come back short at places that have nothing to do with blocks.
std::vector<Expected> loadThroughPipe(const std::string& fifo, const std::vector<uint8_t>& bytes,
                                      uint32_t seed) {
  unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo " << fifo;
    return {};
  }
  std::thread writer([&] {
    // A load that gives up closes the pipe: the writer then gets EPIPE, not the signal.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::mt19937 rnd(seed);
    for (size_t at = 0; at < bytes.size();) {
      const size_t piece = std::min(bytes.size() - at, 1 + static_cast<size_t>(rnd() % 40960));
      const ssize_t n = write(fd, bytes.data() + at, piece);
      if (n <= 0) break;  // the reader gave up: the comparison reports it
      at += static_cast<size_t>(n);
    }
    close(fd);
  });
  std::vector<Expected> got = load(fifo);
  writer.join();
  return got;
}

void expectSame(const std::vector<Expected>& want, const std::vector<Expected>& got,
                const char* how) {
  ASSERT_EQ(got.size(), want.size()) << how;
  for (size_t i = 0; i < want.size(); i++) {
    ASSERT_EQ(got[i].second, want[i].second) << how << ", record " << i;
    ASSERT_EQ(got[i].kind, want[i].kind) << how << ", record " << i;
    ASSERT_EQ(got[i].text, want[i].text) << how << ", record " << i << " of kind " << want[i].kind;
  }
}

class LargePage : public ::testing::TestWithParam<std::tuple<uint32_t, Order>> {};

TEST_P(LargePage, FileAndPipeGiveEveryRecordAsWritten) {
  const auto [seed, order] = GetParam();
  // About forty read-ahead blocks: many of the load's top-ups, with records cut by them.
  const RandomPage random(seed, 40 * size_t{BIN_READAHEAD} + seed * 4096, order);
  const std::vector<uint8_t> bytes = random.page().bytes();

  // The page must exercise what it is for: records and strings across block boundaries.
  size_t straddling = 0;
  for (const zpbtest::RecordInfo& r : random.page().records())
    if (r.offset / BIN_READAHEAD != (r.offset + r.length - 1) / BIN_READAHEAD) straddling++;
  ASSERT_GE(bytes.size(), 16 * size_t{BIN_READAHEAD});
  ASSERT_GE(straddling, 30u);

  const std::vector<Expected> want = asChains(random.expected());
  zpbtest::TempDir dir;
  const std::string file = dir.write("large.zpb", bytes);
  expectSame(want, load(file), "from the file");
  expectSame(want, loadThroughPipe(dir.path("large.fifo"), bytes, seed), "through a pipe");
}

INSTANTIATE_TEST_SUITE_P(Seeds, LargePage,
                         ::testing::Combine(::testing::Values(1u, 2u, 3u),
                                            ::testing::Values(Order::Little, Order::Big)));

}  // namespace
