/*
 * Plays a block through the headless platform and copies out the screen and palette at each
 * retrace asked for, then answers questions from those copies alone. The frame questions build on
 * each other: the reveal is found by its palette, and the opening's length is counted back from
 * it. They need a capture that kept the frames they look up.
 */
#include "support/capture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/headless/headless_run.h"

namespace retrace::testing {

namespace {
Frame snapshot(const HeadlessPlatform& p) {
  Frame f;
  f.screen.assign(p.screen_bytes(), p.screen_bytes() + kScreenBytes);
  std::memcpy(f.dac.data(), p.dac(), 768);
  return f;
}
}  // namespace

Capture capture(const IntroData& block, const std::vector<uint32_t>& key_at, uint32_t max_frames,
                std::function<bool(uint32_t)> keep) {
  Capture c;
  HeadlessRun run;
  run.key_at = key_at;
  run.max_frames = max_frames;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t k) {
    if (!keep || keep(k)) c.frames.emplace(k, snapshot(p));
    return true;
  };
  run.on_final = [&](const HeadlessPlatform& p) { c.final_frame = snapshot(p); };
  run.on_broken_contract = [](const char* rule) {
    ADD_FAILURE() << "the player broke the platform contract: " << rule;
  };
  const HeadlessResult r = run_headless(block, run);
  c.stopped = r.stopped;
  c.retraces = r.frames;
  c.text = r.text;
  c.exit_code = r.exit_code;
  return c;
}

// Zero means the palette never showed in the kept frames; retraces count from 1, so it cannot be
// mistaken for a real one.
uint32_t first_reveal_frame(const Capture& c, const IntroData& block) {
  for (const auto& [k, f] : c.frames) {
    if (std::memcmp(f.dac.data(), block.picture_palette, 768) == 0) return k;
  }
  return 0;
}

std::vector<int> presented_images(const Capture& c, const IntroData& block) {
  std::vector<int> images;
  const uint32_t reveal = first_reveal_frame(c, block);
  if (reveal < 76) return images;
  const uint32_t opening_frames = reveal - 76;
  const uint16_t first = block.positions[0].get();
  for (uint32_t k = 2; k <= opening_frames + 1; ++k) {
    // What was presented after retrace k-1 shows at retrace k.
    const uint8_t centre = c.frame(k).screen[first + 14 * kScreenWidth + 14];
    images.push_back(centre == 0 ? -1 : (centre - 1) / 10);
  }
  return images;
}

}  // namespace retrace::testing
