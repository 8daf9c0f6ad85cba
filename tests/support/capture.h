#pragma once
// Plays a block headless and keeps every frame, for tests to look at.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/intro_data.h"

namespace retrace::testing {

struct Frame {
  std::vector<uint8_t> screen;  // 64,000 bytes
  std::array<uint8_t, 768> dac;
  uint8_t at(uint32_t x, uint32_t y) const { return screen[y * kScreenWidth + x]; }
};

struct Capture {
  std::map<uint32_t, Frame> frames;  // by retrace number, from 1
  Frame final_frame;                 // as text mode was entered
  bool stopped = false;
  std::string text;
  int exit_code = -1;
  uint32_t retraces = 0;
  const Frame& frame(uint32_t k) const { return frames.at(k); }
};

// Keeps the frames `keep` asks for (all when it is empty). The player plays
// through CheckedPlatform: a broken rule of the platform contract fails the
// test.
Capture capture(const IntroData& block, const std::vector<uint32_t>& key_at,
                uint32_t max_frames = 2000, std::function<bool(uint32_t)> keep = {});

// Frames 1.. until the picture palette first shows: the retrace that starts
// the reveal. The opening presented (that - 76) frames.
uint32_t first_reveal_frame(const Capture& c, const IntroData& block);

// The ball images the opening presented, in order, read off ball 0's centre.
std::vector<int> presented_images(const Capture& c, const IntroData& block);

}  // namespace retrace::testing
