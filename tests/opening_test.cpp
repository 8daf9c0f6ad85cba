// The ball animation: which images are presented, where the keyboard and the
// turn count are tested, and what the opening leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/capture.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

// Sets up a test block, runs it through capture and reads the result back from the captured
// frames. The table test gives each case a turn count, a first image, a direction and key times,
// then compares the images shown with a written-out list. The screen tests place the balls
// themselves and look at single pixels or whole rows, so they depend on frame 2 being the one that
// shows image 0.
struct OpeningCase {
  const char* name;
  uint8_t turns;
  uint16_t frame;
  uint8_t direction;
  std::vector<uint32_t> keys;
  std::vector<int> images;
  friend void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }
};

class Opening : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(Opening, PresentsTheseImages) {
  const OpeningCase& t = GetParam();
  auto block = make_test_block();
  block->turns_left = t.turns;
  block->ball_frame.set(t.frame);
  block->ball_direction = t.direction;
  std::vector<uint32_t> keys = t.keys;
  const Capture c = capture(*block, keys, 400);
  EXPECT_EQ(presented_images(c, *block), t.images);
  // The reveal comes 76 frames after the count of images: with no ball it is frame 76, with six
  // images frame 82. A key that drops images therefore brings the reveal forward by as many
  // frames.
  EXPECT_EQ(first_reveal_frame(c, *block), t.images.size() + 76);
}

// A rising turn shows images 0 to 5 and a falling one 4 down to 1, since 0 already belongs to the
// next rise. Three turns make 6 + 4 + 6 = 16 images. A key during a rise lets it run on to image
// 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Opening,
    ::testing::Values(
        OpeningCase{"one_turn_ends_on_the_smallest", 1, 0, 'U', {}, {0, 1, 2, 3, 4, 5}},
        OpeningCase{"zero_turns_show_no_ball", 0, 0, 'U', {}, {}},
        OpeningCase{"three_turns", 3, 0, 'U', {}, {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5}},
        OpeningCase{"starting_while_falling", 2, 3, 'D', {}, {3, 2, 1, 0, 1, 2, 3, 4, 5}},
        OpeningCase{"any_byte_but_U_falls", 1, 2, 'X', {}, {2, 1}},
        // Rising steps are not tested: a key is seen after image 5.
        OpeningCase{"key_while_rising", 8, 0, 'U', {2}, {0, 1, 2, 3, 4, 5}},
        OpeningCase{"key_with_the_smallest", 8, 0, 'U', {6}, {0, 1, 2, 3, 4, 5}},
        OpeningCase{"key_while_falling", 8, 0, 'U', {7}, {0, 1, 2, 3, 4, 5, 4}},
        OpeningCase{"key_in_the_second_turn",
                    8,
                    0,
                    'U',
                    {13},
                    {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

bool middle_band_empty(const Frame& f) {
  // Rows 47 to 169, the end being exclusive.
  for (uint32_t i = kScreenWidth * 47; i < kScreenWidth * 170; ++i)
    if (f.screen[i] != 0) return false;
  return true;
}

TEST(OpeningScreen, EmptyPositionsStillRunEveryStep) {
  auto block = make_test_block();
  set_positions(*block, {});
  const Capture c = capture(*block, {0 + 200});
  // 116 is 76 + 40, and 40 images are eight turns from image 0: four rises of six and four falls
  // of four. The key at 200 comes too late to shorten them.
  EXPECT_EQ(first_reveal_frame(c, *block), 116u);
  for (uint32_t k = 1; k <= 41; ++k) EXPECT_TRUE(middle_band_empty(c.frame(k))) << k;
}

TEST(OpeningScreen, BannersAreOpaqueAndBallsTransparent) {
  auto block = make_test_block();
  block->title_banner[0] = 0;  // colour 0 in a banner is drawn, not skipped
  block->turns_left = 1;
  // Two overlapping balls: the later one covers the earlier where it has pixels.
  set_positions(*block, {{100, 60}, {110, 60}});
  const Capture c = capture(*block, {}, 100);
  const Frame& f = c.frame(2);  // image 0 presented
  EXPECT_EQ(f.at(kTitleX, kTitleY), 0);
  EXPECT_EQ(f.at(kTitleX + 1, kTitleY), block->title_banner[1]);
  // The banner's last byte must land at offset (115, 12), which checks the copy's width and height
  // as well as its start.
  EXPECT_EQ(f.at(kCreditX + 115, kCreditY + 12),
            block->credit_banner[sizeof block->credit_banner - 1]);
  const uint8_t* ball = block->ball_frames;
  for (uint32_t y = 0; y < kBallHeight; ++y) {
    // The span covers both balls, the second 10 columns to the right. Its read at x - 10 has no
    // width check, so 39 must not exceed kBallWidth + 10.
    for (uint32_t x = 0; x < 39; ++x) {
      uint8_t want = 0;
      if (x < kBallWidth && ball[y * kBallWidth + x] != 0) want = ball[y * kBallWidth + x];
      // This test must follow the first ball's, as the later ball wins: at x = 12 its column 2
      // replaces column 12 of the first, unless it is 0.
      if (x >= 10 && ball[y * kBallWidth + x - 10] != 0) want = ball[y * kBallWidth + x - 10];
      ASSERT_EQ(f.at(100 + x, 60 + y), want) << x << "," << y;
    }
  }
}

TEST(OpeningScreen, BallsFarRightAndLowestStayInTheirRows) {
  auto block = make_test_block();
  block->turns_left = 1;
  set_positions(*block, {{291, 142}, {0, 47}});
  const Capture c = capture(*block, {}, 100);
  const Frame& f = c.frame(2);
  // A pixel inside the ball is read, not its corner, because a ball's colour 0 is not drawn.
  EXPECT_NE(f.at(291 + 14, 142 + 14), 0);
  EXPECT_NE(f.at(14, 47 + 14), 0);
  // The band's neighbours keep the banners' rows untouched.
  for (uint32_t x = 0; x < kScreenWidth; ++x) EXPECT_EQ(f.at(x, 46), 0);
}

}  // namespace
}  // namespace retrace::testing
