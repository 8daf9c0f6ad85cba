#include "formats/player_image.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace retrace {

namespace {

size_t room_size(RoomEncoding encoding) {
  return encoding == RoomEncoding::raw ? kIntroDataSize : kBase64BlockSize;
}

}  // namespace

bool find_block_room(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t& at,
                     std::string& error) {
  const auto* marker = reinterpret_cast<const uint8_t*>(kBlockRoomMarker);
  auto first = std::search(image.begin(), image.end(), marker, marker + kBlockRoomMarkerSize);
  if (first == image.end()) {
    error = "the player image has no room for a block";
    return false;
  }
  auto second = std::search(first + 1, image.end(), marker, marker + kBlockRoomMarkerSize);
  if (second != image.end()) {
    error = "the player image has more than one block room";
    return false;
  }
  at = static_cast<size_t>(first - image.begin()) + kBlockRoomMarkerSize;
  if (image.size() - at < room_size(encoding)) {
    error = "the player image's block room is too small";
    return false;
  }
  return true;
}

void put_block_at(std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
                  const IntroData& block) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
  if (encoding == RoomEncoding::raw) {
    std::memcpy(image.data() + at, bytes, kIntroDataSize);
  } else {
    std::vector<uint8_t> text(kBase64BlockSize + 1);
    EVP_EncodeBlock(text.data(), bytes, static_cast<int>(kIntroDataSize));
    std::memcpy(image.data() + at, text.data(), kBase64BlockSize);
  }
}

bool take_block_at(const std::vector<uint8_t>& image, RoomEncoding encoding, size_t at,
                   IntroData& block, std::string& error) {
  if (at > image.size() || image.size() - at < room_size(encoding)) {
    error = "the player image's block room is too small";
    return false;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(&block);
  if (encoding == RoomEncoding::raw) {
    std::memcpy(bytes, image.data() + at, kIntroDataSize);
    return true;
  }
  std::vector<uint8_t> decoded(kBase64BlockSize);
  const int n =
      EVP_DecodeBlock(decoded.data(), image.data() + at, static_cast<int>(kBase64BlockSize));
  // 81,028 bytes end in two padding characters, which decoding counts as zeros.
  if (n != static_cast<int>(kBase64BlockSize / 4 * 3)) {
    error = "the player image's block room does not hold base64 text";
    return false;
  }
  std::memcpy(bytes, decoded.data(), kIntroDataSize);
  return true;
}

bool put_block(std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
               std::string& error) {
  size_t at = 0;
  if (!find_block_room(image, encoding, at, error)) return false;
  put_block_at(image, encoding, at, block);
  return true;
}

bool take_block(const std::vector<uint8_t>& image, RoomEncoding encoding, IntroData& block,
                std::string& error) {
  size_t at = 0;
  return find_block_room(image, encoding, at, error) &&
         take_block_at(image, encoding, at, block, error);
}

bool write_player(const std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
                  const std::string& path, const OutputKind& kind, std::string& error) {
  size_t at = 0;
  if (!find_block_room(image, encoding, at, error)) return false;
  std::vector<uint8_t> player = image;
  put_block_at(player, encoding, at, block);
  OutputFile out;
  if (!out.open_user_named(path, kind, error) || !out.write(player.data(), player.size(), error))
    return false;
  if (!out.in_place()) {
    // Read back what reached the file (a device or pipe cannot be): a player
    // that does not hold the block is a failure.
    std::vector<uint8_t> back;
    IntroData written;
    if (::lseek(out.fd(), 0, SEEK_SET) != 0 ||
        !read_open_file(out.fd(), out.shown(), player.size() + 1, back, error))
      return false;
    if (back != player || !take_block_at(back, encoding, at, written, error) ||
        std::memcmp(&written, &block, sizeof block) != 0) {
      error = out.shown() + ": the written player does not read back as written";
      return false;
    }
  }
  return out.commit(error);
}

}  // namespace retrace
