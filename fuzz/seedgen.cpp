// seedgen: writes the fuzz targets' seed corpus from page descriptions and sample pages.
//
//   zpb_fuzz_seedgen [--prefixes] OUTDIR FILE...
//   zpb_fuzz_seedgen --recipes OUTDIR
//
// A description NAME.txt (see tests/support/pagewriter.h) gives NAME-le.zpb and NAME-be.zpb,
// the page in both byte orders. Any other file is copied as it stands and once more with the
// two bytes of every word exchanged, which is the same page in the other byte order. With
// --prefixes every page written is also written cut short at every length below its own,
// as PAGE.cutN (the truncated pages that memory checkers replay). Without --prefixes, the pages
// of the seed recipes (pagerecipe.h) up to kLargestSeed bytes come too, as recipe-N.zpb: seeds
// larger than the reader's read-ahead block. --recipes writes the seed recipes themselves, as
// recipe-N, the seeds of the large-input target. Exits with 1 and a message on the first file
// that cannot be read, parsed or written.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "pagerecipe.h"
#include "support/pagewriter.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLargestSeed = 400 * 1024;

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Every item of a page is a word, so exchanging the bytes of each word turns the page into
// the other byte order; an odd last byte stays.
std::vector<uint8_t> swapWords(std::vector<uint8_t> bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// Writes the page, and with `prefixes` each of its proper prefixes.
void writePage(const fs::path& path, const std::vector<uint8_t>& bytes, bool prefixes) {
  writeFile(path, bytes);
  if (!prefixes) return;
  for (size_t n = 0; n < bytes.size(); n++) {
    fs::path cut = path;
    cut += ".cut" + std::to_string(n);
    writeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n)));
  }
}

void generate(const fs::path& out, const fs::path& in, bool prefixes) {
  const std::string stem = in.stem().string();
  if (in.extension() == ".txt") {
    const std::vector<uint8_t> text = readFile(in);
    zpbtest::PageWriter page = zpbtest::fromText(std::string(text.begin(), text.end()));
    page.setOrder(zpbtest::Order::Little);
    writePage(out / (stem + "-le.zpb"), page.bytes(), prefixes);
    page.setOrder(zpbtest::Order::Big);
    writePage(out / (stem + "-be.zpb"), page.bytes(), prefixes);
  } else {
    const std::vector<uint8_t> bytes = readFile(in);
    writePage(out / in.filename(), bytes, prefixes);
    writePage(out / (stem + "-swapped" + in.extension().string()), swapWords(bytes), prefixes);
  }
}

}  // namespace

// The seed recipes (as recipe-N) or, with pages, the pages they make up to kLargestSeed bytes.
void writeRecipes(const fs::path& out, bool pages) {
  const std::vector<std::vector<uint8_t>> recipes = zpbfuzz::seedRecipes();
  for (size_t i = 0; i < recipes.size(); i++) {
    const std::string name = "recipe-" + std::to_string(i);
    if (!pages) {
      writeFile(out / name, recipes[i]);
      continue;
    }
    const std::vector<uint8_t> bytes =
        zpbfuzz::pageFromRecipe(recipes[i].data(), recipes[i].size()).bytes();
    if (bytes.size() <= kLargestSeed) writeFile(out / (name + ".zpb"), bytes);
  }
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--recipes") {
    try {
      fs::create_directories(argv[2]);
      writeRecipes(argv[2], false);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[2], e.what());
      return 1;
    }
    return 0;
  }
  int first = 1;
  const bool prefixes = argc > 1 && std::string(argv[1]) == "--prefixes";
  if (prefixes) first++;
  if (argc <= first) {
    std::fprintf(stderr, "usage: zpb_fuzz_seedgen [--prefixes] OUTDIR FILE...\n");
    return 2;
  }
  const fs::path out = argv[first];
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", argv[first], ec.message().c_str());
    return 1;
  }
  for (int i = first + 1; i < argc; i++) {
    try {
      generate(out, argv[i], prefixes);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
      return 1;
    }
  }
  try {
    if (!prefixes) writeRecipes(out, true);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[first], e.what());
    return 1;
  }
  return 0;
}
