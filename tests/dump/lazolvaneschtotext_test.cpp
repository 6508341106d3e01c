// lazolvaneschtotext_test.cpp - the text dump writer: golden page, failures, streams, kinds.
#include "dump/lazolvaneschtotext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/lbstatus.h"
#include "support/pagewriter.h"
#include "tests/dump/dumptest_util.h"

namespace {

using dumptest::readFile;
using zpbtest::Order;
using zpbtest::PageWriter;

// Runs the host's protocol on a writer (close is protected in the writer itself).
void drive(LBParser& parser, LBStatus& status) {
  parser.init(&status);
  parser.read(&status);
  parser.close(&status);
}

// One page with every record kind and every named and unnamed code. Records of one kind come
// out in the reverse of the order written here.
PageWriter everyRecordPage(Order order) {
  PageWriter page(order);
  // Wires: pattern -3, 0, 1, -1, -2 in file order.
  page.add(zpbtest::Wire{-100, -200, 300, 400, 3, -1, -3, 7, 0});
  page.add(zpbtest::Wire{10, 20, 30, 20, 0, 0, 0, 0, 0});
  page.add(zpbtest::Wire{0, 0, 0, 100, 1, 2, 1, -32768, 1});
  page.add(zpbtest::Wire{32767, -32768, 5, 6, 127, -128, -1, 65535, 255});
  page.add(zpbtest::Wire{50, 60, 70, 80, 254, 4, -2, 12, 130});

  zpbtest::Comp resistor;
  resistor.x = 100;
  resistor.y = 200;
  resistor.color = 5;
  resistor.angle = 90;
  resistor.spare = 77;  // never written
  resistor.name = "resistor";
  resistor.version = 2;
  resistor.pins = {{1, 2}, {3, 4}};
  resistor.soe = 9;
  resistor.head = 252;
  page.add(resistor);
  zpbtest::Comp frame;  // the page border
  frame.x = -500;
  frame.y = -600;
  frame.color = 253;
  frame.unUsed = 1;
  frame.name = "frame";
  frame.version = 1;
  page.add(frame);
  page.comp(1, 1, "orphan");  // no PATH property: no block

  // Arcs.
  page.add(zpbtest::Arc{-10, 20, 30, 0, 3600, 4, 0, 1, 0});
  page.add(zpbtest::Arc{5, -6, -7, -90, 90, 254, 200, -2, 1});

  // Notes: justification 3 (with an empty text), 2, 1, 0 in file order; x, y never written.
  zpbtest::Note n;
  n.x = 999;
  n.y = -999;
  n.justification = 3;
  page.add(n);
  n = zpbtest::Note{};
  n.color = 1;
  n.unUsed = 6;
  n.angle = 90;
  n.slant = 5;
  n.size = 4;
  n.oi = 3;
  n.justification = 2;
  n.font = 2;
  n.text = "right";
  n.soe = 7;
  n.head = 8;
  page.add(n);
  n = zpbtest::Note{};
  n.color = 3;
  n.size = 12;
  n.justification = 1;
  n.font = 1;
  n.text = "centre text";
  page.add(n);
  n = zpbtest::Note{11, 12, 255, 255, -90, -1, -1, -1, 0, 255, "Left, with  two blanks", -1, 255};
  page.add(n);

  // Dots: the words after the name are not carried, so they print 0.
  zpbtest::Dot d;
  d.x = 100;
  d.y = -200;
  d.name = "N$1";
  d.t = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  d.head = 2;
  page.add(d);
  page.dot(0, 0, "GND");

  // Properties. PATH properties first: two at the resistor (two blocks for it), one of owner
  // 1 at the orphan (no block); none of them gets a property block.
  page.prop("PATH", "I1", 0, 100, 200);
  page.prop("PATH", "I2", 0, 100, 200);
  page.prop("path", "I3", 1, 1, 1);
  zpbtest::Prop p;
  p.w1 = 1234;  // w1, w2 are not carried
  p.w2 = -1234;
  p.name = "NEG";
  p.value = "-1";
  p.nvvv = -1025;
  p.owner = -1;
  p.x1 = -1;
  p.y1 = -2;
  p.x2 = -3;
  p.y2 = -4;
  p.soe = -32768;
  page.add(p);
  p = zpbtest::Prop{};
  p.name = "ODD";
  p.value = "50% %s";  // written as it stands, never as a format
  p.nvvv = 2;
  p.owner = 3;
  page.add(p);
  p = zpbtest::Prop{};
  p.name = "DEFAULT";
  p.value = "x";
  p.nvvv = 0;
  p.owner = 2;
  page.add(p);
  p = zpbtest::Prop{};
  p.name = "VALUE";
  p.value = "10K";
  p.nvvv = 1025;
  p.owner = 0;
  p.x1 = 100;
  p.y1 = 200;
  page.add(p);
  p = zpbtest::Prop{};
  p.name = "NOTE_PROP";
  p.nvvv = 512;
  p.owner = 4;
  page.add(p);
  p = zpbtest::Prop{0,         0,    255, -8,  270, -7,  -6, -5, -4, -2,
                    "PINTYPE", "IN", 256, 256, 100, 200, 1,  2,  -9, -3};
  page.add(p);
  p = zpbtest::Prop{0, 0, 12, 5, 180, 10, 50, 4, 1, 2, "SIG_NAME", "CLK", 1, 1, 0, 0, 0, 100, 6, 3};
  page.add(p);
  p = zpbtest::Prop{};
  p.name = "COMMENT_BODY";
  p.value = "TRUE";
  p.nvvv = 1024;
  p.owner = 0;
  p.x1 = -500;
  p.y1 = -600;
  page.add(p);
  return page;
}

struct OrderCase {
  const char* name;
  Order order;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class GoldenDump : public dumptest::ScratchTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(GoldenDump, EveryRecordKindByteForByte) {
  const std::string page = at("page.zpb");
  const std::string dump = at("dump.txt");
  everyRecordPage(GetParam().order).writeFile(page);
  LBStatus status;
  {
    LAZolvaneSchToText writer(page.c_str(), LBString(dump.c_str()));
    drive(writer, status);
  }  // the file is complete once the writer has closed it
  EXPECT_TRUE(status.isSuccess(true));
  EXPECT_EQ(status.getMessageCount(), 0);
  const std::string expected = readFile(ZPB_DUMP_GOLDEN_DIR "/every_record.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(readFile(dump), expected);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GoldenDump,
                         ::testing::Values(OrderCase{"Little", Order::Little},
                                           OrderCase{"Big", Order::Big}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                           return std::string(info.param.name);
                         });

using DumpWriter = dumptest::ScratchTest;

// Construction empties an existing dump file before anything else happens, and a page that
// fails to load leaves it empty.
TEST_F(DumpWriter, FailedLoadAndUndrivenWriterLeaveAnEmptyFile) {
  const std::string dump = at("dump.txt");
  tmp_.write("dump.txt", "left over from an earlier run");
  {
    const std::string absent = at("absent.zpb");
    std::unique_ptr<LAZolvaneSchToText> writer;
    const std::string err = zpbtest::captureStderr(
        [&] { writer.reset(new LAZolvaneSchToText(absent.c_str(), LBString(dump.c_str()))); });
    EXPECT_NE(err.find(absent), std::string::npos) << err;  // the loader's one line
    LBStatus status;
    drive(*writer, status);
    EXPECT_EQ(status.getFailureCount(), 1);
    EXPECT_EQ(status.getMessageCount(), 0);
  }
  EXPECT_EQ(access(dump.c_str(), F_OK), 0);
  EXPECT_EQ(readFile(dump), "");

  const std::string page = at("page.zpb");
  PageWriter(Order::Little).wire(1, 2, 3, 4).writeFile(page);
  tmp_.write("dump.txt", "left over again");
  { LAZolvaneSchToText writer(page.c_str(), LBString(dump.c_str())); }
  EXPECT_EQ(readFile(dump), "");
}

// Counts the hooks that reach the writer.
class HookSpy : public LAZolvaneSchToText {
 public:
  using LAZolvaneSchToText::LAZolvaneSchToText;
  int calls = 0;

 protected:
  void processWire(zolvane_inwire_s* w) override {
    ++calls;
    LAZolvaneSchToText::processWire(w);
  }
  void processComponent(zolvane_incomp_s* c, LBString name) override {
    ++calls;
    LAZolvaneSchToText::processComponent(c, name);
  }
  void processProperty(zolvane_inprop_s* p) override {
    ++calls;
    LAZolvaneSchToText::processProperty(p);
  }
};

struct UnopenableCase {
  const char* name;
  // Makes the writer; dir is the scratch folder, page a loadable page.
  std::unique_ptr<HookSpy> (*make)(const std::string& dir, const std::string& page);
  std::string (*dumpName)(const std::string& dir);
  int error;
};

void PrintTo(const UnopenableCase& c, std::ostream* os) { *os << c.name; }

class UnopenableDump : public dumptest::ScratchTest,
                       public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenableDump, FailsOnceWithOneMessageAndRunsNoPass) {
  const std::string page = at("page.zpb");
  PageWriter(Order::Little)
      .comp(5, 5, "u1")
      .prop("PATH", "I1", 0, 5, 5)
      .wire(0, 0, 1, 1)
      .prop("REF", "U1", 0, 5, 5)
      .writeFile(page);
  std::unique_ptr<HookSpy> writer = GetParam().make(tmp_.dir(), page);
  EXPECT_EQ(writer->getDumpFile(), nullptr);
  LBStatus status;
  drive(*writer, status);
  EXPECT_EQ(status.getFailureCount(), 1);
  ASSERT_EQ(status.getMessageCount(), 1);
  const LBMessage* m = status.getMessage(0);
  EXPECT_STREQ(m->getFacility(), "zpb");
  EXPECT_STREQ(m->getCode(), "001");
  EXPECT_EQ(std::string(m->getText()), "cannot open dump file " + GetParam().dumpName(tmp_.dir()) +
                                           ": " + std::strerror(GetParam().error));
  EXPECT_EQ(writer->calls, 0);
  writer.reset();  // closes nothing

  // Control: with a dump file the same page reaches the hooks (a wire, a component, a property).
  HookSpy control(page.c_str(), LBString(at("control.txt").c_str()));
  LBStatus fine;
  drive(control, fine);
  EXPECT_TRUE(fine.isSuccess(true));
  EXPECT_EQ(control.calls, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnopenableDump,
    ::testing::Values(
        UnopenableCase{"MissingFolder",
                       [](const std::string& dir, const std::string& page) {
                         return std::make_unique<HookSpy>(
                             page.c_str(), LBString((dir + "/missing/dump.txt").c_str()));
                       },
                       [](const std::string& dir) { return dir + "/missing/dump.txt"; }, ENOENT},
        UnopenableCase{"NullStream",
                       [](const std::string&, const std::string& page) {
                         return std::make_unique<HookSpy>(page.c_str(),
                                                          static_cast<FILE*>(nullptr));
                       },
                       [](const std::string&) { return std::string("(null stream)"); }, EBADF}),
    [](const ::testing::TestParamInfo<UnopenableCase>& info) { return info.param.name; });

// A borrowed stream gets the dump and stays open and usable after the writer is gone.
TEST_F(DumpWriter, BorrowedStreamIsNotClosed) {
  const std::string page = at("page.zpb");
  PageWriter(Order::Big).wire(-1, 2, -3, 4).writeFile(page);
  FILE* stream = std::fopen(at("stream.txt").c_str(), "w+b");
  ASSERT_NE(stream, nullptr);
  {
    LAZolvaneSchToText writer(page.c_str(), stream);
    EXPECT_EQ(writer.getDumpFile(), stream);
    LBStatus status;
    drive(writer, status);
    EXPECT_TRUE(status.isSuccess(true));
  }
  EXPECT_GT(std::fprintf(stream, "END"), 0);
  EXPECT_EQ(std::fflush(stream), 0);
  EXPECT_EQ(std::fclose(stream), 0);
  const std::string text = readFile(at("stream.txt"));
  EXPECT_EQ(text.rfind("\nWire Head :0 \n\nWire lt :0 \n", 0), 0u) << text;
  EXPECT_NE(text.find("\nWire X1 :-1 \n\nWire Y1 :2 \n\nWire X2 :-3 \n\nWire Y2 :4 \n"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 43), "\n**************************************\nEND");
}

#ifndef _WIN32
// A dump file that cannot take the dump (a full disk) is a failure with one message, seen when
// close() flushes and closes it; the stream is gone afterwards. The control writes the same
// dump to a file that takes it.
TEST_F(DumpWriter, FailedWriteOfItsOwnFileIsOneFailureWithOneMessage) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const std::string page = at("page.zpb");
  PageWriter(Order::Little).wire(1, 2, 3, 4).note(0, 0, "text").writeFile(page);
  LAZolvaneSchToText writer(page.c_str(), LBString("/dev/full"));
  ASSERT_NE(writer.getDumpFile(), nullptr);
  LBStatus status;
  drive(writer, status);
  EXPECT_EQ(writer.getDumpFile(), nullptr);
  EXPECT_EQ(status.getFailureCount(), 1);
  ASSERT_EQ(status.getMessageCount(), 1);
  const LBMessage* m = status.getMessage(0);
  EXPECT_STREQ(m->getFacility(), "zpb");
  EXPECT_STREQ(m->getCode(), "002");
  EXPECT_EQ(std::string(m->getText()),
            std::string("cannot write dump file /dev/full: ") + std::strerror(ENOSPC));

  LAZolvaneSchToText control(page.c_str(), LBString(at("control.txt").c_str()));
  LBStatus fine;
  drive(control, fine);
  EXPECT_TRUE(fine.isSuccess(true));
  EXPECT_EQ(fine.getMessageCount(), 0);
  EXPECT_NE(readFile(at("control.txt")).find("\nNote Note Text: text\n"), std::string::npos);
}

// A file planted at the fixed name with a wide mode is made private before the dump goes in.
TEST(DumpWriterFixedPath, PlantedWideModeBecomesOwnerOnly) {
  struct stat st;
  if (lstat(LAZolvaneSchToText::kFixedDumpPath, &st) == 0)
    GTEST_SKIP() << LAZolvaneSchToText::kFixedDumpPath << " exists already";
  FILE* planted = std::fopen(LAZolvaneSchToText::kFixedDumpPath, "wb");
  ASSERT_NE(planted, nullptr);
  std::fclose(planted);
  ASSERT_EQ(chmod(LAZolvaneSchToText::kFixedDumpPath, 0666), 0);
  { LAZolvaneSchToText writer{LBString("")}; }
  ASSERT_EQ(lstat(LAZolvaneSchToText::kFixedDumpPath, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::remove(LAZolvaneSchToText::kFixedDumpPath);
}
#endif

#ifndef _WIN32
// The one-argument writer creates the fixed file for this user only. Run only when nothing is
// at the fixed name, so that nobody's file is touched.
TEST(DumpWriterFixedPath, CreatesAPrivateFileAtTheFixedName) {
  EXPECT_STREQ(LAZolvaneSchToText::kFixedDumpPath, "/tmp/Schematic_txt.txt");
  struct stat st;
  if (lstat(LAZolvaneSchToText::kFixedDumpPath, &st) == 0)
    GTEST_SKIP() << LAZolvaneSchToText::kFixedDumpPath << " exists already";
  {
    LAZolvaneSchToText writer{LBString("")};
    ASSERT_NE(writer.getDumpFile(), nullptr);
    LBStatus status;
    drive(writer, status);  // no page: the parser's failure, nothing written
    EXPECT_EQ(status.getFailureCount(), 1);
    EXPECT_EQ(status.getMessageCount(), 0);
  }
  ASSERT_EQ(lstat(LAZolvaneSchToText::kFixedDumpPath, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  std::remove(LAZolvaneSchToText::kFixedDumpPath);
}
#endif

TEST(DumpWriterKind, ClassNameAndKindChain) {
  LAZolvaneSchToText writer(LBString(""), stdout);  // no page, stream untouched
  LBString* name = writer.getClassName();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name->c_str(), "LAZolvaneSchToText");
  EXPECT_EQ(writer.getClassName(), name);
  LAZolvaneSchToText other(LBString(""), stdout);
  EXPECT_EQ(other.getClassName(), name);  // one process-wide string
  for (const char* kind : {"LAZolvaneSchToText", "LAZolvaneSchParser", "LBParser", "LBObject"})
    EXPECT_TRUE(writer.isKindOf(kind)) << kind;
  for (const char* kind : {"lazolvaneschtotext", "LAZolvaneSchToTex", "LAZolvaneSchToText ",
                           "LAZolvaneSchReader", "LAZolvaneSchToDM", ""})
    EXPECT_FALSE(writer.isKindOf(kind)) << kind;
  EXPECT_FALSE(writer.isKindOf(nullptr));
}

}  // namespace
