// lbstatus_test.cpp - LBStatus and LBMessage, LBFile paths, LBException lifetime.
#include "base/lbstatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/lbexception.h"
#include "base/lbfile.h"
#include "base/lbstring.h"

namespace {

// Counts destructor runs of CountedMessage. It lives outside the objects so that a test can still
// read it once they are gone, and a test that relies on it sets it to zero first.
int g_messageDeaths = 0;

class CountedMessage : public LBMessage {
 public:
  explicit CountedMessage(const char* text) : LBMessage("f", "c", text, nullptr, nullptr) {}
  ~CountedMessage() override { ++g_messageDeaths; }
};

TEST(LBStatus, CountsFailures) {
  LBStatus status;
  EXPECT_TRUE(status.isSuccess(true));
  EXPECT_EQ(status.getFailureCount(), 0);
  EXPECT_EQ(status.setFailure(), &status);
  EXPECT_FALSE(status.isSuccess(true));
  status.setFailure();
  EXPECT_EQ(status.getFailureCount(), 2);
}

// Four adds give a count of 3 because the null one is skipped, and an index of -1 or 3 yields null
// instead of reading past the ends. The final count is 2, not 3, since the first message is a
// plain LBMessage whose destructor counts nothing.
TEST(LBStatus, MessagesInOrderOwnedAndNoFailure) {
  g_messageDeaths = 0;
  int a = 0;
  {
    LBStatus status;
    status.addMessage(new LBMessage("kmt", "000", "first", &a, nullptr));
    status.addMessage(nullptr);
    status.addMessage(new CountedMessage("second"));
    status.addMessage(new CountedMessage("third"));
    EXPECT_TRUE(status.isSuccess(true));  // a message alone is no failure
    ASSERT_EQ(status.getMessageCount(), 3);
    EXPECT_STREQ(status.getMessage(0)->getFacility(), "kmt");
    EXPECT_STREQ(status.getMessage(0)->getCode(), "000");
    EXPECT_STREQ(status.getMessage(0)->getText(), "first");
    EXPECT_EQ(status.getMessage(0)->getArg1(), &a);
    EXPECT_EQ(status.getMessage(0)->getArg2(), nullptr);
    EXPECT_STREQ(status.getMessage(1)->getText(), "second");
    EXPECT_STREQ(status.getMessage(2)->getText(), "third");
    EXPECT_EQ(status.getMessage(3), nullptr);
    EXPECT_EQ(status.getMessage(-1), nullptr);
    EXPECT_EQ(g_messageDeaths, 0);
  }
  EXPECT_EQ(g_messageDeaths, 2);
}

// The buffer changes after construction, so a message that kept only the pointer would read
// "Xyntax error". A null code reads back as an empty text.
TEST(LBMessage, CopiesItsTexts) {
  char text[] = "Syntax error";
  LBMessage message("kmt", nullptr, text, nullptr, nullptr);
  text[0] = 'X';
  EXPECT_STREQ(message.getText(), "Syntax error");
  EXPECT_STREQ(message.getCode(), "");
}

// Each backslash is replaced one for one and runs are not merged, so two in a row become "//".
TEST(LBFile, NormalizePathToUnix) {
  LBString path("c:\\temp\\dir\\page.zpb");
  LBFile::normalizePathToUnix(&path);
  EXPECT_STREQ(path, "c:/temp/dir/page.zpb");
  LBString mixed("/a/b\\\\c");
  LBFile::normalizePathToUnix(&mixed);
  EXPECT_STREQ(mixed, "/a/b//c");
  LBFile::normalizePathToUnix(nullptr);  // ignored
}

// The record of live exceptions is shared by the whole process, so it is cleared on both sides of
// each test; a leftover would upset the exact counts.
class LBExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override { LBException::releaseAll(); }
  void TearDown() override { LBException::releaseAll(); }
};

TEST_F(LBExceptionTest, ThrownByPointerAndFreedByTheBaseLayer) {
  for (int i = 0; i < 3; ++i) {
    try {
      throw new LBException("Syntax error");
    } catch (LBException* e) {
      EXPECT_STREQ(e->getText(), "Syntax error");  // the catcher does not delete it
    }
  }
  EXPECT_EQ(LBException::getLiveCount(), 3);
  LBException::releaseAll();
  EXPECT_EQ(LBException::getLiveCount(), 0);
}

TEST_F(LBExceptionTest, ExplicitDeleteUnregisters) {
  LBException* e = new LBException(nullptr);
  EXPECT_STREQ(e->getText(), "");
  EXPECT_EQ(LBException::getLiveCount(), 1);
  delete e;
  EXPECT_EQ(LBException::getLiveCount(), 0);
  LBException::releaseAll();  // must not touch the deleted one again
}

class Derived : public LBException {
 public:
  // The log is borrowed and written during destruction, so it must outlive the releaseAll() call
  // that frees the object.
  explicit Derived(std::string* log) : LBException("derived"), log_(log) {}
  ~Derived() override { log_->append("gone"); }

 private:
  std::string* log_;
};

TEST_F(LBExceptionTest, SubclassesAreFreedThroughTheirDestructor) {
  std::string log;
  try {
    // Thrown as a base pointer, so "gone" reaches the log only if the release runs the derived
    // destructor.
    throw static_cast<LBException*>(new Derived(&log));
  } catch (LBException* e) {
    EXPECT_STREQ(e->getText(), "derived");
  }
  LBException::releaseAll();
  EXPECT_EQ(log, "gone");
}

// The count is read while both objects are alive, which shows that neither plain construction nor
// copying records them.
TEST_F(LBExceptionTest, StackObjectsAreNeverRecorded) {
  {
    LBException local("local");
    LBException copy(local);
    EXPECT_STREQ(copy.getText(), "local");
    EXPECT_EQ(LBException::getLiveCount(), 0);
  }
  LBException::releaseAll();
}

// Says so on the standard error stream when it is destroyed.
class Loud : public LBException {
 public:
  Loud() : LBException("loud") {}
  ~Loud() override { std::fputs("freed at exit\n", stderr); }
};

// EXPECT_EXIT runs the block in a child process and matches the pattern against its standard
// error, hence the message in Loud's destructor. No fixture is used, so no TearDown() frees the
// exception before std::exit() does its cleanup.
TEST(LBExceptionDeathTest, WhatIsLeftIsFreedAtProcessExit) {
  EXPECT_EXIT(
      {
        try {
          throw static_cast<LBException*>(new Loud());
        } catch (LBException*) {
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "freed at exit");
}

}  // namespace
