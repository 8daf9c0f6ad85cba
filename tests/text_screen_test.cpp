// The text screen a window without a terminal shows the message on: what
// DOS's string output does with each byte, and the pixels of our font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/text_screen.h"
#include "platform/font8x8.h"

namespace retrace {
namespace {

std::string row(const TextScreen& s, int r) {
  std::string out;
  for (int c = 0; c < TextScreen::kColumns; ++c) out += static_cast<char>(s.at(c, r));
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

void write(TextScreen& s, const std::string& text) {
  s.write(reinterpret_cast<const uint8_t*>((text + "$").c_str()));
}

TEST(TextScreen, TheControlsDosActsOnActTheRestAreCharacters) {
  struct Case {
    std::string text;
    std::vector<std::string> rows;
    int column, line;  // the cursor afterwards
  };
  const Case cases[] = {
      {"ab\bc", {"ac"}, 2, 0},                   // backspace erases nothing
      {"\bx", {"x"}, 1, 0},                      // and stops at the left edge
      {"a\tb", {"a       b"}, 9, 0},             // tab: spaces to the next eighth column
      {"one\rtwo", {"two"}, 3, 0},               // carriage return: back to the start
      {"ab\ncd", {"ab", "  cd"}, 4, 1},          // line feed: down, same column
      {"ab\r\ncd", {"ab", "cd"}, 2, 1},          //
      {"a\x07z", {"az"}, 2, 0},                  // the bell shows nothing
      {"\x01\x1B\xE1", {"\x01\x1B\xE1"}, 3, 0},  // other controls and high bytes are characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextScreen s;
    write(s, c.text);
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row(s, static_cast<int>(r)), c.rows[r]);
    EXPECT_EQ(row(s, static_cast<int>(c.rows.size())), "");
    EXPECT_EQ(s.cursor_column(), c.column);
    EXPECT_EQ(s.cursor_row(), c.line);
  }
}

TEST(TextScreen, LinesWrapAtEightyColumnsAndTheScreenScrollsUp) {
  TextScreen s;
  std::string text;
  for (int r = 0; r < TextScreen::kRows + 1; ++r)
    text += std::string(80, static_cast<char>('A' + r));
  write(s, text + "end");
  // 26 full rows and a bit: the first two have scrolled off.
  EXPECT_EQ(row(s, 0), std::string(80, 'C'));
  EXPECT_EQ(row(s, 23), std::string(80, 'Z'));
  EXPECT_EQ(row(s, 24), "end");
  EXPECT_EQ(s.cursor_column(), 3);
  EXPECT_EQ(s.cursor_row(), 24);
  s.clear();
  EXPECT_EQ(row(s, 24), "");
  EXPECT_EQ(s.cursor_row(), 0);
}

TEST(TextScreen, EachCellIsItsGlyphInOurFontHighBytesBlank) {
  TextScreen s;
  write(s, "A\xC4");
  std::vector<uint8_t> pixels(TextScreen::kWidth * TextScreen::kHeight, 7);
  s.draw(font_8x8_table, pixels.data());
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t bits = x < 8 ? font_8x8_table[8 * 'A' + y] : 0;
      EXPECT_EQ(pixels[y * TextScreen::kWidth + x], (bits >> (7 - x % 8)) & 1) << x << "," << y;
    }
  }
  for (size_t i = 0; i < pixels.size(); ++i) EXPECT_LE(pixels[i], 1) << i;
  EXPECT_EQ(TextScreen::kLightGrey, 0xFFAAAAAAu);  // the adapter's colour 7
}

}  // namespace
}  // namespace retrace
