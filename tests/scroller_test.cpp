// The scroller against a plain model of the text line: at step s, screen
// column x shows letter (x - 320 + speed*s) / 8 of the endless text
// "text, space, text, space, ...", for the speeds that keep letters 8 apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/font8x8.h"
#include "support/capture.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

// Retraces 1 to 75 are the wipe and 76 to 150 the reveal, so the scroller starts at 151. Each
// capture here queues its key at 0 to get this timing.
constexpr uint32_t kFirstScrollerFrame = 151;  // with a key at 0: no balls

// The band as the model says it should look after scroller step `step`.
std::vector<uint8_t> model_band(const IntroData& b, const std::string& text, uint32_t step) {
  // Speed must be 2, 4 or 8: zero would divide by zero below, and above 8 the quotient 8 / speed
  // becomes zero and divides the next time.
  const uint32_t speed = b.scroll_speed.get();
  const uint32_t row = b.scroll_row;
  // A new letter enters every 8 / speed steps, the first at step 1. At speed 2, steps 1 to 4 give
  // one letter and step 5 gives two.
  const uint32_t letters_in = (step - 1) / (8 / speed) + 1;
  std::vector<uint8_t> band(b.picture + row * 320, b.picture + (row + 8) * 320);
  for (uint32_t x = 0; x < 320; ++x) {
    const int64_t along = int64_t(x) - 320 + int64_t(speed) * step;
    // Left of the first letter the picture still shows. At speed 2, step 1, along is x - 318, so
    // only columns 318 and 319 hold text.
    if (along < 0) continue;
    const uint32_t letter = uint32_t(along / 8), column = uint32_t(along % 8);
    if (letter >= letters_in) continue;
    // The extra place is the space between passes. An empty text has a cycle of 1, so every letter
    // is that space and text is never indexed.
    const size_t cycle = text.size() + 1;
    const uint8_t c = letter % cycle == text.size() ? ' ' : uint8_t(text[letter % cycle]);
    for (uint32_t r = 0; r < 8; ++r) {
      // Each glyph is 8 bytes, one per row, with the leftmost pixel in the high bit. Colour 0
      // leaves the picture as it is.
      const uint8_t bits = c < 128 ? font_8x8_table[8 * c + r] : 0;
      if ((bits & (0x80 >> column)) && b.text_colour != 0) band[r * 320 + x] = b.text_colour;
    }
  }
  return band;
}

std::vector<uint8_t> band_of(const Frame& f, uint32_t row) {
  return std::vector<uint8_t>(f.screen.begin() + row * 320, f.screen.begin() + (row + 8) * 320);
}

struct ScrollCase {
  const char* name;
  uint16_t speed;
  uint8_t row;
  uint8_t colour;
  std::string text;
  // Failure messages print the name through this; it is also the test's suffix, so it must be
  // unique and hold only letters, digits and underscores.
  friend void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }
};

class Scroller : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(Scroller, MatchesTheModelOverSeveralCycles) {
  const ScrollCase& t = GetParam();
  auto block = make_test_block();
  set_speed(*block, t.speed);
  block->scroll_row = t.row;
  block->text_colour = t.colour;
  set_text(*block, t.text);
  // At speed 2 the 18-character text plus its space repeats every 19 * 4 = 76 steps, so 700 steps
  // cover nine passes.
  const uint32_t steps = 700;
  const Capture c = capture(*block, {0}, kFirstScrollerFrame + steps);
  for (uint32_t step = 1; step < steps; ++step) {
    // Step s is presented after retrace 150 + s, so it shows at 151 + s.
    const Frame& f = c.frame(kFirstScrollerFrame + step);
    ASSERT_EQ(band_of(f, t.row), model_band(*block, t.text, step)) << "step " << step;
  }
  // Nothing outside the band ever changes.
  const Frame& last = c.frame(kFirstScrollerFrame + steps);
  for (uint32_t i = 0; i < kScreenBytes; ++i) {
    if (i / 320 >= t.row && i / 320 < t.row + 8u) continue;
    ASSERT_EQ(last.screen[i], block->picture[i]) << i;
  }
}

// Rows 0 and 192 are the limits for an 8-row band on 200 rows.
INSTANTIATE_TEST_SUITE_P(Cases, Scroller,
                         ::testing::Values(ScrollCase{"speed_2", 2, 185, 12, "Hello, World! ~{|}"},
                                           ScrollCase{"speed_4", 4, 100, 200,
                                                      "The quick brown fox."},
                                           ScrollCase{"speed_8", 8, 0, 1, "AB"},
                                           ScrollCase{"top_row_colour_zero", 2, 0, 0, "Invisible"},
                                           ScrollCase{"bottom_row", 2, 192, 255, "Low"},
                                           ScrollCase{"empty_text", 2, 185, 12, ""}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ScrollerEdges, FirstStepShowsTheFirstLetterAtTheRightEdge) {
  auto block = make_test_block();
  set_text(*block, "\x7f");  // glyph 127: use whatever our font draws there
  const Capture c = capture(*block, {0}, kFirstScrollerFrame + 1);
  const Frame& f = c.frame(kFirstScrollerFrame + 1);
  for (uint32_t r = 0; r < 8; ++r) {
    for (uint32_t x = 0; x < 320; ++x) {
      const uint8_t bits = font_8x8_table[8 * 127 + r];
      // The test on x comes first because x - 318 would wrap below 318 and make the shift
      // undefined.
      const bool set = x >= 318 && (bits & (0x80 >> (x - 318)));
      ASSERT_EQ(f.at(x, 185 + r), set ? 12 : block->picture[(185 + r) * 320 + x]) << x;
    }
  }
}

// Compares with the picture directly, since model_band divides by the speed.
TEST(ScrollerEdges, SpeedZeroNeverBringsTheLetterIntoView) {
  auto block = make_test_block();
  set_speed(*block, 0);
  const Capture c = capture(*block, {0}, kFirstScrollerFrame + 50);
  for (uint32_t k = kFirstScrollerFrame; k <= kFirstScrollerFrame + 50; ++k)
    ASSERT_EQ(std::memcmp(c.frame(k).screen.data(), block->picture, kScreenBytes), 0);
}

TEST(ScrollerEdges, LongestTextWrapsAtItsLastByte) {
  auto block = make_test_block();
  std::string text(4095, 'x');
  text[0] = 'A';
  text[4094] = 'Z';
  set_text(*block, text);
  ASSERT_EQ(block->scroll_text[4095], kTextEnd);
  // 4,096 letters (text and the space) take 4 steps each; check around the wrap.
  const uint32_t steps = 4096 * 4 + 60;
  // Keeps only the frames around the wrap, starting with the first one the loop reads, instead of
  // over 16,000 full screens.
  const Capture c = capture(*block, {0}, kFirstScrollerFrame + steps,
                            [](uint32_t k) { return k >= kFirstScrollerFrame + 4095 * 4; });
  // Step 16,380 has just the last letter, Z, in; the space enters at 16,381 and A again at 16,385.
  // A stride of 3 still meets all four phases of a letter's entry.
  for (uint32_t step = 4095 * 4; step < steps; step += 3) {
    ASSERT_EQ(band_of(c.frame(kFirstScrollerFrame + step), 185), model_band(*block, text, step))
        << "step " << step;
  }
}

TEST(ScrollerEdges, CodesAboveTheFontTableShowBlank) {
  auto block = make_test_block();
  set_text(*block, "\x80\xff\xe6");
  // By 40 steps, at 2 pixels each, all three letters would be fully in view.
  const Capture c = capture(*block, {0}, kFirstScrollerFrame + 40);
  for (uint32_t k = kFirstScrollerFrame; k <= kFirstScrollerFrame + 40; ++k)
    ASSERT_EQ(std::memcmp(c.frame(k).screen.data(), block->picture, kScreenBytes), 0);
}

}  // namespace
}  // namespace retrace::testing
