#pragma once
// The off-screen copy of the screen where everything that moves is composed,
// and the copy of whole rows of it to the screen right after a retrace.
#include <stdint.h>

#include "core/intro_data.h"

namespace retrace {

struct PlayerState;

struct WorkScreen {
  uint8_t pixels[kScreenBytes];
};

// Waits for a retrace, then copies rows top..top+count-1 of the work screen
// to the screen in one go.
void present_rows(PlayerState& s, uint32_t top, uint32_t count);

// Sets rows top..top+count-1 of the work screen to 0.
void clear_rows(PlayerState& s, uint32_t top, uint32_t count);

// Draws width x height pixels of `image` (rows `source_stride` apart) at the
// screen offset `offset` of the work screen; source bytes of 0 leave what is
// beneath. Not clipped: callers keep the image on the screen.
void draw_transparent(PlayerState& s, uint32_t offset, const uint8_t* image, uint32_t width,
                      uint32_t height, uint32_t source_stride);

}  // namespace retrace
