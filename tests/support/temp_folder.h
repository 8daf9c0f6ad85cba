#pragma once
// A fresh folder for each test, named after the test and removed when it
// ends, for the files a test writes and the commands it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/intro_data.h"

namespace retrace::testing {

class TempFolder : public ::testing::Test {
 public:
  // A name inside the folder.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes `block` into the folder as `name`; its path.
  std::string write_block(const IntroData& block, const std::string& name = "test.block") const;

  std::filesystem::path dir_;
  // When set, a failed test's folder stays for a look at what went wrong.
  bool keep_after_failure_ = false;

 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace retrace::testing
