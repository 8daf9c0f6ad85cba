/*
 * Builds an IntroData for tests from fixed arithmetic, so every call of make_test_block gives the
 * same content. The block is zeroed first, then the setters and loops fill it. The setters can
 * also change one part later; those for text, message and positions refill their whole field, so
 * nothing of a longer earlier value remains.
 */
#include "support/test_block.h"

#include <algorithm>
#include <cstring>

#include "core/block_limits.h"

namespace retrace::testing {

// There is no length check: the text must be shorter than scroll_text for a kTextEnd to remain
// after it.
void set_text(IntroData& b, const std::string& text) {
  std::memset(b.scroll_text, kTextEnd, sizeof b.scroll_text);
  std::memcpy(b.scroll_text, text.data(), text.size());
}

void set_message(IntroData& b, const std::string& text) {
  std::memset(b.message, kMessageTailFill, sizeof b.message);
  std::memcpy(b.message, text.data(), text.size());
  // The end mark needs a byte of its own, so the text may fill at most sizeof b.message - 1 bytes.
  b.message[text.size()] = kMessageEnd;
}

std::string message_of(const IntroData& b) {
  const auto* m = reinterpret_cast<const char*>(b.message);
  // Without an end mark, find stops at the end of the field and the whole field is returned.
  return std::string(m, static_cast<size_t>(std::find(m, m + sizeof b.message, kMessageEnd) - m));
}

void set_positions(IntroData& b, const std::vector<std::pair<uint32_t, uint32_t>>& xy) {
  for (auto& p : b.positions) p.set(kPositionsEnd);
  for (size_t i = 0; i < xy.size(); ++i) {
    // A position is a linear screen offset: on a screen 320 wide, (10, 2) becomes 650.
    b.positions[i].set(static_cast<uint16_t>(xy[i].second * kScreenWidth + xy[i].first));
  }
}

void set_speed(IntroData& b, uint16_t speed) {
  b.scroll_speed.set(speed);
  b.shift_words = shift_words_for(speed);
}

std::unique_ptr<IntroData> make_test_block() {
  auto block = std::make_unique<IntroData>();
  IntroData& b = *block;
  std::memset(&b, 0, sizeof b);
  set_message(b, "Test intro over. Bye!");
  b.text_index.set(kDefaultTextIndex);
  b.step_counter.set(kDefaultStepCounter);
  constexpr uint32_t kLevels = kMaxPaletteComponent + 1;
  for (uint32_t i = 0; i < 3 * kOpeningColours; ++i)
    b.opening_palette[i] = static_cast<uint8_t>((i * 7 + 3) % kLevels);
  for (uint32_t i = 0; i < 3 * kPictureColours; ++i)
    b.picture_palette[i] = static_cast<uint8_t>((i * 5 + 1) % kLevels);
  b.ball_frame.set(kDefaultBallFrame);
  b.ball_direction = kDefaultDirection;
  b.turns_left = 8;
  // Values 66 to 95 here and 96 to 110 in the credit banner do not overlap, so a pixel tells which
  // banner it came from.
  for (uint32_t i = 0; i < sizeof b.title_banner; ++i)
    b.title_banner[i] = static_cast<uint8_t>(66 + i % 30);
  for (uint32_t i = 0; i < sizeof b.credit_banner; ++i)
    b.credit_banner[i] = static_cast<uint8_t>(96 + i % 15);
  for (uint32_t k = 0; k < kBallImages; ++k) {
    const int radius = 14 - 2 * static_cast<int>(k);
    for (uint32_t y = 0; y < kBallHeight; ++y) {
      for (uint32_t x = 0; x < kBallWidth; ++x) {
        const int dx = static_cast<int>(x) - 14, dy = static_cast<int>(y) - 14;
        const bool inside = dx * dx + dy * dy <= radius * radius;
        // Diagonal stripes of three colours make a shifted ball visible. Image 1 uses colours 11
        // to 13, within a radius of 12.
        b.ball_frames[kBallBytes * k + kBallWidth * y + x] =
            inside ? static_cast<uint8_t>(ball_colour(k) + (x + y) % 3) : 0;
      }
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> xy;
  // Ten balls to a row, rows 40 lines apart: ball 13 stands at x = 3 * kBallWidth, y = kMinBallY +
  // 40.
  for (uint32_t i = 0; i < kMaxBalls; ++i)
    xy.push_back({(i % 10) * kBallWidth, kMinBallY + (i / 10) * 40});
  set_positions(b, xy);
  set_speed(b, 2);
  b.text_colour = 12;
  b.scroll_row = 185;
  set_text(b, "Hello, World! 0123456789");
  for (uint32_t i = 0; i < kScreenBytes; ++i) {
    const uint32_t x = i % kScreenWidth, y = i / kScreenWidth;
    // Tiles 4 wide and 3 high take colours 1 to 142, never 0: pixel (8, 6) gets 1 + (2 + 2) = 5.
    b.picture[i] = static_cast<uint8_t>(1 + (x / 4 + y / 3) % 142);
  }
  return block;
}

std::vector<uint8_t> block_bytes(const IntroData& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(&block);
  return std::vector<uint8_t>(p, p + sizeof block);
}

}  // namespace retrace::testing
