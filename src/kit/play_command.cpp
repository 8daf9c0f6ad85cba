#include <cstdio>
#include <memory>
#include <string>

#include "host/files.h"
#include "kit/authoring_platform.h"
#include "kit/commands.h"
#include "kit/intro_input.h"
#include "kit/intro_music.h"
#include "kit/source_watch.h"
#include "kit/timeline.h"
#include "platform/desktop/layout.h"
#include "platform/sdl/sdl_window.h"

namespace retrace {

namespace {

struct PlayOptions {
  std::string path;
  std::string from;
  std::string size;
  bool watch = false;
  WindowOptions window;
};

int usage(const std::string& what) {
  std::fprintf(stderr, "retrace play: %s\n", what.c_str());
  return kExitUsage;
}

int play(PlayOptions& o) {
  Moment from;
  std::string error;
  if (!o.from.empty() && !parse_moment(o.from, from, error)) return usage(error);
  if (!o.size.empty() && !parse_window_size(o.size.c_str(), o.window.width, o.window.height)) {
    return usage("--size " + ShownName(o.size) + ": WxH, at least " + std::to_string(kMinWindowW) +
                 "x" + std::to_string(kMinWindowH) + " and at most " +
                 std::to_string(kMaxWindowSide) + " a side (640x480, say)");
  }
  if (o.watch && !names_sources(o.path)) {
    return usage(
        "--watch needs the sources, a folder holding intro.toml or a name ending in "
        ".toml; " +
        shown_path(o.path) + " is read as a block file");
  }
  auto block = std::make_unique<IntroData>();
  IntroInput input;
  if (!load_intro_or_report("retrace play", o.path, *block, &input)) return kExitFailed;
  o.window.title = window_title(input.name);
  if (const std::optional<IntroMusic> m = intro_music(input.music, *block)) {
    o.window.music = m->module;
    o.window.music_start = m->retrace;
  }
  AuthoringOptions authoring;
  authoring.from = moment_retrace(from, *block);
  authoring.title = o.window.title;
  std::unique_ptr<SourceWatch> watch;
  if (o.watch) {
    watch = std::make_unique<SourceWatch>(input.manifest, from, input.warnings);
    if (!watch->start(input.sources, error)) {
      std::fprintf(stderr, "retrace play: %s\n", error.c_str());
      return kExitFailed;
    }
    authoring.replays = watch.get();
  }
  o.window.program = "retrace play";
  return play_in_window(o.window, [&](Platform& window, WindowControls& controls) {
    play_authoring(window, controls, *block, authoring);
  });
}

}  // namespace

void add_play_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand("play", "Play an intro in a window, as intro plays ours");
  auto o = std::make_shared<PlayOptions>();
  cmd->add_option("BLOCK", o->path, kBlockArgument)->required();
  cmd->add_flag("--fullscreen", o->window.fullscreen,
                "start in desktop fullscreen (Alt+Enter toggles)");
  cmd->add_option("--from", o->from,
                  "start at this moment: opening, wipe, reveal, scroller, or a retrace number K "
                  "as trace numbers them; what comes before is played at once, unseen")
      ->type_name("WHEN");
  cmd->add_flag("--watch", o->watch,
                "with sources: rebuild at every save of a file they read and replay in the same "
                "window, from --from's moment");
  auto* size = cmd->add_option("--size", o->size,
                               "the window's first size in pixels, WxH (the picture keeps 4:3 "
                               "inside it, with black bars)")
                   ->type_name("WxH");
  cmd->add_option("--scale", o->window.scale,
                  "a window of N times the picture, 320N x 240N: each VGA pixel N wide and 1.2N "
                  "tall, exactly when N is a multiple of 5, else rows blend at their edges")
      ->type_name("N")
      ->check(CLI::Range(1, kMaxWindowScale))
      ->excludes(size);
  cmd->add_flag(
      "--stats", o->window.stats,
      "after the end, print on stderr the retraces shown, the median and 99th-percentile "
      "interval, the largest, median and 99th-percentile lateness, the retraces skipped, the CPU "
      "time and the time to the "
      "first retrace");
  cmd->footer(
      "--from K: the first frame shown is trace's frame K, and everything after it is what a\n"
      "run from the start shows (the same balls, strip and text position); keys typed during\n"
      "the jump count as they would have.\n"
      "--watch: the manifest, its PNGs, palette and text file are watched, for saves in place\n"
      "and by rename; a burst of saves builds once. A good build replays at once; a failed\n"
      "one prints the build's lines on stderr, shows the first in the window's title and\n"
      "leaves the last good one playing. A note said at the build before is not said again.\n"
      "A key ends it as always.\n"
      "--scale N: every VGA pixel N x 1.2N exactly for N = 5, 10, 15 (5: 1600 x 1200); for\n"
      "other N it is N wide and the rows are 1.2N tall on average, nearest-neighbour with\n"
      "one smooth step at their edges, as at any window size.\n" +
      std::string(kSourcesRule));
  cmd->callback([o, &status] { status = play(*o); });
}

}  // namespace retrace
