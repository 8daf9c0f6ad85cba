#pragma once
// The one block a native player carries: 16 bytes that mark the room, then
// the block, then the player's title. The room is defined in assembly in a
// file of its own, so the compiler never sees its bytes and the marker
// appears exactly once in the program; `retrace export --exe` finds it
// there and writes a block and a title in.
#include <cstdint>

#include "core/intro_data.h"
#include "platform/player_title.h"

extern "C" const struct RetraceBlockRoom {
  char marker[16];
  uint8_t block[retrace::kIntroDataSize];
  char title[retrace::kTitleRoomBytes];
} retrace_block_room;

namespace retrace {

// The title of the player's window: the one export wrote into the room,
// else "Retrace". Every native player's main takes its title from here.
inline const char* block_room_title() { return title_in_room(retrace_block_room.title); }

// The room of a player that has not been given a block is all zeros.
inline bool block_room_is_empty() {
  for (const uint8_t byte : retrace_block_room.block)
    if (byte != 0) return false;
  return true;
}

// The block out of the room, once it has been checked.
inline void take_block_room(IntroData& block) {
  static_assert(sizeof block == sizeof retrace_block_room.block);
  __builtin_memcpy(&block, retrace_block_room.block, sizeof block);
}

}  // namespace retrace
