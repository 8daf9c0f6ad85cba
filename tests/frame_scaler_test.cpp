// The window's colours and scaling, checked against the plain per-pixel
// arithmetic they stand for: the scaler's faster loops must give exactly
// the same window pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/window/frame_scaler.h"
#include "platform/window/layout.h"

namespace retrace {
namespace {

// One ARGB colour blended towards another by w/256, each channel on its own.
uint32_t reference_blend(uint32_t a, uint32_t b, uint32_t w) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
    out |= ((ca * (256 - w) + cb * w) >> 8) << shift;
  }
  return out;
}

TEST(WindowColours, DacValuesBecomeOpaqueEightBitColours) {
  struct Case {
    uint8_t r, g, b;
    uint32_t argb;
  };
  // (c * 255 + 31) / 63; the two top bits of a DAC byte are not part of it.
  const Case cases[] = {{0, 0, 0, 0xFF000000u},      {63, 63, 63, 0xFFFFFFFFu}, {1, 2, 31, 0xFF04087Du},
                        {32, 62, 0, 0xFF82FB00u},    {0x7F, 0xC1, 0x40, 0xFFFF0400u}};
  for (const Case& c : cases) {
    const uint8_t entry[3] = {c.r, c.g, c.b};
    uint32_t colours[256] = {};
    dac_to_argb(7, 1, entry, colours);
    EXPECT_EQ(colours[7], c.argb) << int{c.r} << "," << int{c.g} << "," << int{c.b};
    EXPECT_EQ(colours[6], 0u);
    EXPECT_EQ(colours[8], 0u);
  }
  // A block running past register 255 stops there.
  std::vector<uint8_t> entries(3 * 10, 63);
  std::vector<uint32_t> colours(260, 0);
  dac_to_argb(250, 10, entries.data(), colours.data());
  EXPECT_EQ(colours[255], 0xFFFFFFFFu);
  for (size_t i = 256; i < 260; ++i) EXPECT_EQ(colours[i], 0u) << i;
}

TEST(FrameScaler, EveryRowIsThePerPixelBlendOfItsTaps) {
  std::mt19937 random(8);
  std::vector<uint8_t> screen(64000);
  for (uint8_t& p : screen) p = static_cast<uint8_t>(random());
  uint32_t colours[256];
  for (uint32_t& c : colours) c = 0xFF000000u | (random() & 0xFFFFFFu);
  // Whole multiples, the smooth step on one or both axes, and the smallest window.
  const Rect sizes[] = {{0, 0, 960, 720}, {0, 0, 1152, 864}, {0, 0, 1296, 972}, {0, 0, 1600, 1200}, {0, 0, 320, 240}};
  for (const Rect& size : sizes) {
    const std::vector<Tap> across = sharp_taps(320, size.w), down = sharp_taps(200, size.h);
    FrameScaler scaler;
    scaler.resize(size.w, size.h);
    scaler.begin();
    for (int y = 0; y < size.h; ++y) {
      const Tap& t = down[static_cast<size_t>(y)];
      const uint32_t* row = scaler.row(y, screen.data(), colours);
      for (int x = 0; x < size.w; ++x) {
        const Tap& u = across[static_cast<size_t>(x)];
        const auto at = [&](uint16_t sy) {
          const uint8_t* line = screen.data() + 320 * sy;
          return reference_blend(colours[line[u.s0]], colours[line[u.s1]], u.weight);
        };
        const uint32_t want = reference_blend(at(t.s0), at(t.s1), t.weight);
        ASSERT_EQ(row[x], want) << size.w << "x" << size.h << " at " << x << "," << y;
      }
    }
  }
}

TEST(FrameScaler, ANewPictureRecomputesTheRowsItShows) {
  std::vector<uint8_t> screen(64000, 1);
  uint32_t colours[256] = {};
  colours[1] = 0xFF112233u;
  colours[2] = 0xFF445566u;
  FrameScaler scaler;
  scaler.resize(960, 720);
  scaler.begin();
  EXPECT_EQ(scaler.row(0, screen.data(), colours)[0], 0xFF112233u);
  screen[0] = 2;
  scaler.begin();
  EXPECT_EQ(scaler.row(0, screen.data(), colours)[0], 0xFF445566u);
  // Which window rows a changed screen row reaches: its own, and the
  // blended rows at its edges.
  bool dirty[200] = {};
  dirty[100] = true;
  const std::vector<Tap> down = sharp_taps(200, 720);
  for (int y = 0; y < 720; ++y) {
    const Tap& t = down[static_cast<size_t>(y)];
    EXPECT_EQ(scaler.shows(y, dirty), t.s0 == 100 || (t.weight != 0 && t.s1 == 100)) << y;
  }
}

}  // namespace
}  // namespace retrace
