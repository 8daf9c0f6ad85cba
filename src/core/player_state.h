#pragma once
// The player's one state: its own copy of the block, the two work buffers
// and the scroller's letter. Sized at build time; nothing is allocated.
#include <stdint.h>

#include "compose/work_screen.h"
#include "core/intro_data.h"
#include "platform/platform.h"
#include "scroller/scroller.h"

namespace retrace {

struct PlayerState {
  Platform* platform;
  IntroData data;  // working fields change here, never in the caller's block
  WorkScreen work;
  ScrollStrip strip;
  Glyph glyph;
  const uint8_t* font;
};

}  // namespace retrace
