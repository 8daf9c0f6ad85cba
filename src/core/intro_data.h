#pragma once
// The intro data block: everything that differs between intros, at a fixed
// byte layout. Fields are byte arrays and byte pairs only, so the struct has
// no padding and reads the same on any host, whatever its byte order.
#include <stddef.h>
#include <stdint.h>

#include "platform/vga.h"

namespace retrace {

inline constexpr uint8_t kTextEnd = 0xE7;          // ends scroll_text
inline constexpr uint16_t kPositionsEnd = 0xFFFF;  // ends positions
inline constexpr uint16_t kNoTextYet = 0xFFFF;     // text_index before the first letter
inline constexpr uint8_t kRising = 'U';
inline constexpr uint8_t kFalling = 'D';

inline constexpr uint32_t kBallWidth = 29;
inline constexpr uint32_t kBallHeight = 28;
inline constexpr uint32_t kBallBytes = kBallWidth * kBallHeight;
inline constexpr uint32_t kBallImages = 6;
inline constexpr uint32_t kMaxBalls = 30;

inline constexpr uint32_t kTitleWidth = 187, kTitleHeight = 14, kTitleX = 55, kTitleY = 10;
inline constexpr uint32_t kCreditWidth = 116, kCreditHeight = 13, kCreditX = 90, kCreditY = 170;
// Between the banners: the rows the balls move in.
inline constexpr uint32_t kMiddleTop = 47;
inline constexpr uint32_t kMiddleRows = 123;  // rows 47..169

// The scroll strip: the shown columns, then a margin where each letter enters.
inline constexpr uint32_t kStripRows = 8;
inline constexpr uint32_t kStripMargin = kScreenWidth;     // where the margin starts
inline constexpr uint32_t kStripWidth = kStripMargin + 8;  // 328

inline constexpr uint32_t kOpeningColours = 112;
inline constexpr uint32_t kPictureColours = 256;

// Unsigned 16-bit little-endian number.
struct Le16 {
  uint8_t lo;
  uint8_t hi;
  constexpr uint16_t get() const { return static_cast<uint16_t>(lo | (hi << 8)); }
  constexpr void set(uint16_t v) {
    lo = static_cast<uint8_t>(v);
    hi = static_cast<uint8_t>(v >> 8);
  }
};

struct IntroData {
  uint8_t reserved[2];
  uint8_t message[62];                           // printed up to its "$"
  uint8_t strip_area[kStripRows * kStripWidth];  // starting content of the scroll strip
  Le16 text_index;                               // last text byte taken (working)
  Le16 step_counter;                             // pixels since the last letter (working)
  uint8_t glyph_font_area[67];                   // not read
  Le16 positions[kMaxBalls + 1];                 // ball offsets, ended by 0xFFFF
  Le16 ball_frame;                               // ball image drawn next (working)
  uint8_t opening_palette[kOpeningColours * 3];
  uint8_t ball_direction;  // 'U' rising, anything else falling (working)
  uint8_t turns_left;      // direction changes left (working)
  uint8_t title_banner[kTitleWidth * kTitleHeight];
  uint8_t credit_banner[kCreditWidth * kCreditHeight];
  uint8_t ball_frames[kBallImages * kBallBytes];
  uint8_t shift_words;  // words moved per strip row per step
  Le16 scroll_speed;    // pixels per step
  uint8_t text_colour;
  uint8_t scroll_row;         // top row of the 8-row text band
  uint8_t scroll_text[4096];  // ended by 0xE7
  uint8_t picture_palette[kPictureColours * 3];
  uint8_t picture[kScreenBytes];
};

inline constexpr size_t kIntroDataSize = 81028;
static_assert(sizeof(IntroData) == kIntroDataSize);
static_assert(alignof(IntroData) == 1);
static_assert(offsetof(IntroData, message) == 0x0002);
static_assert(offsetof(IntroData, strip_area) == 0x0040);
static_assert(offsetof(IntroData, text_index) == 0x0A80);
static_assert(offsetof(IntroData, step_counter) == 0x0A82);
static_assert(offsetof(IntroData, glyph_font_area) == 0x0A84);
static_assert(offsetof(IntroData, positions) == 0x0AC7);
static_assert(offsetof(IntroData, ball_frame) == 0x0B05);
static_assert(offsetof(IntroData, opening_palette) == 0x0B07);
static_assert(offsetof(IntroData, ball_direction) == 0x0C57);
static_assert(offsetof(IntroData, turns_left) == 0x0C58);
static_assert(offsetof(IntroData, title_banner) == 0x0C59);
static_assert(offsetof(IntroData, credit_banner) == 0x1693);
static_assert(offsetof(IntroData, ball_frames) == 0x1C77);
static_assert(offsetof(IntroData, shift_words) == 0x2F7F);
static_assert(offsetof(IntroData, scroll_speed) == 0x2F80);
static_assert(offsetof(IntroData, text_colour) == 0x2F82);
static_assert(offsetof(IntroData, scroll_row) == 0x2F83);
static_assert(offsetof(IntroData, scroll_text) == 0x2F84);
static_assert(offsetof(IntroData, picture_palette) == 0x3F84);
static_assert(offsetof(IntroData, picture) == 0x4284);

}  // namespace retrace
