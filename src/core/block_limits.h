#pragma once
// The limits and defaults of a block's fields, in one table. check_block
// refuses a block past any limit (the player trusts its block: past one it
// reads or writes outside its buffers), a manifest may not ask for a value
// past one, and a build writes the defaults where a manifest says nothing.
// Their messages print the values from here.
#include <stdint.h>

#include "core/intro_data.h"

namespace retrace {

// message: its text and the "$" that ends it, inside the field.
inline constexpr uint8_t kMessageEnd = '$';
inline constexpr uint32_t kMessageBytes = sizeof(IntroData::message);  // 62
inline constexpr uint32_t kMaxMessageLength = kMessageBytes - 1;       // 61

// positions: at most kMaxBalls offsets, then the end mark. Each ball lies
// wholly inside the middle band and the screen's width.
inline constexpr uint32_t kMiddleBottom = kMiddleTop + kMiddleRows - 1;  // 169
inline constexpr uint32_t kMinBallY = kMiddleTop;                        // 47
inline constexpr uint32_t kMaxBallY = kMiddleBottom + 1 - kBallHeight;   // 142
inline constexpr uint32_t kMaxBallX = kScreenWidth - kBallWidth;         // 291

// ball_frame against ball_direction: rising, the frame counts up and turns
// at the last image; falling, it counts down and turns at the first. A frame
// outside its direction's range would step past the images.
struct FrameRange {
  uint16_t low, high;
};
inline constexpr FrameRange kRisingFrames = {0, kBallImages - 2};   // 0..4
inline constexpr FrameRange kFallingFrames = {1, kBallImages - 1};  // 1..5
inline constexpr uint16_t kMaxBallFrame = kBallImages - 1;          // 5
inline constexpr uint16_t kDefaultBallFrame = 0;
inline constexpr uint8_t kDefaultDirection = kRising;

// scroll_speed and shift_words: each step moves the strip left by
// scroll_speed pixels and shift_words words, which together span the strip.
inline constexpr uint32_t kMaxScrollSpeed = kStripWidth;  // 328, and even
constexpr uint8_t shift_words_for(uint32_t speed) {
  return static_cast<uint8_t>((kStripWidth - speed) / 2);
}
// scroll_row: the 8-row band stays on the screen.
inline constexpr uint32_t kMaxScrollRow = kScreenHeight - kStripRows;  // 192

// scroll_text: up to kMaxTextLength bytes, each one of the font's 128
// glyphs, then the end mark. text_index is kNoTextYet or below the text's
// length, as the next letter is read at text_index + 1.
inline constexpr uint32_t kTextBytes = sizeof(IntroData::scroll_text);  // 4096
inline constexpr uint32_t kMaxTextLength = kTextBytes - 1;              // 4095
inline constexpr uint8_t kMaxTextByte = 127;

// opening_palette and picture_palette: 6-bit DAC components.
inline constexpr uint8_t kMaxPaletteComponent = 63;

// turns_left and text_colour may be any byte, step_counter any word.

// The working fields as a new block holds them. The counter starts past the
// scroller's letter threshold, so the first step takes the first letter.
inline constexpr uint16_t kDefaultTextIndex = kNoTextYet;
inline constexpr uint16_t kDefaultStepCounter = 8;

// What a build fills the bytes with that a manifest does not set; unpack
// writes [raw] entries only where a block holds something else.
inline constexpr uint8_t kReservedFill = 0;
inline constexpr uint8_t kMessageTailFill = 0;
inline constexpr uint8_t kStripFill = 0;  // no text
inline constexpr uint8_t kGlyphFontAreaFill = 0;
inline constexpr uint8_t kPositionsTailFill = 0xFF;  // end marks
inline constexpr uint8_t kTextTailFill = kTextEnd;

}  // namespace retrace
