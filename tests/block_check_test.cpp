// The block check: every limit of a block, each reported on its own line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "formats/block_check.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

// Starts from a block that passes the check, spoils it in memory and looks at the lines
// check_block returns for its bytes. Each table entry runs through the parameterised test, which
// accepts exactly one line, so a new entry must break a single limit and leave the others intact.
// The plain tests cover the rest: values on the edge of a limit, wrong sizes, and several broken
// limits at once.
struct BrokenCase {
  const char* name;
  std::function<void(IntroData&)> spoil;
  const char* expected;  // a part of the one line reported
  // GoogleTest finds this by argument-dependent lookup, so a failing case prints its name rather
  // than the raw bytes of the struct.
  friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
};

class CheckBlock : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(CheckBlock, ReportsTheBrokenLimit) {
  auto block = make_test_block();
  GetParam().spoil(*block);
  const auto bytes = block_bytes(*block);
  const auto problems = check_block(bytes.data(), bytes.size());
  // An ASSERT, since the next line reads problems[0], which an empty list does not have.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(GetParam().expected), std::string::npos) << problems[0];
}

// An offset is y * 320 + x: 46 * 320 + 10 = 14730 is x 10, y 46, one row above the band. The
// hexadecimal number is the field's place in the block: positions[3] at 0x0ACD puts positions[30]
// 54 bytes on, at 0x0B03. The names become test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Limits, CheckBlock,
    ::testing::Values(
        BrokenCase{"no_dollar", [](IntroData& b) { std::memset(b.message, 'a', 62); },
                   "message (0x0002)"},
        BrokenCase{"ball_above_band", [](IntroData& b) { b.positions[3].set(46 * 320 + 10); },
                   "positions[3] (0x0ACD): offset 14730 (x 10, y 46)"},
        BrokenCase{"ball_below_band", [](IntroData& b) { b.positions[0].set(143 * 320); },
                   "y must be 47..142"},
        BrokenCase{"ball_past_width", [](IntroData& b) { b.positions[0].set(50 * 320 + 292); },
                   "x must be at most 291"},
        BrokenCase{"thirty_one_balls", [](IntroData& b) { b.positions[30].set(60 * 320); },
                   "positions[30] (0x0B03)"},
        BrokenCase{"rising_at_five", [](IntroData& b) { b.ball_frame.set(5); },
                   "ball_frame (0x0B05): 5"},
        BrokenCase{"falling_at_zero", [](IntroData& b) { b.ball_direction = 'D'; }, "must be 1..5"},
        BrokenCase{"other_byte_at_six",
                   [](IntroData& b) {
                     // A direction other than 'U' follows the rule for falling, so 6 is one past
                     // the end of 1..5.
                     b.ball_direction = 'x';
                     b.ball_frame.set(6);
                   },
                   "must be 1..5"},
        BrokenCase{"speed_and_words", [](IntroData& b) { b.shift_words = 162; },
                   "2 * shift_words + scroll_speed must be 328"},
        BrokenCase{"row_193", [](IntroData& b) { b.scroll_row = 193; },
                   "scroll_row (0x2F83): 193, must be at most 192"},
        BrokenCase{"no_end_mark", [](IntroData& b) { std::memset(b.scroll_text, 'a', 4096); },
                   "scroll_text (0x2F84)"},
        BrokenCase{"high_text_byte", [](IntroData& b) { b.scroll_text[2] = 0x80; },
                   "scroll_text[2] (0x2F86): 0x80"},
        BrokenCase{"index_past_text", [](IntroData& b) { b.text_index.set(24); },
                   "text_index (0x0A80): 24"},
        BrokenCase{"opening_colour", [](IntroData& b) { b.opening_palette[4] = 64; },
                   "opening_palette[1].green (0x0B0B): 64"},
        BrokenCase{"picture_colour", [](IntroData& b) { b.picture_palette[767] = 255; },
                   "picture_palette[255].blue (0x4283): 255"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CheckBlockValid, AcceptsTheEdgesOfEveryLimit) {
  auto block = make_test_block();
  std::memset(block->message, '$', 1);
  block->positions[0].set(142 * 320 + 291);
  block->ball_direction = 'x';  // counts as falling
  block->ball_frame.set(5);
  // A speed of 328 leaves 0 for shift_words: 2 * 0 + 328 = 328.
  set_speed(*block, 328);
  block->scroll_row = 192;
  std::memset(block->scroll_text, 'a', 4095);
  block->scroll_text[4095] = kTextEnd;
  block->text_index.set(4094);
  const auto bytes = block_bytes(*block);
  EXPECT_TRUE(check_block(bytes.data(), bytes.size()).empty());
}

TEST(CheckBlockValid, SizeMustBeExact) {
  auto block = make_test_block();
  auto bytes = block_bytes(*block);
  // The buffer keeps its full length and just the size passed is wrong. The one line expected
  // means that a wrong size is reported alone.
  for (size_t size : {size_t(0), size_t(81027)}) {
    const auto problems = check_block(bytes.data(), size);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "size: " + std::to_string(size) + " bytes, must be exactly 81028");
  }
  bytes.push_back(0);
  EXPECT_EQ(check_block(bytes.data(), bytes.size()).size(), 1u);
}

TEST(CheckBlockValid, ReportsEveryBrokenLimitOnItsOwnLine) {
  auto block = make_test_block();
  block->scroll_row = 200;
  // Offset 0 is x 0, y 0: the column is allowed and the row is not, so it adds one line.
  block->positions[0].set(0);
  block->opening_palette[0] = 99;
  const auto bytes = block_bytes(*block);
  EXPECT_EQ(check_block(bytes.data(), bytes.size()).size(), 3u);
}

}  // namespace
}  // namespace retrace::testing
