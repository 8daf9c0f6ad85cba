#pragma once
// What the DOS player image holds for the kit: the block room.
#include "core/intro_data.h"

namespace retrace {

struct BlockRoom {
  char marker[16];  // "RETRACE:BLOCK:v1", not terminated
  IntroData block;
};

}  // namespace retrace
