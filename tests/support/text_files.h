#pragma once
// Whole files and lines, for tests that read what a command wrote.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace retrace::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

inline std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct CommandResult {
  int status;  // the exit status, or -1 when it did not exit normally
  std::string out, err;
};

// Runs a shell command line (the tests' own, with paths they made) with its
// output caught in files outside any folder a test inspects. With
// `stdout_to`, standard output goes there instead and `out` stays empty.
inline CommandResult run_command(const std::string& command, const std::string& stdout_to = "") {
  static int serial = 0;
  const std::filesystem::path base = std::filesystem::temp_directory_path() /
      ("retrace-run-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  const std::string out = base.string() + ".out", err = base.string() + ".err";
  const std::string line = command + " >" + (stdout_to.empty() ? out : stdout_to) + " 2>" + err;
  const int raw = std::system(line.c_str());
  CommandResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, stdout_to.empty() ? slurp(out) : "", slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

}  // namespace retrace::testing
