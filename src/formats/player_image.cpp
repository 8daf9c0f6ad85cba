#include "formats/player_image.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/files.h"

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

bool put_block(std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
               std::string& error) {
  size_t at = 0;
  if (!find_block_room(image, encoding, at, error)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
  if (encoding == RoomEncoding::raw) {
    std::memcpy(image.data() + at, bytes, kIntroDataSize);
  } else {
    std::vector<uint8_t> text(kBase64BlockSize + 1);
    EVP_EncodeBlock(text.data(), bytes, static_cast<int>(kIntroDataSize));
    std::memcpy(image.data() + at, text.data(), kBase64BlockSize);
  }
  return true;
}

bool take_block(const std::vector<uint8_t>& image, RoomEncoding encoding, IntroData& block,
                std::string& error) {
  size_t at = 0;
  if (!find_block_room(image, encoding, at, error)) return false;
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

bool write_player(const std::vector<uint8_t>& image, RoomEncoding encoding, const IntroData& block,
                  const std::string& path, unsigned mode, std::string& error) {
  std::vector<uint8_t> player = image;
  if (!put_block(player, encoding, block, error)) return false;
  OutputFile out;
  if (!out.open(path, error) || !out.write(player.data(), player.size(), error)) return false;
  struct stat st {};
  const bool regular = ::fstat(out.fd(), &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out.fd(), mode & ~mask);
  }
  if (!out.commit(error)) return false;
  if (!regular) return true;  // a device or pipe cannot be read back
  // Read back what landed on disk: a player that does not hold the block is a failure.
  std::vector<uint8_t> back;
  IntroData written;
  if (!read_file(path, player.size() + 1, back, error)) return false;
  if (back != player || !take_block(back, encoding, written, error) ||
      std::memcmp(&written, &block, sizeof block) != 0) {
    if (error.empty()) error = path + ": the written player does not read back as written";
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode)) ::unlink(path.c_str());
    return false;
  }
  return true;
}

}  // namespace retrace
