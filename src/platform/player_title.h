#pragma once
// The title an exported player shows on its window or page, carried in its
// block room after the block. Freestanding: the native, Windows and web
// players include it.
#include <stddef.h>
#include <stdint.h>

namespace retrace {

// UTF-8, ended by a zero byte and padded with zeros: at most 255 bytes.
inline constexpr size_t kTitleRoomBytes = 256;
inline constexpr size_t kMaxTitleBytes = kTitleRoomBytes - 1;
// A room that holds no title (an old room, or none given at export).
inline constexpr char kDefaultTitle[] = "Retrace";

// The title in a room's title bytes, or the default when they hold none
// (all zeros, or no ending zero byte).
constexpr const char* title_in_room(const char* room) {
  if (room[0] == 0) return kDefaultTitle;
  for (size_t i = 1; i < kTitleRoomBytes; ++i) {
    if (room[i] == 0) return room;
  }
  return kDefaultTitle;
}

}  // namespace retrace
