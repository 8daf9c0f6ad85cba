#pragma once
// The 80 x 25 text screen drawn in a window, for a player that has no
// terminal to show its parting message on: the message written as DOS
// writes it, in our 8x8 font, light grey on black.
#include <cstdint>

#include "platform/vga.h"

namespace retrace {

class TextScreen {
 public:
  static constexpr int kColumns = 80, kRows = 25;
  // The screen in pixels: 8 x 8 a character, 640 x 200, shown at 4:3.
  static constexpr int kWidth = 8 * kColumns, kHeight = 8 * kRows;
  // What draw() writes: 0 for the background, 1 for the letters; and
  // those two colours as ARGB8888, black and the adapter's light grey.
  static constexpr uint32_t kBlack = 0xFF000000u;
  static constexpr uint32_t kLightGrey =
      0xFF000000u | 0x010101u * dac_to_8bit(42);  // DAC 42, 42, 42: 0xAA

  TextScreen() { clear(); }

  // Blank, cursor at the top left.
  void clear();

  // Writes the bytes before the first "$" at the cursor as DOS's string
  // output does: bell, backspace, tab, line feed and carriage return act,
  // every other byte is a character; lines wrap at 80 columns and the
  // screen scrolls up past the last row.
  void write(const uint8_t* text);

  // The screen as kWidth x kHeight pixels, row after row. `font` is 128
  // glyphs of 8 bytes (font_8x8's layout); bytes 128..255 show blank, as
  // our font has only the lower half.
  void draw(const uint8_t* font, uint8_t* pixels) const;

  uint8_t at(int column, int row) const { return cells_[row][column]; }
  int cursor_column() const { return column_; }
  int cursor_row() const { return row_; }

 private:
  void line_feed();

  uint8_t cells_[kRows][kColumns] = {};
  int row_ = 0, column_ = 0;
};

}  // namespace retrace
