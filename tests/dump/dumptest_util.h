// dumptest_util.h - a scratch folder per test and whole-file reads for the dump tests.
#ifndef ZPB_TESTS_DUMP_DUMPTEST_UTIL_H
#define ZPB_TESTS_DUMP_DUMPTEST_UTIL_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/capture.h"

namespace dumptest {

// The whole file as bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder for each test, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  // A name inside the scratch folder; the file need not exist.
  std::string at(const std::string& name) const { return tmp_.path(name); }

  zpbtest::TempDir tmp_;
};

}  // namespace dumptest

#endif  // ZPB_TESTS_DUMP_DUMPTEST_UTIL_H
