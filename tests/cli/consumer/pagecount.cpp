// pagecount.cpp - a host of the installed library: lists a page's instances and counts records.
#include <cstdio>

#include "schematic/lazolvaneschparser.h"

// Counts the wires and properties of the page named by its single argument and prints a line for
// each component as it is handed over. One status passes through init, read and close in that
// order and decides the exit status.
class PageCount : public LAZolvaneSchParser {
 public:
  using LAZolvaneSchParser::LAZolvaneSchParser;
  int wires = 0, properties = 0;

 protected:
  void processWire(zolvane_inwire_s*) override { ++wires; }
  void processComponent(zolvane_incomp_s* c, LBString name) override {
    std::printf("%s %s\n", name.c_str(), c->name.c_str());
  }
  void processProperty(zolvane_inprop_s*) override { ++properties; }
};

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  PageCount page{LBString(argv[1])};
  LBStatus status;
  page.init(&status);
  page.read(&status);
  page.close(&status);
  std::printf("%d wires, %d properties\n", page.wires, page.properties);
  return status.isSuccess() ? 0 : 1;
}
