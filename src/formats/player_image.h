#pragma once
// Standalone players are prebuilt images with room for exactly one block:
// a 16-byte marker followed by the block, as raw bytes (native and DOS
// programs) or as base64 text (the web page). Export copies an image and
// puts the block into that room; no compiler is involved.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "host/files.h"

namespace retrace {

inline constexpr char kBlockRoomMarker[] = "RETRACE:BLOCK:v1";
inline constexpr size_t kBlockRoomMarkerSize = sizeof kBlockRoomMarker - 1;  // 16
inline constexpr size_t kBase64BlockSize = (kIntroDataSize + 2) / 3 * 4;     // 108,040

enum class RoomEncoding { raw, base64 };

// Where the block's bytes start in `image`: the one place after the marker.
// Fails when the marker is missing, appears twice, or leaves no room. Only
// an empty image is searched so: a block may hold the marker's text, so
// once one is in, its room is known by its place.
bool find_block_room(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t& at,
                     std::string& error);

// Puts `block` into the room at `at` (from find_block_room), or reads it
// back from there.
void put_block_at(std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
                  const IntroData& block);
bool take_block_at(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
                   IntroData& block, std::string& error);

// The same, finding the room first.
bool put_block(std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
               std::string& error);
bool take_block(const std::vector<uint8_t>& image, RoomEncoding encoding, IntroData& block,
                std::string& error);

// Writes a copy of the empty `image` holding `block` to the output the
// user named, safely, and checks what was written (read back through the
// file itself) holds exactly that block at the room's place.
bool write_player(const std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
                  const std::string& path, const OutputKind& kind, std::string& error);

}  // namespace retrace
