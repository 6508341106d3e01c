// host_test.cpp - the exported classes driven as a host drives them, through the shared library.
//
// This binary links the shared library (libzpb.so, zpb.dll) and nothing of the static archive,
// so every class used here must be exported: a class or member that is not fails the link, and
// type information that does not cross the library's boundary fails the casts.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>

#include "base/lbparser.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "datamodel/ldschmodel.h"
#include "dump/lazolvaneschtotext.h"
#include "module/lazolvanesch.h"
#include "schematic/lazolvaneschparser.h"
#include "support/capture.h"
#include "support/pagewriter.h"
#include "translate/lazolvaneschtodm.h"

namespace {

using zpbtest::PageWriter;

// A wire, and a resistor named I7 through its PATH property.
PageWriter smallPage() {
  PageWriter w;
  w.wire(0, 0, 100, 0).comp(120, -40, "RES", {{10, 0}}).prop("PATH", "I7", 0, 120, -40);
  return w;
}

void drive(LBParser& parser, LBStatus& status) {
  EXPECT_EQ(parser.init(&status), &status);
  EXPECT_EQ(parser.read(&status), &status);
  EXPECT_EQ(parser.close(&status), &status);
}

TEST(HostUse, TranslatorBuildsThePageInTheHostsModel) {
  zpbtest::TempDir dir;
  LBString path(dir.write("page1.zpb", smallPage().bytes()).c_str());
  LDSchModel model;
  std::unique_ptr<LBParser> parser = std::make_unique<LAZolvaneSchToDM>(&path, &model);
  LBStatus status;
  drive(*parser, status);
  EXPECT_TRUE(status.isSuccess(true));

  ASSERT_EQ(model.pages().size(), 1);
  const LDPage* page = model.pages().at(0);
  EXPECT_STREQ(page->getName(), "page1");
  ASSERT_EQ(page->instances().size(), 1);
  EXPECT_STREQ(page->instances().at(0)->getName(), "I7");
  EXPECT_EQ(page->wires().size(), 1);

  // Identity and type information of library classes, seen from the host.
  EXPECT_TRUE(parser->isKindOf("LAZolvaneSchParser"));
  EXPECT_NE(dynamic_cast<LAZolvaneSchParser*>(parser.get()), nullptr);
  EXPECT_EQ(typeid(*parser), typeid(LAZolvaneSchToDM));
}

TEST(HostUse, TextWriterDumpsThePage) {
  zpbtest::TempDir dir;
  LBString path(dir.write("page1.zpb", smallPage().bytes()).c_str());
  const std::string dumpPath = dir.path("dump.txt");
  {
    std::unique_ptr<LBParser> parser =
        std::make_unique<LAZolvaneSchToText>(path, LBString(dumpPath.c_str()));
    LBStatus status;
    drive(*parser, status);
    EXPECT_TRUE(status.isSuccess(true));
  }
  std::ifstream in(dumpPath, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("\nWire X2 :100 \n"), std::string::npos) << text;
}

// The application class: created, copied and destroyed through its base-less virtual table.
TEST(HostUse, ApplicationClassIsUsable) {
  std::unique_ptr<LAZolvaneSch> app = std::make_unique<LAZolvaneSch>();
  LAZolvaneSch copy(*app);
  copy = *app;
  EXPECT_EQ(typeid(*app), typeid(LAZolvaneSch));
}

}  // namespace
