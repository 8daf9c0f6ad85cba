#include <memory>
#include <string>

#include "kit/commands.h"
#include "platform/sdl/window_player.h"

namespace retrace {

void add_play_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand("play", "Play a block in a window, as intro plays ours");
  auto path = std::make_shared<std::string>();
  auto options = std::make_shared<WindowOptions>();
  cmd->add_option("BLOCK", *path, "the intro block (81,028 bytes)")->required();
  cmd->add_flag("--fullscreen", options->fullscreen,
                "start in desktop fullscreen (Alt+Enter toggles)");
  cmd->add_flag(
      "--stats", options->stats,
      "after the end, print on stderr the retraces shown, the median and 99th-percentile "
      "interval, the largest, median and 99th-percentile lateness, the retraces skipped, the CPU "
      "time and the time to the "
      "first retrace");
  cmd->add_option("--presenter", options->presenter,
                  "how frames reach the window: surface (the changed rows, scaled on the CPU; the "
                  "default) or renderer (SDL's renderer scales a texture)")
      ->check(CLI::IsMember({"surface", "renderer"}));
  cmd->callback([path, options, &status] {
    IntroData block;
    if (!load_block_or_report(*path, block)) {
      status = kExitFailed;
      return;
    }
    options->program = "retrace play";
    status = play_in_window(block, *options);
  });
}

}  // namespace retrace
