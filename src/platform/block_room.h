#pragma once
// The one block a native player carries: 16 bytes that mark the room, then
// the block. The room is defined in assembly in a file of its own, so the
// compiler never sees its bytes and the marker appears exactly once in the
// program; `retrace export --exe` finds it there and writes a block in.
#include <cstdint>

#include "core/intro_data.h"

extern "C" const struct RetraceBlockRoom {
  char marker[16];
  uint8_t block[retrace::kIntroDataSize];
} retrace_block_room;
