#pragma once
// For the tests that run the kit's program (built with RETRACE_BIN, its
// path): a temporary folder, a test block to change and write there, and
// `retrace ARGS` run as a user types it.
#include <memory>
#include <string>

#include "support/command.h"
#include "support/temp_folder.h"
#include "support/test_block.h"

namespace retrace::testing {

class KitTest : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    block_ = make_test_block();
  }

  // With `stdout_to`, standard output goes there and `out` stays empty.
  static CommandResult retrace(const std::string& args, const std::string& stdout_to = "") {
    return run_command(std::string(RETRACE_BIN) + " " + args, stdout_to);
  }

  std::unique_ptr<IntroData> block_;
};

}  // namespace retrace::testing
