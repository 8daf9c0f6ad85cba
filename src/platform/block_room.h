#pragma once
// The one block the Linux and Windows players carry, in the room of
// platform/block_room_layout.h. The room is defined in assembly in a file
// of its own (block_room.cpp.in), so the compiler never sees its bytes and
// the marker appears exactly once in the program; `retrace export --exe`
// and `--windows` find it there and write a block and a title in.
#include <cstddef>
#include <cstdint>

#include "core/intro_data.h"
#include "platform/block_room_layout.h"

// Defined in the generated file, under a plain C name so that its assembly
// can name it.
extern "C" const retrace::BlockRoom block_room;

namespace retrace {

// The title of the player's window: the one export wrote into the room,
// else "Retrace". The Linux and Windows players' mains take their title here.
inline const char* block_room_title() { return title_in_room(block_room.title); }

// The block's bytes as the room holds them, for the check.
inline const uint8_t* block_room_bytes() {
  return reinterpret_cast<const uint8_t*>(&block_room.block);
}

// The room of a player that has not been given a block is all zeros.
inline bool block_room_is_empty() {
  for (size_t i = 0; i < kIntroDataSize; ++i)
    if (block_room_bytes()[i] != 0) return false;
  return true;
}

// The block out of the room, once it has been checked.
inline void take_block_room(IntroData& block) {
  __builtin_memcpy(&block, &block_room.block, sizeof block);
}

}  // namespace retrace
