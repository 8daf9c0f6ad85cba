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

namespace retrace {

inline constexpr char kBlockRoomMarker[] = "RETRACE:BLOCK:v1";
inline constexpr size_t kBlockRoomMarkerSize = sizeof kBlockRoomMarker - 1;  // 16
inline constexpr size_t kBase64BlockSize = (kIntroDataSize + 2) / 3 * 4;     // 108,040

enum class RoomEncoding { raw, base64 };

// Where the block's bytes start in `image`: the one place after the marker.
// Fails when the marker is missing, appears twice, or leaves no room.
bool find_block_room(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t& at,
                     std::string& error);

// Puts `block` into the room of `image`.
bool put_block(std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
               std::string& error);

// Reads the block back out of an image's room.
bool take_block(const std::vector<uint8_t>& image, RoomEncoding encoding, IntroData& block,
                std::string& error);

// Writes a copy of `image` holding `block` to `path` safely, then reads the
// written file back and checks it holds exactly that block. `mode` is the
// new file's permission bits (0755 for programs).
bool write_player(const std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
                  const std::string& path, unsigned mode, std::string& error);

}  // namespace retrace
