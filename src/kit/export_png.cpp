// retrace export --png: one frame, as trace numbers them.
#include <cstdio>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "host/files.h"
#include "kit/exporters.h"
#include "kit/media_common.h"
#include "kit/outcome.h"
#include "platform/headless/headless_run.h"
#include "platform/vga.h"

namespace retrace {

namespace {

// 5 x 6 integer scaling: square pixels at 4:3, every source pixel the same size.
constexpr uint32_t kScaledWidth = 5 * kScreenWidth;
constexpr uint32_t kScaledHeight = 6 * kScreenHeight;

}  // namespace

int export_png(const IntroData& block, const ExportOptions& options) {
  const char* command = options.command.empty() ? "retrace export --png" : options.command.c_str();
  std::string error;
  if (!frame_in_range(options.frame, error)) {
    std::fprintf(stderr, "%s: %s\n", command, error.c_str());
    return kExitUsage;
  }
  std::vector<uint8_t> screen, dac;
  Progress progress("png", options.frame);
  HeadlessRun run;
  run.key_at = options.key_at;
  run.max_frames = options.frame;
  // Returning false ends the run. The wanted frame's pixels and colours are copied out because
  // they are encoded only after the run is over; until that frame comes, `screen` stays empty,
  // which the check below relies on.
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    if (stop_asked()) return false;
    if (frame != options.frame) {
      progress.update(frame);
      return true;
    }
    screen.assign(p.screen_bytes(), p.screen_bytes() + kScreenBytes);
    dac.assign(p.dac(), p.dac() + kDacBytes);
    return false;
  };
  const HeadlessResult result = run_headless(block, run);
  progress.finish();
  // Asked before the empty check: a stopped run can also leave `screen` empty, and would otherwise
  // be reported as an intro that ended too early.
  if (stop_asked()) return stopped(command);
  if (screen.empty()) {
    std::fprintf(stderr, "%s: the intro ends after retrace %u, before frame %u; nothing written\n",
                 command, result.frames, options.frame);
    return kExitFailed;
  }
  std::vector<uint8_t> png;
  bool ok;
  // Scaled, the 320 x 200 screen becomes 1600 x 1200 RGB pixels; unscaled, it keeps its palette
  // indexes and the DAC's colours go in as the palette.
  if (options.scale) {
    std::vector<uint8_t> rgb;
    screen_rgb(screen.data(), dac.data(), kScaledWidth, kScaledHeight, rgb);
    ok = encode_rgb_png(kScaledWidth, kScaledHeight, rgb, png, error);
  } else {
    IndexedImage image;
    image.width = kScreenWidth;
    image.height = kScreenHeight;
    image.pixels = screen;
    image.palette = dac_palette(dac.data());
    ok = encode_indexed_png(image, true, png, error);
  }
  // A failed encoding skips the save, so `error` still holds the encoder's reason.
  if (!ok || !save_user_file(options.output, png, error)) return failed(command, error);
  return kExitOk;
}

}  // namespace retrace
