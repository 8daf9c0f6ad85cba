// retrace: the kit for people who make intros.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/paths.h"
#include "host/scoped_signals.h"
#include "kit/commands.h"
#include "retrace_version.h"

int main(int argc, char** argv) {
  CLI::App app{"retrace: build, check, play and share intros", "retrace"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "retrace " RETRACE_VERSION, "Print the version and exit");
  app.footer(
      "BLOCK, for every command that takes one, is a block file or its sources: a folder\n"
      "holding intro.toml, or a name ending in .toml, is built in memory as retrace build\n"
      "builds it; any other name is read as a block file.\n"
      "\n" +
      std::string(retrace::kExitStatusText));
  int status = retrace::kExitOk;
  retrace::add_new_command(app, status);
  retrace::add_check_command(app, status);
  retrace::add_info_command(app, status);
  retrace::add_trace_command(app, status);
  retrace::add_font_command(app, status);
  retrace::add_export_command(app, status);
  retrace::add_build_command(app, status);
  retrace::add_unpack_command(app, status);
  retrace::add_play_command(app, status);
  retrace::add_release_command(app, status);
  retrace::add_completion_command(app, status);
  std::string names;
  bool known = false;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (!sub->get_group().empty()) names += (names.empty() ? "" : ", ") + sub->get_name();
    known = known || (argc > 1 && sub->get_name() == argv[1]);
  }
  if (argc > 1 && argv[1][0] != '-' && !known) {
    std::fprintf(stderr,
                 "retrace: unknown command '%s'; the commands are %s (see retrace --help)\n",
                 retrace::ShownName(argv[1]).c_str(), names.c_str());
    return retrace::kExitUsage;
  }
  // A reader that closes our standard output early is a failed write,
  // reported below, not a silent death.
  const int pipe_signal[] = {SIGPIPE};
  retrace::ScopedSignals ignore_pipe_signal(pipe_signal, SIG_IGN);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // One line, with the command's name in front as in its other messages.
    const std::string command = known ? std::string("retrace ") + argv[1] : "retrace";
    std::string what = e.what();
    for (char& c : what) c = c == '\n' ? ' ' : c;
    // It quotes the words it could not take as they were given.
    what = retrace::escape_controls(what);
    std::fprintf(stderr, "%s: %s; see %s --help\n", command.c_str(), what.c_str(), command.c_str());
    return retrace::kExitUsage;
  }
  // What a command printed must have reached standard output.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int err = errno;
    std::string command = "retrace";
    for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", command.c_str(),
                 err == ENOSPC  ? "no space left on the device"
                 : err == EPIPE ? "the reader closed the pipe"
                 : err != 0     ? std::strerror(err)
                                : "a write failed");
    return status == retrace::kExitOk ? retrace::kExitFailed : status;
  }
  return status;
}
