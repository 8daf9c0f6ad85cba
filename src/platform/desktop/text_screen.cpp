/*
 * Keeps a grid of character cells and a cursor, fills it from text that must end in "$", and
 * expands it through a font into one byte per pixel. Wrapping and scrolling keep the cursor inside
 * the grid between characters.
 */
#include "platform/desktop/text_screen.h"

#include <cstring>

#include "platform/cp437.h"

namespace retrace {

void TextScreen::clear() {
  std::memset(cells_, ' ', sizeof cells_);
  row_ = 0;
  column_ = 0;
}

void TextScreen::line_feed() {
  if (row_ + 1 < kRows) {
    ++row_;
    return;
  }
  std::memmove(cells_[0], cells_[1], sizeof cells_ - sizeof cells_[0]);
  std::memset(cells_[kRows - 1], ' ', sizeof cells_[0]);
}

void TextScreen::write(const uint8_t* text) {
  for (const uint8_t* p = text; *p != '$'; ++p) {
    const uint8_t c = *p;
    if (dos_acts_on(c)) {
      switch (c) {
        case 8:  // backspace: back one column, erasing nothing
          if (column_ > 0) --column_;
          break;
        case 9:  // tab: DOS writes spaces to the next multiple of 8
          // Writes at least one space, so column 8 moves on to 16; from column 79 the wrap to 0
          // ends the loop.
          do {
            write(reinterpret_cast<const uint8_t*>(" $"));
          } while (column_ % 8 != 0);
          break;
        case 10:
          line_feed();
          break;
        case 13:
          column_ = 0;
          break;
        default:  // the bell rings; nothing is shown
          break;
      }
      continue;
    }
    cells_[row_][column_] = c;
    // Wraps as soon as column 79 is filled, so column_ stays a valid index; filling the last cell
    // scrolls at once.
    if (++column_ == kColumns) {
      column_ = 0;
      line_feed();
    }
  }
}

void TextScreen::draw(const uint8_t* font, uint8_t* pixels) const {
  for (int row = 0; row < kRows; ++row) {
    for (int line = 0; line < 8; ++line) {
      uint8_t* out = pixels + static_cast<size_t>(8 * row + line) * kWidth;
      for (int column = 0; column < kColumns; ++column) {
        const uint8_t c = cells_[row][column];
        // The test keeps the index within the font's 128 glyphs; bit 7 is the leftmost pixel.
        const uint8_t bits = c < 128 ? font[8 * c + line] : 0;
        for (int x = 0; x < 8; ++x) *out++ = (bits >> (7 - x)) & 1;
      }
    }
  }
}

}  // namespace retrace
