/*
 * Sets up the state, then plays opening, wipe, reveal and scroller in turn on one thread of
 * control, until a key ends the scroller loop and text mode returns for the message.
 */
#include "core/run_intro.h"

#include "compose/bands.h"
#include "core/bytes.h"
#include "opening/opening.h"
#include "scroller/scroller.h"

namespace retrace {

namespace {

void start_state(PlayerState& s, Platform& platform, const IntroData& block) {
  s.platform = &platform;
  s.data = block;
  fill_bytes(s.work.pixels, 0, kScreenBytes);
  // The strip gets its own copy, leaving strip_area in s.data as it was.
  copy_bytes(&s.strip.rows[0][0], block.strip_area, kStripRows * kStripWidth);
  fill_bytes(&s.glyph.rows[0][0], 0, sizeof s.glyph.rows);
  s.font = nullptr;
}

}  // namespace

void run_intro(PlayerState& s, Platform& platform, const IntroData& block) {
  start_state(s, platform, block);

  platform.set_graphics_mode();
  platform.load_palette(0, kOpeningColours, s.data.opening_palette);
  show_opening(s);
  wipe_screen(s);
  // The screen is all colour 0 now, so only that one colour can change.
  platform.load_palette(0, kPictureColours, s.data.picture_palette);
  reveal_picture(s);

  scroll_start(s);
  // The key is tested after the draw, so at least one step is shown.
  do {
    scroll_step(s);
    scroll_draw(s);
  } while (!platform.key_waiting());

  platform.read_key();
  platform.set_text_mode();
  platform.print_message(s.data.message);
  platform.exit_program(0);
}

}  // namespace retrace
