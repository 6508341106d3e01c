// crafted.cpp - the crafted pages and their twins.
#include "bench/crafted.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/collisions.h"

namespace zpbbench {
namespace {

// Builds pairs of test pages, one with colliding keys and one with ordinary keys, and keeps them
// on disk for reuse. ensureCraftedPage looks for a finished file first; otherwise makeCraftedPage
// picks the builder by kind, and the builder fills a PageWriter from either a collision generator
// or a fixed-seed Sequence. Both members of a pair go through the same loops, so their records
// match in kind and order. This version number is part of the file name: raise it when a builder's
// output changes, or pages already on disk go on being used.
constexpr int kGeneratorVersion = 1;
constexpr int kBodyOwns = 0, kWireOwns = 1;
constexpr int kInvisible = 1024, kVisible = 1025;
constexpr size_t kNameLength = 240;

// The same numbers on every platform (Numerical Recipes' constants).
class Sequence {
 public:
  explicit Sequence(uint32_t seed) : state_(seed) {}
  // Drops the low 8 bits, which repeat with short periods in a generator modulo 2^32. That leaves
  // 24 bits, so bound must be above 0 and at most 2^24 for each value to be reachable.
  uint32_t next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

 private:
  uint32_t state_;
};

// The position must repeat the owner's own coordinates, because that is how a property is matched
// to its owner: one point for a body, both ends for a wire. The second point stays 0 for body
// properties.
zpbtest::Prop property(const std::string& name, const std::string& value, int owner, int x1, int y1,
                       int x2 = 0, int y2 = 0) {
  zpbtest::Prop p;
  p.name = name;
  p.value = value;
  p.owner = owner;
  p.nvvv = owner == kWireOwns ? kVisible : kInvisible;
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  p.size = 8;
  return p;
}

// Distinct positions at random, none of them on another.
std::vector<std::pair<int, int>> randomPositions(size_t count, uint32_t seed) {
  std::vector<std::pair<int, int>> positions;
  // One flag for each value of the key's top 20 bits. Each accepted position uses up a flag, so
  // count has to stay well below 1,048,576 or the loop below finds no free one.
  std::vector<bool> taken(size_t{1} << 20);  // by key / 4096: at most one position in each
  Sequence rnd(seed);
  while (positions.size() < count) {
    // Shifts 0..65535 to -32768..32767, the full range of a signed 16-bit coordinate.
    const int x = static_cast<int>(rnd.next(65536)) - 32768;
    const int y = static_cast<int>(rnd.next(65536)) - 32768;
    const uint32_t key = zpbtest::oldPositionKey(x, y);
    if (taken[key >> 12]) continue;
    taken[key >> 12] = true;
    positions.emplace_back(x, y);
  }
  return positions;
}

void addNamedComponent(zpbtest::PageWriter& page, int x, int y, const std::string& name) {
  zpbtest::Comp c;
  c.x = x;
  c.y = y;
  c.name = "RES";
  c.version = 1;
  page.add(c);
  page.add(property("PATH", name, kBodyOwns, x, y));
  page.add(property("VALUE", "10K", kBodyOwns, x, y));
}

// The names I0, I1 and so on are the same in both variants, so only the positions differ.
zpbtest::PageWriter positionsPage(int count, bool crafted) {
  const auto positions = crafted ? zpbtest::identityCollidingPositions(count)
                                 : randomPositions(static_cast<size_t>(count), 17);
  zpbtest::PageWriter page;
  for (int i = 0; i < count; i++)
    addNamedComponent(page, positions[i].first, positions[i].second, "I" + std::to_string(i));
  return page;
}

zpbtest::PageWriter namesPage(int count, bool crafted) {
  std::vector<std::string> names;
  if (crafted) {
    names = zpbtest::stdHashCollidingTexts(static_cast<size_t>(count), kNameLength);
    // An empty result means the collision generator could not work against this library's hash;
    // going on would index past the end of names.
    if (names.empty()) throw std::runtime_error("this standard library's std::hash differs");
  } else {
    Sequence rnd(23);
    for (int i = 0; i < count; i++) {
      std::string name(kNameLength, 'a');
      for (char& c : name) c = static_cast<char>('a' + rnd.next(26));
      names.push_back(name);
    }
  }
  // Both variants take the same seed and count here, so the positions are equal and only the names
  // differ.
  const auto positions = randomPositions(static_cast<size_t>(count), 29);
  zpbtest::PageWriter page;
  for (int i = 0; i < count; i++)
    addNamedComponent(page, positions[i].first, positions[i].second, names[i]);
  return page;
}

zpbtest::PageWriter wireKeysPage(int count, bool crafted) {
  std::vector<std::vector<int>> wires;
  if (crafted) {
    wires = zpbtest::stdHashCollidingWireKeys(static_cast<size_t>(count));
  } else {
    // Benign wires are horizontal and 10 units long. Near the right edge they run left, so that
    // the second end stays within 16 bits: x = 32767 gives 32757.
    for (const auto& [x, y] : randomPositions(static_cast<size_t>(count), 31))
      wires.push_back({x, y, x < 32000 ? x + 10 : x - 10, y});
  }
  zpbtest::PageWriter page;
  char net[32];
  for (size_t i = 0; i < wires.size(); i++) {
    const std::vector<int>& w = wires[i];
    page.add(zpbtest::Wire{w[0], w[1], w[2], w[3]});
    // A fixed width of six digits keeps the net names equally long up to a million wires.
    std::snprintf(net, sizeof net, "N%06zu", i);
    page.add(property("SIG_NAME", net, kWireOwns, w[0], w[1], w[2], w[3]));
  }
  return page;
}

}  // namespace

const std::vector<CraftedKind>& craftedKinds() {
  static const std::vector<CraftedKind> kinds{
      {"positions", 30000}, {"names", 32768}, {"wirekeys", 16000}};
  return kinds;
}

zpbtest::PageWriter makeCraftedPage(const std::string& kind, int count, bool crafted) {
  if (kind == "positions") return positionsPage(count, crafted);
  if (kind == "names") return namesPage(count, crafted);
  if (kind == "wirekeys") return wireKeysPage(count, crafted);
  throw std::invalid_argument("unknown crafted page kind " + kind);
}

PageInfo ensureCraftedPage(const std::string& dir, const std::string& kind, int count,
                           bool crafted) {
  PageInfo info;
  // Variant, kind, version and count all go into the name, so differing requests never share a
  // file.
  info.path = dir + "/" + (crafted ? "crafted-" : "benign-") + kind + "-v" +
              std::to_string(kGeneratorVersion) + "-" + std::to_string(count) + ".zpb";
  info.components = count;
  const std::string infoPath = info.path + ".info";
  struct stat st;
  // The page is reused only if its .info file gives both numbers and the page's present size
  // equals the recorded one; a page cut short is therefore built again.
  if (std::ifstream in(infoPath); in && in >> info.bytes >> info.records &&
                                  stat(info.path.c_str(), &st) == 0 &&
                                  static_cast<size_t>(st.st_size) == info.bytes)
    return info;
  makeFolders(dir);
  const zpbtest::PageWriter page = makeCraftedPage(kind, count, crafted);
  page.writeFile(info.path);
  info.records = page.records().size();
  if (stat(info.path.c_str(), &st) != 0) throw std::runtime_error(info.path + ": not written");
  info.bytes = static_cast<size_t>(st.st_size);
  // Written last, after the page is complete and measured, since the reuse test above relies on
  // it.
  std::ofstream out(infoPath, std::ios::trunc);
  out << info.bytes << ' ' << info.records << '\n';
  if (!out) throw std::runtime_error(infoPath + ": cannot be written");
  return info;
}

}  // namespace zpbbench
