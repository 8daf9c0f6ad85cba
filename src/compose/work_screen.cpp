/*
 * Clearing and drawing touch just the work screen; nothing they do shows until present_rows copies
 * the rows concerned.
 */
#include "compose/work_screen.h"

#include "core/bytes.h"
#include "core/player_state.h"

namespace retrace {

void present_rows(PlayerState& s, uint32_t top, uint32_t count) {
  // Compose first, wait, then copy at once: the copy starts as the retrace does.
  s.platform->wait_for_retrace();
  const uint32_t start = kScreenWidth * top;
  copy_bytes(s.platform->screen() + start, s.work.pixels + start, kScreenWidth * count);
}

void clear_rows(PlayerState& s, uint32_t top, uint32_t count) {
  fill_bytes(s.work.pixels + kScreenWidth * top, 0, kScreenWidth * count);
}

void draw_transparent(PlayerState& s, uint32_t offset, const uint8_t* image, uint32_t width,
                      uint32_t height, uint32_t source_stride) {
  // The offset is 320 * y + x, so x 55, y 10 gives 3255.
  uint8_t* dst = s.work.pixels + offset;
  for (uint32_t row = 0; row < height; ++row) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t pixel = image[x];
      if (pixel != 0) dst[x] = pixel;
    }
    // Source and target advance separately, so an image can be cut from a wider buffer.
    image += source_stride;
    dst += kScreenWidth;
  }
}

}  // namespace retrace
