#include "formats/player_image.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/utf8.h"

namespace retrace {

namespace {

// What a room holds before it is encoded: the block, then (v2) the title.
size_t payload_size(int version) { return kIntroDataSize + (version >= 2 ? kTitleRoomBytes : 0); }

size_t base64_size(size_t bytes) { return (bytes + 2) / 3 * 4; }

const uint8_t* find_marker(const std::vector<uint8_t>& image, size_t from, const char* marker) {
  const auto* m = reinterpret_cast<const uint8_t*>(marker);
  auto it = std::search(image.begin() + static_cast<std::ptrdiff_t>(from), image.end(), m,
                        m + kBlockRoomMarkerSize);
  return it == image.end() ? nullptr : &*it;
}

// Whether the image has room at `at` for a room of this encoding and version.
bool room_fits(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at, int version,
               std::string& error) {
  if (at <= image.size() && image.size() - at >= block_room_size(encoding, version)) return true;
  error = "the player image's block room is too small";
  return false;
}

// The room's bytes as stored, decoded where they are base64.
bool room_payload(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at, int version,
                  std::vector<uint8_t>& payload, std::string& error) {
  if (!room_fits(image, encoding, at, version, error)) return false;
  const size_t size = payload_size(version);
  if (encoding == RoomEncoding::raw) {
    payload.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(at + size));
    return true;
  }
  const size_t text = base64_size(size);
  payload.assign(text, 0);
  const int n = EVP_DecodeBlock(payload.data(), image.data() + at, static_cast<int>(text));
  // Decoding counts the padding characters at the end as zeros.
  if (n != static_cast<int>(text / 4 * 3)) {
    error = "the player image's block room does not hold base64 text";
    return false;
  }
  payload.resize(size);
  return true;
}

}  // namespace

size_t block_room_size(RoomEncoding encoding, int version) {
  const size_t bytes = payload_size(version);
  return encoding == RoomEncoding::raw ? bytes : base64_size(bytes);
}

bool find_block_room(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t& at,
                     std::string& error, int* version) {
  const uint8_t* v1 = find_marker(image, 0, kBlockRoomMarkerV1);
  const uint8_t* v2 = find_marker(image, 0, kBlockRoomMarker);
  if (v1 == nullptr && v2 == nullptr) {
    error = "the player image has no room for a block";
    return false;
  }
  // Both kinds, or a second of the one found: more than one room.
  const uint8_t* first = v1 != nullptr ? v1 : v2;
  const int found = first == v2 ? 2 : 1;
  const size_t next = static_cast<size_t>(first - image.data()) + 1;
  if ((v1 != nullptr && v2 != nullptr) ||
      find_marker(image, next, found == 2 ? kBlockRoomMarker : kBlockRoomMarkerV1)) {
    error = "the player image has more than one block room";
    return false;
  }
  at = static_cast<size_t>(first - image.data()) + kBlockRoomMarkerSize;
  if (!room_fits(image, encoding, at, found, error)) return false;
  if (version != nullptr) *version = found;
  return true;
}

bool put_block_at(std::vector<uint8_t>& image, RoomEncoding encoding, size_t at, int version,
                  const IntroData& block, const std::string& title, std::string& error) {
  if (version < 2 && !title.empty()) {
    error = "the player image's block room has no place for a title";
    return false;
  }
  if (title.size() > kMaxTitleBytes) {
    error = "the title is longer than " + std::to_string(kMaxTitleBytes) + " bytes";
    return false;
  }
  if (!room_fits(image, encoding, at, version, error)) return false;
  std::vector<uint8_t> payload(payload_size(version), 0);
  std::memcpy(payload.data(), &block, kIntroDataSize);
  if (!title.empty()) std::memcpy(payload.data() + kIntroDataSize, title.data(), title.size());
  if (encoding == RoomEncoding::raw) {
    std::memcpy(image.data() + at, payload.data(), payload.size());
  } else {
    std::vector<uint8_t> text(base64_size(payload.size()) + 1);
    EVP_EncodeBlock(text.data(), payload.data(), static_cast<int>(payload.size()));
    std::memcpy(image.data() + at, text.data(), text.size() - 1);
  }
  return true;
}

bool take_block_at(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at, int version,
                   IntroData& block, std::string& error, std::string* title) {
  std::vector<uint8_t> payload;
  if (!room_payload(image, encoding, at, version, payload, error)) return false;
  std::memcpy(&block, payload.data(), kIntroDataSize);
  if (title != nullptr) {
    title->clear();
    if (version >= 2) {
      const char* room = reinterpret_cast<const char*>(payload.data() + kIntroDataSize);
      const char* shown = title_in_room(room);
      if (shown == room) *title = shown;
    }
  }
  return true;
}

bool put_block(std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
               std::string& error, const std::string& title) {
  size_t at = 0;
  int version = 0;
  return find_block_room(image, encoding, at, error, &version) &&
         put_block_at(image, encoding, at, version, block, title, error);
}

bool take_block(const std::vector<uint8_t>& image, RoomEncoding encoding, IntroData& block,
                std::string& error, std::string* title) {
  size_t at = 0;
  int version = 0;
  return find_block_room(image, encoding, at, error, &version) &&
         take_block_at(image, encoding, at, version, block, error, title);
}

bool write_player(const std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
                  const std::string& title, const std::string& path, const OutputKind& kind,
                  std::string& error) {
  // The room is found in the empty image: a block may hold the marker's
  // text, so once one is in, its room is known by its place.
  size_t at = 0;
  int version = 0;
  if (!find_block_room(image, encoding, at, error, &version)) return false;
  std::vector<uint8_t> player = image;
  if (!put_block_at(player, encoding, at, version, block, title, error)) return false;
  OutputFile out;
  if (!out.open_user_named(path, kind, error) || !out.write(player.data(), player.size(), error))
    return false;
  if (!out.in_place()) {
    // Read back what reached the file (a device or pipe cannot be): a player
    // that does not hold the block and title is a failure.
    std::vector<uint8_t> back;
    IntroData written;
    std::string written_title;
    if (::lseek(out.fd(), 0, SEEK_SET) != 0 ||
        !read_open_file(out.fd(), out.shown(), player.size() + 1, back, error))
      return false;
    if (back != player ||
        !take_block_at(back, encoding, at, version, written, error, &written_title) ||
        std::memcmp(&written, &block, sizeof block) != 0 || written_title != title) {
      error = out.shown() + ": the written player does not read back as written";
      return false;
    }
  }
  return out.commit(error);
}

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
