#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "formats/sha256.h"
#include "host/files.h"
#include "kit/commands.h"
#include "kit/intro_input.h"
#include "kit/number_options.h"
#include "platform/headless/headless_run.h"
#include "platform/vga.h"

namespace retrace {

namespace {

struct TraceOptions {
  std::string block;
  std::vector<uint32_t> key_at;
  uint32_t max_frames = 100000;
  std::string frames_dir;
};

std::string hashes(const HeadlessPlatform& p) {
  return sha256_hex(p.screen_bytes(), kScreenBytes) + " " + sha256_hex(p.dac(), kDacBytes);
}

bool write_frame_png(const HeadlessPlatform& p, const std::string& dir, uint32_t frame,
                     std::string& error) {
  IndexedImage image;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.pixels.assign(p.screen_bytes(), p.screen_bytes() + kScreenBytes);
  image.palette = dac_palette(p.dac());
  std::vector<uint8_t> png;
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06u.png", frame);
  return encode_indexed_png(image, true, png, error) && save_file(dir + name, png, error);
}

const char* const kTrace = "retrace trace";

int trace(const TraceOptions& o) {
  IntroData block;
  if (!load_intro_or_report(kTrace, o.block, block)) return kExitFailed;
  // A folder that is missing is bad input like a bad block: status 1.
  struct stat st {};
  if (!o.frames_dir.empty()) {
    const bool found = ::stat(o.frames_dir.c_str(), &st) == 0;
    if (!found || !S_ISDIR(st.st_mode)) {
      report(kTrace,
             o.frames_dir + ": " + (found ? "is not a folder" : "the folder does not exist"));
      return kExitFailed;
    }
  }
  std::string failure;
  HeadlessRun run;
  run.key_at = o.key_at;
  run.max_frames = o.max_frames;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    std::printf("frame %u %s\n", frame, hashes(p).c_str());
    if (!o.frames_dir.empty() && !write_frame_png(p, o.frames_dir, frame, failure)) return false;
    return true;
  };
  run.on_final = [](const HeadlessPlatform& p) { std::printf("final %s\n", hashes(p).c_str()); };
  const HeadlessResult result = run_headless(block, run);
  if (!failure.empty()) {
    std::fflush(stdout);
    report(kTrace, failure);
    return kExitFailed;
  }
  if (result.stopped) {
    std::printf("stopped %u\n", result.frames);
  } else {
    std::printf("text ");
    for (unsigned char c : result.text) std::printf("%02x", c);
    std::printf("\nexit %d\n", result.exit_code);
  }
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}

}  // namespace

void add_trace_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand(
      "trace",
      "Play an intro headless and print a SHA-256 of the screen and the DAC at every retrace");
  auto o = std::make_shared<TraceOptions>();
  cmd->add_option("BLOCK", o->block, kBlockArgument)->required();
  cmd->add_option("--key-at", o->key_at,
                  "queue a keystroke as retrace N returns (0: before the start); repeatable")
      ->allow_extra_args(false)
      ->take_all()
      ->check(retrace_number());
  cmd->add_option("--max-frames", o->max_frames, "stop after this many retraces")
      ->capture_default_str()
      ->check(frame_number("a number of retraces, from 1"));
  cmd->add_option("--frames-dir", o->frames_dir,
                  "also write every frame as an indexed PNG here (a folder that exists)");
  cmd->footer(
      "Prints 'frame K SCREEN DAC' per retrace, then 'final SCREEN DAC', 'text HEX' and\n"
      "'exit CODE'; or 'stopped N' when --max-frames ends the run first.\n" +
      std::string(kSourcesRule));
  cmd->callback([o, &status] { status = trace(*o); });
}

}  // namespace retrace
