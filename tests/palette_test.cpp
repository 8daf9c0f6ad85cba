// The DAC's 6-bit colour components against 8-bit ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "formats/palette.h"

namespace retrace {
namespace {

TEST(Palette, EverySixBitValueSurvivesTheRoundTrip) {
  for (int c = 0; c < 64; ++c) EXPECT_EQ(dac_from_8bit(dac_to_8bit(uint8_t(c))), c);
  EXPECT_EQ(dac_to_8bit(0), 0);
  EXPECT_EQ(dac_to_8bit(63), 255);
  EXPECT_EQ(dac_to_8bit(1), 4);
  // Every 8-bit value maps to a level whose 8-bit value is at most 2 away.
  for (int v = 0; v < 256; ++v) EXPECT_LE(std::abs(dac_to_8bit(dac_from_8bit(uint8_t(v))) - v), 2);
}

}  // namespace
}  // namespace retrace
