#pragma once
// Shell command lines run by the tests, and what they said.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/text_files.h"

namespace retrace::testing {

struct CommandResult {
  int status;  // the exit status, or -1 when it did not exit normally
  std::string out, err;
};

// Runs a shell command line (the tests' own, with paths they made) with its
// output caught in files outside any folder a test inspects. With
// `stdout_to`, standard output goes there instead and `out` stays empty.
inline CommandResult run_command(const std::string& command, const std::string& stdout_to = "") {
  static int serial = 0;
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() /
      ("retrace-run-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  const std::string out = base.string() + ".out", err = base.string() + ".err";
  const std::string line = command + " >" + (stdout_to.empty() ? out : stdout_to) + " 2>" + err;
  const int raw = std::system(line.c_str());
  CommandResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, stdout_to.empty() ? slurp(out) : "",
                  slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// Whether `program` is on PATH, for tests that need a tool beside ours.
inline bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace retrace::testing
