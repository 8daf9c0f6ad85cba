#pragma once
// The one block the Linux and Windows players carry, in the room of
// platform/block_room_layout.h. The room is defined in assembly in a file
// of its own (block_room.cpp.in), so the compiler never sees its bytes and
// the marker appears exactly once in the program; `retrace export --exe`
// and `--windows` find it there and write a block and a title in.
#include <cstdint>

#include "core/intro_data.h"
#include "platform/block_room_layout.h"

extern "C" const struct RetraceBlockRoom {
  char marker[retrace::kBlockRoomMarkerSize];
  uint8_t block[retrace::kIntroDataSize];
  char title[retrace::kTitleRoomBytes];
} retrace_block_room;
static_assert(sizeof retrace_block_room == sizeof(retrace::BlockRoom));

namespace retrace {

// The title of the player's window: the one export wrote into the room,
// else "Retrace". The Linux and Windows players' mains take their title here.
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
