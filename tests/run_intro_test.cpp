// The intro's phases in order, their timing in retraces, and the keyboard
// between them.
#include <gtest/gtest.h>

#include <cstring>

#include "support/capture.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

bool band_equals_picture(const Frame& f, const IntroData& b) {
  return std::memcmp(f.screen.data(), b.picture, kScreenBytes) == 0;
}

TEST(Sequence, StoredStateTimingAndEnding) {
  auto block = make_test_block();
  // Opening 40 frames, wipe 41..115, reveal 116..190, scroller from 191.
  const Capture c = capture(*block, {200});
  ASSERT_FALSE(c.stopped);
  EXPECT_EQ(first_reveal_frame(c, *block), 116u);
  EXPECT_EQ(std::memcmp(c.frame(115).dac.data(), block->opening_palette, 336), 0);
  // The whole picture stands when the first scroller retrace returns.
  EXPECT_TRUE(band_equals_picture(c.frame(191), *block));
  // The key queued at 200 is seen after the frame drawn after retrace 200.
  EXPECT_EQ(c.retraces, 200u);
  EXPECT_EQ(c.text, "Test intro over. Bye!");
  EXPECT_EQ(c.exit_code, 0);
  // The original block is untouched by the run.
  EXPECT_EQ(block->text_index.get(), kNoTextYet);
  EXPECT_EQ(block->turns_left, 8);
}

TEST(Sequence, ImagesOfEightTurns) {
  auto block = make_test_block();
  const Capture c = capture(*block, {200});
  std::vector<int> expected;
  for (int turn = 0; turn < 4; ++turn)
    for (int k : {0, 1, 2, 3, 4, 5, 4, 3, 2, 1}) expected.push_back(k);
  EXPECT_EQ(presented_images(c, *block), expected);
}

TEST(Sequence, KeyWaitingAtStartSkipsTheBallsOnly) {
  auto block = make_test_block();
  const Capture c = capture(*block, {0}, 400);
  // Banners drawn, no ball frame: the wipe starts at the first retrace.
  EXPECT_EQ(first_reveal_frame(c, *block), 76u);
  const Frame& first = c.frame(1);
  EXPECT_EQ(first.at(kTitleX, kTitleY), block->title_banner[0]);
  EXPECT_EQ(first.at(kCreditX, kCreditY), block->credit_banner[0]);
  for (uint32_t i = kScreenWidth * 47; i < kScreenWidth * 170; ++i) ASSERT_EQ(first.screen[i], 0);
  // That key was used up; the scroller needs a second one.
  EXPECT_TRUE(c.stopped);
}

TEST(Sequence, SecondKeyOfTheOpeningEndsAfterOneScrollerFrame) {
  auto block = make_test_block();
  const Capture c = capture(*block, {3, 3});
  const uint32_t reveal = first_reveal_frame(c, *block);
  // Key at retrace 3 is noticed at the test after image 5 (the 6th step).
  EXPECT_EQ(reveal, 6u + 76u);
  EXPECT_EQ(c.retraces, reveal + 75u);
  EXPECT_EQ(c.exit_code, 0);
}

TEST(Sequence, KeysDuringWipeAndRevealWaitForTheFirstScrollerFrame) {
  for (uint32_t key : {41u, 100u, 116u, 190u}) {
    auto block = make_test_block();
    const Capture c = capture(*block, {key});
    EXPECT_EQ(c.retraces, 191u) << "key at " << key;
    EXPECT_EQ(c.exit_code, 0);
  }
}

TEST(Sequence, MessageStopsAtTheFirstDollar) {
  auto block = make_test_block();
  std::memcpy(block->message, "A$B$", 4);
  const Capture c = capture(*block, {0, 0});
  EXPECT_EQ(c.text, "A");
}

TEST(Sequence, FinalFrameIsTheLastGraphicsScreen) {
  auto block = make_test_block();
  const Capture c = capture(*block, {0, 0});
  // One scroller frame was presented after retrace 151: the final screen is
  // the picture outside the band, and the band holds the text's first step.
  ASSERT_EQ(c.retraces, 151u);
  EXPECT_EQ(std::memcmp(c.final_frame.screen.data(), block->picture, kScreenWidth * 185), 0);
  EXPECT_EQ(std::memcmp(c.final_frame.screen.data() + kScreenWidth * 193,
                        block->picture + kScreenWidth * 193, kScreenWidth * 7),
            0);
  EXPECT_EQ(c.final_frame.dac, c.frame(151).dac);
}

TEST(Sequence, SameBlockAndKeysGiveTheSameFrames) {
  auto block = make_test_block();
  const Capture a = capture(*block, {5, 300});
  const Capture b = capture(*block, {5, 300});
  ASSERT_EQ(a.frames.size(), b.frames.size());
  for (const auto& [k, f] : a.frames) ASSERT_EQ(f.screen, b.frame(k).screen) << k;
}

}  // namespace
}  // namespace retrace::testing
