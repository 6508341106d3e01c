// standalone_main.cpp - runs a fuzz target without the fuzzing engine, over given inputs.
//
//   TARGET FILE-OR-FOLDER...
//
// Each file, and each file directly inside each folder (in name order), is read and handed to
// LLVMFuzzerTestOneInput once. Used to replay a corpus under tools that cannot run beside the
// engine, such as valgrind. Prints "N inputs replayed"; exits with 1 when an input cannot be
// read. A finding aborts the process, as under the engine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

bool replay(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", path.c_str());
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long count = 0;
  for (int i = 1; i < argc; i++) {
    std::vector<fs::path> inputs;
    std::error_code ec;
    if (fs::is_directory(argv[i], ec)) {
      for (const fs::directory_entry& e : fs::directory_iterator(argv[i], ec))
        if (e.is_regular_file()) inputs.push_back(e.path());
      std::sort(inputs.begin(), inputs.end());
    } else {
      inputs.push_back(argv[i]);
    }
    for (const fs::path& p : inputs) {
      if (!replay(p)) return 1;
      count++;
    }
  }
  std::printf("%ld inputs replayed\n", count);
  return 0;
}
