// The machine's shared rules: DAC colours in 8 bits, the BIOS keyboard
// buffer, and the tracker of changed screen rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/changed_rows.h"
#include "platform/vga.h"

namespace retrace {
namespace {

TEST(DacColour, SixBitLevelsSpreadOverEightBitsAndTheTopBitsAreDropped) {
  struct Case {
    uint8_t written, eight_bit;
  };
  const Case cases[] = {
      {0, 0},
      {1, 4},
      {2, 8},
      {31, 125},
      {32, 130},
      {62, 251},
      {63, 255},
      // What the DAC keeps of a byte with its top bits set.
      {64, 0},
      {0x41, 4},
      {0x7F, 255},
      {0xC1, 4},
      {0xFF, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(dac_to_8bit(c.written), c.eight_bit) << int{c.written};
  // Evenly: each level lies 4 or 5 above the one below it, so no two meet.
  for (uint8_t c = 0; c < kDacMax; ++c) {
    const int step = dac_to_8bit(static_cast<uint8_t>(c + 1)) - dac_to_8bit(c);
    EXPECT_TRUE(step == 4 || step == 5) << "from level " << int{c} << ": " << step;
  }
}

TEST(DacColour, EverySixBitValueSurvivesTheRoundTrip) {
  for (int c = 0; c < 64; ++c) EXPECT_EQ(dac_from_8bit(dac_to_8bit(uint8_t(c))), c);
  // Every 8-bit value maps to a level whose 8-bit value is at most 2 away.
  for (int v = 0; v < 256; ++v) EXPECT_LE(std::abs(dac_to_8bit(dac_from_8bit(uint8_t(v))) - v), 2);
}

TEST(DacColour, RegistersBecomeOpaqueColoursInTheHostsOrder) {
  struct Case {
    uint8_t r, g, b;
    uint32_t argb, rgba_bytes;
  };
  // (c * 255 + 31) / 63; the two top bits of a DAC byte are not part of it.
  const Case cases[] = {{0, 0, 0, 0xFF000000u, 0xFF000000u},
                        {63, 63, 63, 0xFFFFFFFFu, 0xFFFFFFFFu},
                        {1, 2, 31, 0xFF04087Du, 0xFF7D0804u},
                        {32, 62, 0, 0xFF82FB00u, 0xFF00FB82u},
                        {0x7F, 0xC1, 0x40, 0xFFFF0400u, 0xFF0004FFu}};
  for (const Case& c : cases) {
    const uint8_t entry[3] = {c.r, c.g, c.b};
    for (const ColourOrder order : {kArgb, kRgbaBytes}) {
      uint32_t colours[256] = {};
      dac_to_colours(7, 1, entry, order, colours);
      EXPECT_EQ(colours[7], order.red == kArgb.red ? c.argb : c.rgba_bytes)
          << int{c.r} << "," << int{c.g} << "," << int{c.b};
      EXPECT_EQ(colours[6], 0u);
      EXPECT_EQ(colours[8], 0u);
    }
  }
  // A block running past register 255 stops there.
  std::vector<uint8_t> entries(3 * 10, 63);
  std::vector<uint32_t> colours(260, 0);
  dac_to_colours(250, 10, entries.data(), kArgb, colours.data());
  EXPECT_EQ(colours[255], 0xFFFFFFFFu);
  for (size_t i = 256; i < 260; ++i) EXPECT_EQ(colours[i], 0u) << i;
}

TEST(KeyQueue, HoldsFifteenKeystrokesAndLosesTheSixteenth) {
  KeyQueue keys;
  EXPECT_FALSE(keys.waiting());
  keys.take();  // nothing to take
  EXPECT_EQ(keys.count(), 0);
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(keys.press()) << i;
  EXPECT_FALSE(keys.press());
  EXPECT_EQ(keys.count(), 15);
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(keys.waiting()) << i;
    keys.take();
  }
  EXPECT_FALSE(keys.waiting());
  // A full buffer, once emptied, takes keys again.
  EXPECT_TRUE(keys.press());
  EXPECT_EQ(keys.count(), 1);
}

struct Rows {
  std::unique_ptr<ChangedRows> tracker = std::make_unique<ChangedRows>();
  std::vector<uint8_t> screen = std::vector<uint8_t>(kScreenBytes, 0);

  std::vector<uint32_t> update() {
    const bool any = tracker->update(screen.data());
    std::vector<uint32_t> changed;
    for (uint32_t y = 0; y < kScreenHeight; ++y) {
      if (tracker->changed(y)) changed.push_back(y);
      EXPECT_EQ(tracker->flags()[y], tracker->changed(y));
    }
    EXPECT_EQ(any, !changed.empty());
    return changed;
  }
};

TEST(ChangedRows, FlagsExactlyTheRowsThatDifferFromWhatWasShown) {
  Rows r;
  EXPECT_EQ(r.update(), std::vector<uint32_t>{}) << "a black screen is what a new mode shows";
  r.screen[kScreenWidth * 7 + 0] = 1;  // first pixel of row 7
  r.screen[kScreenWidth * 8 - 1] = 1;  // last pixel of row 7
  r.screen[kScreenBytes - 1] = 9;      // last pixel of the screen
  EXPECT_EQ(r.update(), (std::vector<uint32_t>{7, 199}));
  EXPECT_EQ(r.update(), std::vector<uint32_t>{}) << "rows shown are not shown again";
  // Written and written back between two updates: nothing to redraw.
  r.screen[kScreenWidth * 100 + 5] = 3;
  r.screen[kScreenWidth * 100 + 5] = 0;
  r.screen[kScreenWidth * 7] = 2;
  EXPECT_EQ(r.update(), std::vector<uint32_t>{7});
  // After a reset the host shows black again: every row with colour on it differs.
  r.tracker->reset();
  EXPECT_EQ(r.update(), (std::vector<uint32_t>{7, 199}));
}

}  // namespace
}  // namespace retrace
