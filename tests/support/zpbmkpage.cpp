// zpbmkpage: turns a page description (see support/pagewriter.h) into a page file.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/pagewriter.h"

namespace {

// Returns the exit status for a bad command line, so main can return the call itself; failures to
// read, parse or write give 1 instead.
int usage() {
  std::fprintf(stderr, "usage: zpbmkpage DESCRIPTION.txt OUT.zpb [--order little|big]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<zpbtest::Order> order;  // when given, overrides the description's order
  const char* paths[2] = {nullptr, nullptr};
  int npaths = 0;
  for (int i = 1; i < argc; ++i) {
    // A trailing --order with no value fails this test, and its leading dash then sends it to
    // usage(). If repeated, the last value wins.
    if (std::strcmp(argv[i], "--order") == 0 && i + 1 < argc) {
      const std::string o = argv[++i];
      if (o != "little" && o != "big") return usage();
      order = o == "big" ? zpbtest::Order::Big : zpbtest::Order::Little;
    } else if (argv[i][0] != '-' && npaths < 2) {
      paths[npaths++] = argv[i];
    } else {
      return usage();
    }
  }
  if (npaths != 2) return usage();

  std::ifstream in(paths[0], std::ios::binary);
  if (!in) {
    std::perror(paths[0]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  try {
    zpbtest::PageWriter page = zpbtest::fromText(text.str());
    // Can follow parsing because the page keeps words as values until it is written: 517 is stored
    // as 05 02 in little order, 02 05 in big.
    if (order) page.setOrder(*order);
    page.writeFile(paths[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", paths[0], e.what());
    return 1;
  }
  return 0;
}
