#pragma once
#include <stdint.h>
namespace retrace {
// Stands in for the display adapter's ROM 8x8 font: 128 glyphs of 8 bytes,
// glyph c at byte 8*c, byte r is row r from the top, bit 7 the leftmost pixel.
extern const uint8_t font_8x8_table[128 * 8];
}  // namespace retrace
