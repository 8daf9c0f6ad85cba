/*
 * Adds the check subcommand, which loads an intro from a block or its sources, prints one line
 * with its summary and music, then reports flash findings against the block's timeline. Only a
 * failed load sets status here; findings are warnings and leave it as it was.
 */
#include <cstdio>
#include <string>

#include "formats/block_check.h"
#include "host/files.h"
#include "host/paths.h"
#include "kit/commands.h"
#include "kit/flash_check.h"
#include "kit/intro_input.h"
#include "kit/intro_music.h"

namespace retrace {

void add_check_command(CLI::App& app, int& status) {
  auto* cmd =
      app.add_subcommand("check", "Test an intro's block against every limit the player relies on");
  auto path = std::make_shared<std::string>();
  cmd->add_option("BLOCK", *path, kBlockArgument)->required();
  cmd->footer(std::string(kFlashRule) + kSourcesRule);
  cmd->callback([path, &status] {
    IntroData block;
    IntroInput input;
    if (!load_intro_or_report("retrace check", *path, block, &input)) {
      status = kExitFailed;
      return;
    }
    std::string music;
    // A default Timeline is enough, as only the module's info and file name are read. Without
    // music the string stays empty and the line ends after the summary.
    if (const std::optional<IntroMusic> m = intro_music(input.music, Timeline{})) {
      const music::ModuleInfo& i = m->module.info();
      music = "; music " + base_name(m->file) + ": " + music::format_name(i.format) + ", " +
              std::to_string(i.channels) + " channels, " + std::to_string(i.length) + " positions";
    }
    std::printf("%s: %s%s\n", shown_path(*path).c_str(), block_summary(block).c_str(),
                music.c_str());
    const Timeline t = intro_timeline(block);
    for (const FlashFinding& f : intro_flashes(block, t))
      report("retrace check", flash_warning(f, t));
  });
}

}  // namespace retrace
