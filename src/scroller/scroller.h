#pragma once
// The line of text that scrolls right to left over an 8-row band of the
// picture. Letters enter at the strip's right margin and the strip is moved
// left in place each frame; it is never redrawn.
#include <stdint.h>

#include "core/intro_data.h"

namespace retrace {

struct PlayerState;

struct ScrollStrip {
  uint8_t rows[kStripRows][kStripWidth];  // 0 = no text
};

struct Glyph {
  uint8_t rows[8][8];
};

// A new letter is taken once this many pixels have scrolled since the last.
inline constexpr uint16_t kLetterThreshold = 7;

// Takes the font reference; once, before the first step.
void scroll_start(PlayerState& s);

// Feeds the next letter into the margin when it is due, then moves the strip
// left by scroll_speed.
void scroll_step(PlayerState& s);

// Restores the band from the picture, lays the strip over it and presents the
// band after one retrace.
void scroll_draw(PlayerState& s);

}  // namespace retrace
