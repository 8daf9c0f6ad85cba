#pragma once
// The block room every player image carries, the one statement of its
// layout: the marker (its characters, no ending zero), the block, then the
// player's title. Export finds the marker and writes the block and title
// after it. Freestanding: the DOS, web and desktop players include it.
//
// The build writes rooms too (platform/block_room.cpp.in, the web page's)
// and reads the marker and the sizes from this header and from
// core/intro_data.h (cmake/block_room.cmake): keep each on one line, as it
// stands, and every room follows a change made here.
#include <stddef.h>
#include <stdint.h>

#include "core/intro_data.h"

namespace retrace {

inline constexpr char kBlockRoomMarker[] = "RETRACE:BLOCK:v2";
inline constexpr size_t kBlockRoomMarkerSize = sizeof kBlockRoomMarker - 1;

// The title an exported player shows on its window or page: UTF-8, ended
// by a zero byte and padded with zeros, at most 255 bytes. The DOS player
// has no window to show one; its room carries the place, unused.
inline constexpr size_t kTitleRoomBytes = 256;
inline constexpr size_t kMaxTitleBytes = kTitleRoomBytes - 1;
// A room that holds no title (none given at export).
inline constexpr char kDefaultTitle[] = "Retrace";

struct BlockRoom {
  char marker[kBlockRoomMarkerSize];
  IntroData block;
  char title[kTitleRoomBytes];
};
static_assert(sizeof(BlockRoom) == kBlockRoomMarkerSize + kIntroDataSize + kTitleRoomBytes);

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
