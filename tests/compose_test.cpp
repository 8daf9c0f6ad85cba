// The work screen's operations, and the banded wipe and reveal checked
// against a plain model of which rows each pass has written.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "compose/bands.h"
#include "compose/work_screen.h"
#include "support/capture.h"
#include "support/phase_rig.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

// The work screen's row copy, row clear and transparent draw run directly on a PhaseRig filled
// with known values, so that any pixel touched outside the asked area shows. The banded wipe and
// reveal are compared, retrace by retrace, with the row sets that rows_written computes, using
// frames captured from a whole run. A last test calls the reveal alone and checks both screens and
// its length in retraces.
TEST(WorkScreen, PresentingRowsTouchesOnlyThoseRows) {
  PhaseRig b;
  std::memset(b.state->work.pixels, 7, kScreenBytes);
  std::memset(b.platform.screen(), 3, kScreenBytes);
  present_rows(*b.state, 47, 123);
  EXPECT_EQ(b.platform.retraces(), 1u);
  for (uint32_t y = 0; y < kScreenHeight; ++y) {
    const uint8_t want = (y >= 47 && y < 170) ? 7 : 3;
    for (uint32_t x = 0; x < kScreenWidth; ++x)
      ASSERT_EQ(b.platform.screen()[y * 320 + x], want) << y;
  }
  clear_rows(*b.state, 47, 123);
  for (uint32_t i = 0; i < kScreenBytes; ++i)
    ASSERT_EQ(b.state->work.pixels[i], (i >= 47 * 320 && i < 170 * 320) ? 0 : 7);
}

TEST(WorkScreen, TransparentDrawSkipsZeroAndHonoursStride) {
  PhaseRig b;
  std::memset(b.state->work.pixels, 9, kScreenBytes);
  const uint8_t blank[kBallBytes] = {};
  // An image of zeros must leave the background of 9 as it was.
  draw_transparent(*b.state, 320 * 50 + 10, blank, 29, 28, 29);
  for (uint32_t i = 0; i < kScreenBytes; ++i) ASSERT_EQ(b.state->work.pixels[i], 9);

  // 3 x 2 from a source with stride 5: the two extra columns are never read.
  const uint8_t image[10] = {1, 0, 2, 99, 99, 0, 3, 0, 99, 99};
  // Columns 316 to 318 are drawn, so row0[3] is column 319, just past the image, and must keep its
  // 9.
  draw_transparent(*b.state, 320 * 10 + 316, image, 3, 2, 5);
  const uint8_t* row0 = b.state->work.pixels + 320 * 10 + 316;
  const uint8_t* row1 = row0 + 320;
  EXPECT_EQ(row0[0], 1);
  EXPECT_EQ(row0[1], 9);
  EXPECT_EQ(row0[2], 2);
  EXPECT_EQ(row0[3], 9);
  EXPECT_EQ(row1[0], 9);
  EXPECT_EQ(row1[1], 3);
  EXPECT_EQ(row1[2], 9);
}

// Rows of the screen written by the first `bands_done` band writes.
std::set<uint32_t> rows_written(uint32_t bands_done) {
  // Three passes over 25 bands of 8 rows. Row 6 of a band is written by both the second and third
  // pass, and the set counts it once. Write 30, counted from 0, is pass 1, band 5: rows 44 to 46.
  const uint32_t first[3] = {0, 4, 6}, count[3] = {4, 3, 2};
  std::set<uint32_t> rows;
  for (uint32_t n = 0; n < bands_done; ++n) {
    const uint32_t pass = n / 25, band = n % 25;
    for (uint32_t r = 0; r < count[pass]; ++r) rows.insert(8 * band + first[pass] + r);
  }
  return rows;
}

TEST(Bands, WipeAndRevealFollowThePassesBandByBand) {
  auto block = make_test_block();
  const Capture c = capture(*block, {0, 0}, 400);  // no balls: wipe from retrace 1
  const Frame& opening = c.frame(1);
  // Both ends are included: 0 is the screen before any write, 75 the state after all 3 * 25.
  for (uint32_t done = 0; done <= 75; ++done) {
    const std::set<uint32_t> rows = rows_written(done);
    const Frame& wipe = c.frame(1 + done);  // wipe write n follows retrace n
    // Reveal 0 is the same frame as wipe 75, all black; the finished picture is frame 151.
    const Frame& reveal = c.frame(76 + done);
    for (uint32_t y = 0; y < kScreenHeight; ++y) {
      const bool written = rows.count(y) != 0;
      // Every seventh column is enough here, since bands cover whole rows.
      for (uint32_t x = 0; x < kScreenWidth; x += 7) {
        ASSERT_EQ(wipe.at(x, y), written ? 0 : opening.at(x, y)) << "wipe " << done << " row " << y;
        ASSERT_EQ(reveal.at(x, y), written ? block->picture[y * 320 + x] : 0)
            << "reveal " << done << " row " << y;
      }
    }
  }
}

TEST(Bands, RevealFillsTheWorkScreenWithThePicture) {
  auto block = make_test_block();
  PhaseRig b;
  b.state->data = *block;
  reveal_picture(*b.state);
  // One retrace for each band write, 3 passes of 25.
  EXPECT_EQ(b.platform.retraces(), 75u);
  EXPECT_EQ(std::memcmp(b.state->work.pixels, block->picture, kScreenBytes), 0);
  EXPECT_EQ(std::memcmp(b.platform.screen(), block->picture, kScreenBytes), 0);
}

}  // namespace
}  // namespace retrace::testing
