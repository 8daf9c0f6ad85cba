// retrace: the kit for people who make intros.
#include <cstdio>
#include <string>

#include "kit/commands.h"
#include "retrace_version.h"

int main(int argc, char** argv) {
  CLI::App app{"retrace: build, check, trace, play and export intro blocks", "retrace"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "retrace " RETRACE_VERSION, "Print the version and exit");
  app.footer(
      "Exit status, for every command:\n"
      "  0    success (play: also when the window is closed, or on Ctrl+C or SIGTERM)\n"
      "  1    bad input or failed work: one line per problem naming the file, field or value;\n"
      "       no output file is left behind, whole or partial\n"
      "  2    bad command line\n"
      "  130  export --gif/--video stopped by Ctrl+C (SIGINT), nothing written\n"
      "  143  export --gif/--video stopped by SIGTERM, nothing written");
  int status = retrace::kExitOk;
  retrace::add_check_command(app, status);
  retrace::add_trace_command(app, status);
  retrace::add_font_command(app, status);
  retrace::add_export_command(app, status);
  retrace::add_build_command(app, status);
  retrace::add_unpack_command(app, status);
  retrace::add_play_command(app, status);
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
                 argv[1], names.c_str());
    return retrace::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return retrace::kExitUsage;
  }
  return status;
}
