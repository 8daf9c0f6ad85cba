#pragma once
// Standalone players are prebuilt images with room for exactly one block:
// a 16-byte marker followed by the room, as raw bytes (native and DOS
// programs) or as base64 text (the web page). Export copies an image and
// puts the block into that room; no compiler is involved.
//
// Two room formats: v1 holds the block alone (the DOS player's, and rooms
// written before titles); v2 holds the block, then the player's title in
// kTitleRoomBytes (platform/player_title.h). Both are read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "platform/player_title.h"

namespace retrace {

inline constexpr char kBlockRoomMarkerV1[] = "RETRACE:BLOCK:v1";
inline constexpr char kBlockRoomMarker[] = "RETRACE:BLOCK:v2";
inline constexpr size_t kBlockRoomMarkerSize = sizeof kBlockRoomMarker - 1;  // 16
static_assert(sizeof kBlockRoomMarkerV1 == sizeof kBlockRoomMarker);

enum class RoomEncoding { raw, base64 };

// The bytes a room of this format takes in an image (after its marker).
size_t block_room_size(RoomEncoding encoding, int version);

// Where the room starts in `image`: the one place after a marker, and the
// room's format (1 or 2) in `version` when asked. Fails when no marker is
// there, when there are two (of either format), or when the room is cut short.
bool find_block_room(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t& at,
                     std::string& error, int* version = nullptr);

// Puts `block` into the room of `image`, and `title` after it (empty: no
// title, the player shows "Retrace"). A v1 room has no place for a title.
bool put_block(std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
               std::string& error, const std::string& title = "");

// Reads the block back out of an image's room, and its title when asked
// ("" when it has none).
bool take_block(const std::vector<uint8_t>& image, RoomEncoding encoding, IntroData& block,
                std::string& error, std::string* title = nullptr);

// Writes a copy of `image` holding `block` and `title` to `path` safely,
// then reads the written file back and checks it holds exactly those.
// `mode` is the new file's permission bits (0755 for programs).
bool write_player(const std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
                  const std::string& title, const std::string& path, unsigned mode,
                  std::string& error);

// Why `title` cannot be a player's title (not UTF-8, a control character,
// longer than kMaxTitleBytes, empty); "" when it can.
std::string title_problem(const std::string& title);

}  // namespace retrace
