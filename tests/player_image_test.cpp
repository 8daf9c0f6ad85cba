// Finding and reading the block room of a player image from arbitrary bytes:
// only an image with exactly one marker and a whole room after it is taken,
// and every refusal says why. Under the sanitizer build this also shows that
// no read goes past the image.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/player_image.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

std::vector<uint8_t> marker() {
  return std::vector<uint8_t>(kBlockRoomMarker, kBlockRoomMarker + kBlockRoomMarkerSize);
}

// `before` filler bytes, the marker, then `room` bytes of `fill`.
std::vector<uint8_t> image(size_t before, size_t room, uint8_t fill = 'A') {
  std::vector<uint8_t> out(before, 0x90);
  const std::vector<uint8_t> m = marker();
  out.insert(out.end(), m.begin(), m.end());
  out.insert(out.end(), room, fill);
  return out;
}

TEST(PlayerImage, RoomsFromOddImages) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    RoomEncoding encoding;
    const char* error;  // nullptr: taken
  } cases[] = {
      {"empty image", {}, RoomEncoding::raw, "no room"},
      {"marker alone", marker(), RoomEncoding::raw, "too small"},
      {"cut marker", std::vector<uint8_t>(kBlockRoomMarker, kBlockRoomMarker + 15),
       RoomEncoding::raw, "no room"},
      {"raw room one byte short", image(7, kIntroDataSize - 1), RoomEncoding::raw, "too small"},
      {"raw room exact, at the end", image(7, kIntroDataSize), RoomEncoding::raw, nullptr},
      {"base64 room one byte short", image(0, kBase64BlockSize - 1), RoomEncoding::base64,
       "too small"},
      {"base64 room exact", image(3, kBase64BlockSize), RoomEncoding::base64, nullptr},
      {"base64 room not base64", image(3, kBase64BlockSize, '*'), RoomEncoding::base64, "base64"},
      {"base64 room of spaces", image(3, kBase64BlockSize, ' '), RoomEncoding::base64, "base64"},
  };
  // Two markers, the second inside the first's room.
  std::vector<uint8_t> twice = image(0, kIntroDataSize);
  std::memcpy(twice.data() + 100, kBlockRoomMarker, kBlockRoomMarkerSize);
  // A marker one byte short of a second, just after the first.
  std::vector<uint8_t> near = image(0, kIntroDataSize);
  std::memcpy(near.data() + kBlockRoomMarkerSize, kBlockRoomMarker, kBlockRoomMarkerSize - 1);
  for (const auto& c : cases) {
    auto block = make_test_block();
    std::string error;
    const bool taken = take_block(c.bytes, c.encoding, *block, error);
    if (c.error == nullptr) {
      EXPECT_TRUE(taken) << c.what << ": " << error;
    } else {
      EXPECT_FALSE(taken) << c.what;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
  }
  auto block = make_test_block();
  std::string error;
  EXPECT_FALSE(take_block(twice, RoomEncoding::raw, *block, error));
  EXPECT_NE(error.find("more than one"), std::string::npos) << error;
  EXPECT_TRUE(take_block(near, RoomEncoding::raw, *block, error)) << error;
}

// Random images with a marker at a random place (sometimes none, sometimes
// two): whatever is taken goes back in and comes out the same.
TEST(PlayerImage, RandomImagesRoundTrip) {
  std::mt19937 random(20261222);
  for (int run = 0; run < 300; ++run) {
    const RoomEncoding encoding = run % 2 ? RoomEncoding::base64 : RoomEncoding::raw;
    const size_t room = encoding == RoomEncoding::raw ? kIntroDataSize : kBase64BlockSize;
    std::vector<uint8_t> bytes(std::uniform_int_distribution<size_t>(0, room + 200)(random));
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    for (uint8_t& b : bytes) {
      b = run % 4 == 1 ? static_cast<uint8_t>(alphabet[random() % 65])
                       : static_cast<uint8_t>(random());
    }
    for (int m = static_cast<int>(random() % 3); m > 0 && bytes.size() >= kBlockRoomMarkerSize;
         --m) {
      const size_t at = random() % (bytes.size() - kBlockRoomMarkerSize + 1);
      std::memcpy(bytes.data() + at, kBlockRoomMarker, kBlockRoomMarkerSize);
    }
    auto block = make_test_block();
    std::string error;
    size_t at = 0;
    const bool found = find_block_room(bytes, encoding, at, error);
    if (!found) {
      EXPECT_FALSE(error.empty());
      EXPECT_FALSE(take_block(bytes, encoding, *block, error));
      continue;
    }
    EXPECT_LE(at + room, bytes.size());
    if (!take_block(bytes, encoding, *block, error)) {
      EXPECT_NE(error.find("base64"), std::string::npos) << error;
      continue;
    }
    std::vector<uint8_t> again = bytes;
    ASSERT_TRUE(put_block(again, encoding, *block, error)) << error;
    auto back = make_test_block();
    ASSERT_TRUE(take_block(again, encoding, *back, error)) << error;
    EXPECT_EQ(block_bytes(*back), block_bytes(*block)) << "run " << run;
    if (encoding == RoomEncoding::raw) {
      EXPECT_EQ(again, bytes) << "run " << run;
    }
  }
}

}  // namespace
}  // namespace retrace::testing
