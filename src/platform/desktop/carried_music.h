#pragma once
// The music an exported desktop player carries: the module's bytes appended
// to the program file, after everything the loader maps, and a 32-byte
// trailer at the very end saying how many they are and at which retrace the
// music starts. A player without music is the image as built, with no
// trailer. Appended bytes need no room of a fixed size in the image (a
// module may take megabytes) and no compiler: export copies the image and
// adds them; the player reads them back from its own file.
//
// Trailer: module size (8 bytes), start retrace (4), four zero bytes, then
// kMusicMarker; numbers little-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace retrace {

inline constexpr char kMusicMarker[] = "RETRACE:MUSIC:v1";
inline constexpr size_t kMusicMarkerBytes = sizeof kMusicMarker - 1;
inline constexpr size_t kMusicTrailerBytes = 16 + kMusicMarkerBytes;

// Appends `module` and its trailer to a player's `image`.
inline void append_music(std::vector<uint8_t>& image, const std::vector<uint8_t>& module,
                         uint32_t start) {
  image.insert(image.end(), module.begin(), module.end());
  const uint64_t size = module.size();
  for (int i = 0; i < 8; ++i) image.push_back(static_cast<uint8_t>(size >> (8 * i)));
  for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(start >> (8 * i)));
  for (int i = 0; i < 4; ++i) image.push_back(0);
  image.insert(image.end(), kMusicMarker, kMusicMarker + kMusicMarkerBytes);
}

enum class CarriedMusic { kNone, kFound, kBroken };

// Reads the music from a player file of `file_bytes` through
// `read_at(offset, bytes, into)` (false when it cannot read). kNone: the file
// ends without a trailer. kBroken: a trailer that does not fit the file, or
// a failed read, with `problem` saying which.
template <typename ReadAt>
CarriedMusic take_carried_music(uint64_t file_bytes, uint64_t max_module_bytes, ReadAt read_at,
                                std::vector<uint8_t>& module, uint32_t& start,
                                std::string& problem) {
  if (file_bytes < kMusicTrailerBytes) return CarriedMusic::kNone;
  uint8_t trailer[kMusicTrailerBytes] = {};
  if (!read_at(file_bytes - kMusicTrailerBytes, kMusicTrailerBytes, trailer)) {
    problem = "cannot read its own file";
    return CarriedMusic::kBroken;
  }
  for (size_t i = 0; i < kMusicMarkerBytes; ++i)
    if (trailer[16 + i] != static_cast<uint8_t>(kMusicMarker[i])) return CarriedMusic::kNone;
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = size << 8 | trailer[i];
  start = 0;
  for (int i = 3; i >= 0; --i) start = start << 8 | trailer[8 + i];
  if (size == 0 || size > max_module_bytes || size > file_bytes - kMusicTrailerBytes) {
    problem = "its music's size (" + std::to_string(size) + " bytes) does not fit the file";
    return CarriedMusic::kBroken;
  }
  module.resize(static_cast<size_t>(size));
  if (!read_at(file_bytes - kMusicTrailerBytes - size, static_cast<size_t>(size), module.data())) {
    problem = "cannot read its own file";
    return CarriedMusic::kBroken;
  }
  return CarriedMusic::kFound;
}

}  // namespace retrace
