/*
 * Puts a block and its title into the room of a prebuilt player image and reads them back. The
 * room is found once by its marker in an empty image; from then on its offset is passed along,
 * since the stored data could contain the marker too. Both go through one fixed-size payload,
 * block first and title after, which is stored raw or as base64 text of matching length, so the
 * image never changes size. write_player joins these steps and commits the output only after
 * checking it.
 */
#include "formats/player_image.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/utf8.h"

namespace retrace {

namespace {

// What a room holds after its marker, before it is encoded: the block, then
// the title.
constexpr size_t kPayloadSize = sizeof(BlockRoom) - kBlockRoomMarkerSize;

// Each started group of 3 bytes takes 4 characters, padding included: 4 bytes give (4 + 2) / 3 * 4
// = 8.
size_t base64_size(size_t bytes) { return (bytes + 2) / 3 * 4; }

// `from` must not lie past the end of the image. The pointer returned points into `image`, so it
// lasts only as long as that vector is left alone.
const uint8_t* find_marker(const std::vector<uint8_t>& image, size_t from) {
  const auto* m = reinterpret_cast<const uint8_t*>(kBlockRoomMarker);
  auto it = std::search(image.begin() + static_cast<std::ptrdiff_t>(from), image.end(), m,
                        m + kBlockRoomMarkerSize);
  return it == image.end() ? nullptr : &*it;
}

// Whether the image has room at `at` for a room of this encoding.
bool room_fits(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
               std::string& error) {
  // The first test keeps the subtraction from wrapping around when `at` lies past the end.
  if (at <= image.size() && image.size() - at >= block_room_size(encoding)) return true;
  error = "the player image's block room is too small";
  return false;
}

// The room's bytes as stored, decoded where they are base64.
bool room_payload(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
                  std::vector<uint8_t>& payload, std::string& error) {
  if (!room_fits(image, encoding, at, error)) return false;
  if (encoding == RoomEncoding::raw) {
    payload.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(at + kPayloadSize));
    return true;
  }
  // The buffer is sized for the text, which is longer than what it decodes to, and is cut down
  // afterwards.
  const size_t text = base64_size(kPayloadSize);
  payload.assign(text, 0);
  const int n = EVP_DecodeBlock(payload.data(), image.data() + at, static_cast<int>(text));
  // Decoding counts the padding characters at the end as zeros.
  if (n != static_cast<int>(text / 4 * 3)) {
    error = "the player image's block room does not hold base64 text";
    return false;
  }
  // Drops the zeros that stand for padding: a payload of 4 bytes would decode to 6, of which the
  // last 2 are not data.
  payload.resize(kPayloadSize);
  return true;
}

}  // namespace

size_t block_room_size(RoomEncoding encoding) {
  return encoding == RoomEncoding::raw ? kPayloadSize : base64_size(kPayloadSize);
}

bool find_block_room(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t& at,
                     std::string& error) {
  const uint8_t* found = find_marker(image, 0);
  if (found == nullptr) {
    error = "the player image has no room for a block";
    return false;
  }
  at = static_cast<size_t>(found - image.data());
  // Searching from the next byte, not from behind the first marker, also catches a second one that
  // overlaps it.
  if (find_marker(image, at + 1)) {
    error = "the player image has more than one block room";
    return false;
  }
  at += kBlockRoomMarkerSize;
  return room_fits(image, encoding, at, error);
}

bool put_block_at(std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
                  const IntroData& block, const std::string& title, std::string& error) {
  // Both checks come before the first write, so a refused title or room leaves the image as it
  // was.
  if (title.size() > kMaxTitleBytes) {
    error = "the title is longer than " + std::to_string(kMaxTitleBytes) + " bytes";
    return false;
  }
  if (!room_fits(image, encoding, at, error)) return false;
  // The zero fill pads the title to the end of the room, so nothing of an earlier, longer title
  // remains.
  std::vector<uint8_t> payload(kPayloadSize, 0);
  std::memcpy(payload.data(), &block, kIntroDataSize);
  if (!title.empty()) std::memcpy(payload.data() + kIntroDataSize, title.data(), title.size());
  if (encoding == RoomEncoding::raw) {
    std::memcpy(image.data() + at, payload.data(), payload.size());
  } else {
    // EVP_EncodeBlock ends its text with a zero byte. The buffer has one byte extra for it, and
    // the copy leaves it out so that it does not overwrite the image byte after the room.
    std::vector<uint8_t> text(base64_size(payload.size()) + 1);
    EVP_EncodeBlock(text.data(), payload.data(), static_cast<int>(payload.size()));
    std::memcpy(image.data() + at, text.data(), text.size() - 1);
  }
  return true;
}

bool take_block_at(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
                   IntroData& block, std::string& error, std::string* title) {
  std::vector<uint8_t> payload;
  if (!room_payload(image, encoding, at, payload, error)) return false;
  std::memcpy(&block, payload.data(), kIntroDataSize);
  if (title != nullptr) {
    const char* room = reinterpret_cast<const char*>(payload.data() + kIntroDataSize);
    // Pointers are compared here, not text: any answer other than the room itself is reported as
    // an empty title.
    const char* shown = title_in_room(room);
    *title = shown == room ? shown : "";
  }
  return true;
}

bool put_block(std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
               std::string& error, const std::string& title) {
  size_t at = 0;
  return find_block_room(image, encoding, at, error) &&
         put_block_at(image, encoding, at, block, title, error);
}

bool take_block(const std::vector<uint8_t>& image, RoomEncoding encoding, IntroData& block,
                std::string& error, std::string* title) {
  size_t at = 0;
  return find_block_room(image, encoding, at, error) &&
         take_block_at(image, encoding, at, block, error, title);
}

bool write_player(const std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
                  const std::string& title, const std::string& path, const OutputKind& kind,
                  std::string& error) {
  // The room is found in the empty image: a block may hold the marker's
  // text, so once one is in, its room is known by its place.
  size_t at = 0;
  if (!find_block_room(image, encoding, at, error)) return false;
  // Works on a copy, so the caller's image stays empty and can be searched for its room again.
  std::vector<uint8_t> player = image;
  if (!put_block_at(player, encoding, at, block, title, error)) return false;
  OutputFile out;
  if (!out.open_user_named(path, kind, error) || !out.write(player.data(), player.size(), error))
    return false;
  if (!out.in_place()) {
    // Read back what reached the file (a device or pipe cannot be): a player
    // that does not hold the block and title is a failure.
    std::vector<uint8_t> back;
    IntroData written;
    std::string written_title;
    // Writing left the file position at the end, hence the seek. The limit is one byte above the
    // expected size, so a file that came out longer cannot pass as equal.
    if (::lseek(out.fd(), 0, SEEK_SET) != 0 ||
        !read_open_file(out.fd(), out.shown(), player.size() + 1, back, error))
      return false;
    if (back != player || !take_block_at(back, encoding, at, written, error, &written_title) ||
        std::memcmp(&written, &block, sizeof block) != 0 || written_title != title) {
      error = out.shown() + ": the written player does not read back as written";
      return false;
    }
  }
  // The last step on purpose: each failure above returns without committing the output.
  return out.commit(error);
}

// The answer is a phrase without a subject, for the caller to put behind its own words. Length is
// measured in bytes, so a two-byte character such as U+00E9 counts twice, while the positions
// reported count characters from 0.
std::string title_problem(const std::string& title) {
  if (title.empty()) return "empty; leave it out for the default";
  if (title.size() > kMaxTitleBytes) {
    return std::to_string(title.size()) + " bytes in UTF-8, at most " +
           std::to_string(kMaxTitleBytes);
  }
  size_t at = 0;
  for (size_t n = 0; at < title.size(); ++n) {
    char32_t c = 0;
    if (!next_code_point(title, at, c)) return "character " + std::to_string(n) + " is not UTF-8";
    if (is_control_or_format(c)) {
      return "character " + std::to_string(n) + " is " + code_point_text(c) +
             ", a control character; a title is one line of text";
    }
  }
  return "";
}

}  // namespace retrace
