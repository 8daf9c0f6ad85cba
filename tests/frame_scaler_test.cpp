// The window's colours, and which window rows the scaler computes again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/window/frame_scaler.h"
#include "platform/window/layout.h"

namespace retrace {
namespace {

TEST(WindowColours, DacValuesBecomeOpaqueEightBitColours) {
  struct Case {
    uint8_t r, g, b;
    uint32_t argb;
  };
  // (c * 255 + 31) / 63; the two top bits of a DAC byte are not part of it.
  const Case cases[] = {{0, 0, 0, 0xFF000000u},
                        {63, 63, 63, 0xFFFFFFFFu},
                        {1, 2, 31, 0xFF04087Du},
                        {32, 62, 0, 0xFF82FB00u},
                        {0x7F, 0xC1, 0x40, 0xFFFF0400u}};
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
