// pagegen.cpp - lays out the synthetic benchmark pages and keeps them on disk.
#include "bench/pagegen.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zpbbench {
namespace {

// Bumped whenever the pages change, so files of an older generator are not reused.
constexpr int kGeneratorVersion = 1;

// The grid: kColumns components per row, kPitch units apart, starting at kOrigin. 320
// columns and 313 rows of pitch 200 keep 100,000 components inside -32000..31800.
constexpr int kColumns = 320;
constexpr int kPitch = 200;
constexpr int kOrigin = -32000;
constexpr int kMaxComponents = 100000;

// Pins sit kPinPitch apart along the component's x axis; wires run kWireLength out of the
// first and the last pin.
constexpr int kPinPitch = 10;
constexpr int kWireLength = 40;

// Visibility codes used on the page.
constexpr int kValueVisible = 1;
constexpr int kInvisible = 1024;
constexpr int kVisible = 1025;

// Owner kinds.
constexpr int kBodyOwns = 0;
constexpr int kWireOwns = 1;
constexpr int kPinProp = 256;

// A small library of parts: name, pin count and the texts of its body properties.
struct Part {
  const char* name;
  int pins;
  const char* partName;
  const char* values[3];
  const char* package;
  char refPrefix;
};

const Part kParts[] = {
    {"RES", 2, "RESISTOR", {"10K", "4.7K", "220"}, "0603", 'R'},
    {"CAP", 2, "CAPACITOR", {"100NF", "10UF", "22PF"}, "0805", 'C'},
    {"NAND2", 3, "74HC00", {"74HC00", "74LS00", "74AC00"}, "SOIC14", 'U'},
    {"INV", 2, "74HC04", {"74HC04", "74LS04", "74AC04"}, "SOIC14", 'U'},
    {"DFF", 6, "74HC74", {"74HC74", "74LS74", "74AC74"}, "SOIC14", 'U'},
    {"CONN8", 8, "HEADER_8", {"2.54MM", "2.00MM", "1.27MM"}, "THT", 'J'},
};
constexpr int kPartCount = sizeof kParts / sizeof kParts[0];

// A 32-bit linear congruential sequence (the constants of Numerical Recipes): the same
// numbers on every platform, unlike the standard distributions.
class Sequence {
 public:
  explicit Sequence(uint32_t seed) : state_(seed) {}
  uint32_t next(uint32_t bound) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % bound;
  }

 private:
  uint32_t state_;
};

__attribute__((format(printf, 1, 2))) std::string text(const char* fmt, ...) {
  char buffer[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

zpbtest::Prop property(const std::string& name, const std::string& value, int owner, int nvvv,
                       int x1, int y1, int x2 = 0, int y2 = 0) {
  zpbtest::Prop p;
  p.name = name;
  p.value = value;
  p.owner = owner;
  p.nvvv = nvvv;
  p.x1 = x1;
  p.y1 = y1;
  p.x2 = x2;
  p.y2 = y2;
  p.size = 8;
  p.color = 4;
  return p;
}

void addComponent(zpbtest::PageWriter& page, int i, Sequence& rnd) {
  const Part& part = kParts[rnd.next(kPartCount)];
  const int x = kOrigin + (i % kColumns) * kPitch;
  const int y = kOrigin + (i / kColumns) * kPitch;
  const bool border = i == 0;

  zpbtest::Comp c;
  c.x = x;
  c.y = y;
  c.color = 2;
  c.angle = static_cast<int>(rnd.next(4)) * 90;
  c.name = border ? "PAGE_BORDER_B" : part.name;
  c.version = 1 + static_cast<int>(rnd.next(3));
  for (int k = 0; k < part.pins; ++k) c.pins.push_back({x + k * kPinPitch, y});
  page.add(c);

  const std::string ref = text("%c%d", part.refPrefix, i + 1);
  page.add(property("PATH", text("@design.top(sch_1):ins%d@lib.%s.normal(chips)", i + 1, part.name),
                    kBodyOwns, kInvisible, x, y));
  if (border) {
    page.add(property("COMMENT_BODY", "TRUE", kBodyOwns, kInvisible, x, y));
  } else {
    page.add(property("VALUE", part.values[rnd.next(3)], kBodyOwns, kValueVisible, x, y));
  }
  page.add(property("PART_NAME", part.partName, kBodyOwns, kInvisible, x, y));
  page.add(property("LOCATION", ref, kBodyOwns, kVisible, x, y));
  page.add(property("PACK_TYPE", part.package, kBodyOwns, kInvisible, x, y));

  const int firstPin = x, lastPin = x + (part.pins - 1) * kPinPitch;
  page.add(property("PN", "1", kPinProp, kInvisible, x, y, firstPin, y));
  page.add(property("PN", std::to_string(part.pins), kPinProp, kInvisible, x, y, lastPin, y));

  // Net i joins the last pin of component i to the first pin of component i + 1.
  const std::string netIn = text("NET_%05d", i), netOut = text("NET_%05d", i + 1);
  zpbtest::Wire in{firstPin - kWireLength, y, firstPin, y};
  zpbtest::Wire out{lastPin, y, lastPin + kWireLength, y};
  in.pattern = out.pattern = -1;
  const auto wire = [&](const zpbtest::Wire& w, const std::string& net) {
    page.add(w);
    page.add(property("SIG_NAME", net, kWireOwns, kVisible, w.x1, w.y1, w.x2, w.y2));
  };
  wire(in, netIn);
  wire(out, netOut);

  if (i % kExtraEvery == kExtraEvery - 1) {
    zpbtest::Note n;
    n.x = x;
    n.y = y + 30;
    n.size = 8;
    n.justification = static_cast<int>(rnd.next(3));
    n.text = text("place %s close to its neighbour", ref.c_str());
    page.add(n);
    zpbtest::Arc a{x + 20, y + 20, 10 + static_cast<int>(rnd.next(20)), 0, 180};
    page.add(a);
    page.add(zpbtest::Dot{lastPin + kWireLength, y, netOut});
  }
}

bool fileSize(const std::string& path, size_t& size) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  size = static_cast<size_t>(st.st_size);
  return true;
}

}  // namespace

void makeFolders(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
      throw std::runtime_error(part + ": " + std::strerror(errno));
  }
}

const std::vector<int>& benchSizes() {
  static const std::vector<int> sizes{1000, 10000, 100000};
  return sizes;
}

zpbtest::PageWriter makeBenchPage(int components, zpbtest::Order order) {
  if (components < 1 || components > kMaxComponents)
    throw std::invalid_argument("benchmark pages hold 1 to 100000 components");
  zpbtest::PageWriter page(order);
  Sequence rnd(301u + static_cast<uint32_t>(components));
  for (int i = 0; i < components; ++i) addComponent(page, i, rnd);
  return page;
}

std::string benchPageName(int components, zpbtest::Order order) {
  return "bench-v" + std::to_string(kGeneratorVersion) + "-" + std::to_string(components) +
         (order == zpbtest::Order::Big ? "-be" : "-le") + ".zpb";
}

PageInfo ensureBenchPage(const std::string& dir, int components, zpbtest::Order order) {
  PageInfo info;
  info.path = dir + "/" + benchPageName(components, order);
  info.components = components;
  info.bigEndian = order == zpbtest::Order::Big;

  // The record count and size of a page written earlier sit next to it.
  const std::string infoPath = info.path + ".info";
  size_t onDisk = 0;
  if (std::ifstream in(infoPath);
      in && in >> info.bytes >> info.records && fileSize(info.path, onDisk) && onDisk == info.bytes)
    return info;

  makeFolders(dir);
  const zpbtest::PageWriter page = makeBenchPage(components, order);
  page.writeFile(info.path);
  info.records = page.records().size();
  if (!fileSize(info.path, info.bytes)) throw std::runtime_error(info.path + ": not written");
  std::ofstream out(infoPath, std::ios::trunc);
  out << info.bytes << ' ' << info.records << '\n';
  if (!out) throw std::runtime_error(infoPath + ": cannot be written");
  return info;
}

}  // namespace zpbbench
