// ldinterface_test.cpp - one script through each LDSchDMPI: the model alone and under recorders.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "datamodel/ldrecorder.h"
#include "datamodel/ldschmodel.h"
#include "dmscript.h"

namespace {

// A model with a number of recorders stacked over it; calls go to the topmost.
class ModelStack {
 public:
  // Wraps each recorder around whatever was on top before it. With two recorders a call passes the
  // second, then the first, then the model; with none, top_ is the model itself.
  explicit ModelStack(int recorders) {
    LDSchDMPI* top = &model_;
    for (int i = 0; i < recorders; ++i) {
      recorders_.push_back(std::make_unique<LDRecorder>(*top));
      top = recorders_.back().get();
    }
    top_ = top;
  }
  LDSchDMPI& top() { return *top_; }
  const LDSchModel& model() const { return model_; }

 private:
  // Declared before the recorders, so it is destroyed after the objects that forward to it.
  LDSchModel model_;
  // Held by pointer: growing the vector moves the pointers, not the recorders, so references
  // between them stay valid.
  std::vector<std::unique_ptr<LDRecorder>> recorders_;
  LDSchDMPI* top_;
};

struct StackCase {
  const char* name;
  int recorders;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the name in messages
// instead of the raw bytes of the struct.
void PrintTo(const StackCase& c, std::ostream* out) { *out << c.name; }

class DataModelInterfaceTest : public ::testing::TestWithParam<StackCase> {};

// What the script leaves in the model, whoever stands in front of it.
const char kScriptModel[] =
    "page#1 'page1'\n"
    " instance#1 'I7' (120,-40) on 1 comp='RES' version=2 border=0\n"
    "  property VALUE=10k vis=1 flag=0\n"
    "  pin 30.-10 PINNAME=A vis=3 flag=0\n"
    " instance#2 'PAGE_BORDER' (0,0) on 1 comp='' version=0 border=1\n"
    " instance#3 'I7' (300,10) on 1 comp='CAP' version=0 border=0\n"
    "  property TOL=5% vis=2 flag=0\n"
    "  property VALUE=22n vis=3 flag=1\n"
    " wire#1 (0,0)-(100,0) 0 1 pattern=3 domain=1 on 1 sig='NET1'\n"
    " wire#2 (100,0)-(100,50) 0 1 pattern=0 domain=1 on 1 sig=none\n"
    "  property WIDTH=2 vis=0 flag=0\n"
    " arc#1 (10,20) r 5,5 from 0 to 90 color=4 domain=1 on 1 flag=0 shape=0\n"
    " text#1 'hi' box 98,207,122,193 at (100,200) angle 0 size=10 length=2 color=1 just=2 "
    "domain=1 on 1 flag=0 shape=0\n"
    "unplaced:\n"
    "page#0 ''\n"
    " arc#2 (-1,-2) r 3,3 from 45 to 180 color=0 domain=1 on 0 flag=1 shape=0\n"
    "contexts 'amp' 'page1' 'I7'\n";

TEST_P(DataModelInterfaceTest, ScriptBuildsTheSameModel) {
  ModelStack stack(GetParam().recorders);
  zpbtest::runDataModelScript(stack.top());
  // Describes the model directly, not through the top of the stack, so a call that a recorder
  // dropped or altered on its way down would show here.
  EXPECT_EQ(zpbtest::describeModel(stack.model()), kScriptModel);
}

INSTANTIATE_TEST_SUITE_P(Stacks, DataModelInterfaceTest,
                         ::testing::Values(StackCase{"Direct", 0}, StackCase{"Recorded", 1},
                                           StackCase{"RecordedTwice", 2}),
                         [](const ::testing::TestParamInfo<StackCase>& info) {
                           // Becomes the last part of the test's name, so it must be unique in the
                           // suite and consist of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
