#include <cstdio>
#include <memory>
#include <string>

#include "kit/commands.h"
#include "kit/exporters.h"

namespace retrace {

namespace {

struct Choice {
  bool exe = false, web = false, dos = false, windows = false, png = false, gif = false,
       video = false;
};

}  // namespace

void add_export_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand("export",
                                 "Write a block as a standalone player, a picture or a recording");
  auto o = std::make_shared<ExportOptions>();
  auto c = std::make_shared<Choice>();
  auto* formats = cmd->add_option_group("format", "what to write (exactly one)");
  formats->add_flag("--exe", c->exe,
                    "a native player for this machine that plays the block like intro");
  formats->add_flag("--web", c->web,
                    "one self-contained HTML page that plays the block in a browser");
  formats->add_flag("--dos", c->dos, "a DOS program (MZ .EXE) for a 386 or better with VGA");
  formats->add_flag("--windows", c->windows,
                    "a Windows program (.exe, x86-64) for Windows 10 or later");
  formats->add_flag("--png", c->png, "the frame --frame K as a PNG picture");
  formats->add_flag("--gif", c->gif,
                    "an animated GIF of the intro as a viewer sees it, 640 x 480, 50 fps");
  formats->add_flag("--video", c->video,
                    "a video (.mp4, .mkv or .webm) through ffmpeg, at 70.086 fps");
  formats->require_option(1);
  cmd->add_option("BLOCK", o->block_path, "the intro block")->required();
  cmd->add_option("-o,--output", o->output, "the file to write")->required();
  cmd->add_option("--frame", o->frame, "png: the retrace number, as trace numbers frames")
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--scale", o->scale,
                "png: a crisp 4:3 RGB picture, 1600 x 1200, instead of 320 x 200 indexed");
  cmd->add_option("--key-at", o->key_at,
                  "gif, video: a keystroke as retrace N returns, as in trace")
      ->allow_extra_args(false)
      ->take_all();
  cmd->add_option("--seconds", o->seconds, "gif, video: the length to record")
      ->check(CLI::PositiveNumber);
  cmd->add_flag("--lossless", o->lossless, "video: an exact, lossless copy of every frame");
  cmd->footer(
      "Recordings (--gif, --video) start with the intro and by default cover the opening,\n"
      "the wipe, the reveal and one full cycle of the text; --seconds S sets the length;\n"
      "a --key-at key that ends the intro ends them there.\n"
      "GIF timing: GIF delays are whole hundredths of a second and browsers slow down\n"
      "delays under 2/100 s, so a GIF cannot show 70.086 frames a second. The GIF shows\n"
      "50 frames a second (2/100 s each), each the retrace on screen at that moment, so\n"
      "everything moves at its real speed but about 2 retraces in 7 are not shown. Colours\n"
      "are exact (each frame carries the DAC's palette); pixels are doubled across and\n"
      "shown 2 or 3 times down (nearest neighbour, 4:3).\n"
      "Video: every retrace at 70.086 fps, 1600 x 1200 (each pixel 5 x 6), through the\n"
      "ffmpeg program; .mp4 and .mkv use H.264, .webm VP9; --lossless keeps every pixel\n"
      "exact (H.264 RGB at qp 0, VP9 lossless).\n"
      "Long exports show a progress bar when stderr is a terminal. Ctrl+C or SIGTERM\n"
      "stops cleanly: nothing is written, status 130 (SIGINT) or 143 (SIGTERM).");
  cmd->callback([o, c, &status] {
    if (c->png && o->frame == 0) {
      std::fprintf(stderr, "retrace export --png: --frame K is required\n");
      status = kExitUsage;
      return;
    }
    IntroData block;
    if (!load_block_or_report(o->block_path, block)) {
      status = kExitFailed;
      return;
    }
    if (c->exe) status = export_player(PlayerKind::kNative, block, *o);
    if (c->web) status = export_player(PlayerKind::kWeb, block, *o);
    if (c->dos) status = export_player(PlayerKind::kDos, block, *o);
    if (c->windows) status = export_player(PlayerKind::kWindows, block, *o);
    if (c->png) status = export_png(block, *o);
    if (c->gif) status = export_gif(block, *o);
    if (c->video) status = export_video(block, *o);
  });
}

}  // namespace retrace
