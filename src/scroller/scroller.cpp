#include "scroller/scroller.h"

#include "compose/work_screen.h"
#include "core/bytes.h"
#include "core/player_state.h"

namespace retrace {

namespace {

void rasterise_glyph(PlayerState& s, uint8_t c) {
  const uint8_t colour = s.data.text_colour;
  for (uint32_t r = 0; r < 8; ++r) {
    // Codes past the 128-glyph table show blank rather than read beyond it.
    const uint8_t bits = c < 128 ? s.font[8 * c + r] : 0;
    for (uint32_t x = 0; x < 8; ++x) {
      s.glyph.rows[r][x] = (bits & (0x80u >> x)) ? colour : 0;
    }
  }
}

void take_next_letter(PlayerState& s) {
  uint16_t index = static_cast<uint16_t>(s.data.text_index.get() + 1);  // 0xFFFF wraps to 0
  uint8_t c = s.data.scroll_text[index];
  if (c == kTextEnd) {
    // One space between the end and the start again.
    c = ' ';
    index = kNoTextYet;
  }
  s.data.text_index.set(index);
  rasterise_glyph(s, c);
  s.data.step_counter.set(0);
  for (uint32_t r = 0; r < kStripRows; ++r) {
    copy_bytes(s.strip.rows[r] + kStripMargin, s.glyph.rows[r], 8);
  }
}

}  // namespace

void scroll_start(PlayerState& s) { s.font = s.platform->font_8x8(); }

void scroll_step(PlayerState& s) {
  if (s.data.step_counter.get() >= kLetterThreshold) take_next_letter(s);

  const uint16_t speed = s.data.scroll_speed.get();
  const uint32_t bytes = 2u * s.data.shift_words;
  for (uint32_t r = 0; r < kStripRows; ++r) {
    // The last `speed` columns keep what they held; the next letter covers them.
    copy_bytes(s.strip.rows[r], s.strip.rows[r] + speed, bytes);
  }
  s.data.step_counter.set(static_cast<uint16_t>(s.data.step_counter.get() + speed));
}

void scroll_draw(PlayerState& s) {
  const uint32_t row = s.data.scroll_row;
  const uint32_t start = kScreenWidth * row;
  copy_bytes(s.work.pixels + start, s.data.picture + start, kScreenWidth * kStripRows);
  draw_transparent(s, start, &s.strip.rows[0][0], kScreenWidth, kStripRows, kStripWidth);
  present_rows(s, row, kStripRows);
}

}  // namespace retrace
