// fixeddump_test.cpp - on Windows the one-argument text dump writer writes
// c:\temp\Schematic_txt.txt.
//
// Needs the folder c:\temp (scripts/windows-test.sh makes it in its Wine prefix). The dump is
// left in place: the script then checks that it landed in the prefix's drive_c/temp.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/lbparser.h"
#include "base/lbstatus.h"
#include "base/lbstring.h"
#include "dump/lazolvaneschtotext.h"
#include "support/capture.h"
#include "support/pagewriter.h"

namespace {

constexpr const char* kFixed = "c:\\temp\\Schematic_txt.txt";
constexpr const char* kSeparator = "\n**************************************\n";

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FixedDumpPath, OneArgumentWriterEmptiesAndWritesCTemp) {
  EXPECT_STREQ(LAZolvaneSchToText::kFixedDumpPath, kFixed);
  {
    std::ofstream stale(kFixed, std::ios::binary);
    ASSERT_TRUE(stale) << "cannot write " << kFixed << ": c:\\temp must exist";
    stale << "stale dump of an earlier page";
  }
  zpbtest::TempDir dir;
  zpbtest::PageWriter w;
  w.wire(-1, 2, -3, 4);
  LBString path(dir.write("page.zpb", w.bytes()).c_str());
  {
    LAZolvaneSchToText writer(path);
    ASSERT_NE(writer.getDumpFile(), nullptr);
    LBParser& parser = writer;
    LBStatus status;
    parser.init(&status);
    parser.read(&status);
    parser.close(&status);
    EXPECT_TRUE(status.isSuccess(true));
  }
  const std::string text = readFile(kFixed);
  EXPECT_EQ(text.find("stale"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("\nWire Head :0 \n", 0), 0u) << text;
  EXPECT_NE(text.find("\nWire X1 :-1 \n\nWire Y1 :2 \n\nWire X2 :-3 \n\nWire Y2 :4 \n"),
            std::string::npos)
      << text;
  const std::string separator = kSeparator;
  ASSERT_GE(text.size(), separator.size());
  EXPECT_EQ(text.substr(text.size() - separator.size()), separator);
}

}  // namespace
