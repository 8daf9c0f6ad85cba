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
#include "host/files.h"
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
// there, when there are two (of either format), or when the room is cut
// short. Only an empty image is searched so: a block may hold the marker's
// text, so once one is in, its room is known by its place.
bool find_block_room(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t& at,
                     std::string& error, int* version = nullptr);

// Puts `block` into the room at `at` of format `version` (both from
// find_block_room), and `title` after it (empty: no title, the player shows
// "Retrace"); or reads them back from there ("" when it has no title). A v1
// room has no place for a title.
bool put_block_at(std::vector<uint8_t>& image, RoomEncoding encoding, size_t at, int version,
                  const IntroData& block, const std::string& title, std::string& error);
bool take_block_at(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at, int version,
                   IntroData& block, std::string& error, std::string* title = nullptr);

// The same, finding the room first.
bool put_block(std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
               std::string& error, const std::string& title = "");
bool take_block(const std::vector<uint8_t>& image, RoomEncoding encoding, IntroData& block,
                std::string& error, std::string* title = nullptr);

// Writes a copy of the empty `image` holding `block` and `title` to the
// output the user named, safely, and checks what was written (read back
// through the file itself) holds exactly those at the room's place.
bool write_player(const std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
                  const std::string& title, const std::string& path, const OutputKind& kind,
                  std::string& error);

// Why `title` cannot be a player's title (not UTF-8, a control character,
// longer than kMaxTitleBytes, empty); "" when it can.
std::string title_problem(const std::string& title);

}  // namespace retrace
