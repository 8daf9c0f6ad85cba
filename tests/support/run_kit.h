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

  // `retrace ARGS` with a terminal for standard output and error (script(1)),
  // everything it wrote to that terminal kept in `typescript`.
  static CommandResult retrace_on_a_terminal(const std::string& args,
                                             const std::string& typescript) {
    return run_command("script -qec '" + std::string(RETRACE_BIN) + " " + args + "' " + typescript);
  }

  std::unique_ptr<IntroData> block_;
};

}  // namespace retrace::testing
