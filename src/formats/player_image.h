#pragma once
// Standalone players are prebuilt images with room for exactly one block:
// the marker followed by the room (platform/block_room_layout.h), as raw
// bytes (the Linux, Windows and DOS players) or as base64 text (the web
// page). Export copies an image and puts the block and the title into that
// room; no compiler is involved.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "host/files.h"
#include "platform/block_room_layout.h"

namespace retrace {

enum class RoomEncoding { raw, base64 };

// The bytes the room takes in an image of this encoding (after its marker).
size_t block_room_size(RoomEncoding encoding);

// Where the room starts in `image`: the one place after a marker. Fails
// when no marker is there, when there are two, or when the room is cut
// short. Only an empty image is searched so: a block may hold the marker's
// text, so once one is in, its room is known by its place.
bool find_block_room(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t& at,
                     std::string& error);

// Puts `block` into the room at `at` (from find_block_room), and `title`
// after it (empty: no title, the player shows "Retrace"); or reads them
// back from there ("" when it has no title).
bool put_block_at(std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
                  const IntroData& block, const std::string& title, std::string& error);
bool take_block_at(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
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
