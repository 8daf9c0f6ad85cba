#include <cstdio>
#include <string>

#include "formats/block_check.h"
#include "host/files.h"
#include "kit/commands.h"
#include "kit/intro_input.h"

namespace retrace {

void add_check_command(CLI::App& app, int& status) {
  auto* cmd =
      app.add_subcommand("check", "Test an intro's block against every limit the player relies on");
  auto path = std::make_shared<std::string>();
  cmd->add_option("BLOCK", *path, kBlockArgument)->required();
  cmd->footer(kSourcesRule);
  cmd->callback([path, &status] {
    IntroData block;
    if (!load_intro_or_report("retrace check", *path, block)) {
      status = kExitFailed;
      return;
    }
    std::printf("%s: %s\n", shown_path(*path).c_str(), block_summary(block).c_str());
  });
}

}  // namespace retrace
