// Finding and reading the block room of a player image from arbitrary bytes:
// only an image with exactly one marker and a whole room after it is taken,
// and every refusal says why. Under the sanitizer build this also shows that
// no read goes past the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/player_image.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

const size_t kRaw = block_room_size(RoomEncoding::raw);
const size_t kBase64 = block_room_size(RoomEncoding::base64);

std::vector<uint8_t> marker(const char* text = kBlockRoomMarker) {
  return std::vector<uint8_t>(text, text + kBlockRoomMarkerSize);
}

// `before` filler bytes, the marker, then `room` bytes of `fill`.
std::vector<uint8_t> image(size_t before, size_t room, uint8_t fill = 'A',
                           const char* marker_text = kBlockRoomMarker) {
  std::vector<uint8_t> out(before, 0x90);
  const std::vector<uint8_t> m = marker(marker_text);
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
      {"raw room one byte short", image(7, kRaw - 1), RoomEncoding::raw, "too small"},
      {"raw room exact, at the end", image(7, kRaw), RoomEncoding::raw, nullptr},
      {"base64 room one byte short", image(0, kBase64 - 1), RoomEncoding::base64, "too small"},
      {"base64 room exact", image(3, kBase64), RoomEncoding::base64, nullptr},
      {"base64 room not base64", image(3, kBase64, '*'), RoomEncoding::base64, "base64"},
      {"base64 room of spaces", image(3, kBase64, ' '), RoomEncoding::base64, "base64"},
      // The marker of another format (one character off) marks no room.
      {"other format's marker", image(5, kRaw, 'A', "RETRACE:BLOCK:v1"), RoomEncoding::raw,
       "no room"},
  };
  // Two markers: the second inside the first's room, or at its very start.
  std::vector<uint8_t> twice = image(0, kRaw);
  std::memcpy(twice.data() + 100, kBlockRoomMarker, kBlockRoomMarkerSize);
  std::vector<uint8_t> both = marker();
  const std::vector<uint8_t> second = image(0, kRaw);
  both.insert(both.end(), second.begin(), second.end());
  // A marker one byte short of a second, just after the first.
  std::vector<uint8_t> near = image(0, kRaw);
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
  for (const auto* two : {&twice, &both}) {
    EXPECT_FALSE(take_block(*two, RoomEncoding::raw, *block, error));
    EXPECT_NE(error.find("more than one"), std::string::npos) << error;
  }
  EXPECT_TRUE(take_block(near, RoomEncoding::raw, *block, error)) << error;
}

// A title goes in after the block and comes back out.
TEST(PlayerImage, TitlesTravelInTheRoom) {
  const std::string title = "Glimmer \u00E9t\u00E9 \u2014 \u5149";
  for (RoomEncoding encoding : {RoomEncoding::raw, RoomEncoding::base64}) {
    const size_t room = block_room_size(encoding);
    std::vector<uint8_t> bytes = image(9, room + 4, encoding == RoomEncoding::raw ? 0 : '.');
    auto block = make_test_block();
    std::string error, back_title = "unset";
    ASSERT_TRUE(put_block(bytes, encoding, *block, error, title)) << error;
    auto back = make_test_block();
    back->turns_left = 99;
    ASSERT_TRUE(take_block(bytes, encoding, *back, error, &back_title)) << error;
    EXPECT_EQ(block_bytes(*back), block_bytes(*block));
    EXPECT_EQ(back_title, title);
    ASSERT_TRUE(put_block(bytes, encoding, *block, error));
    ASSERT_TRUE(take_block(bytes, encoding, *back, error, &back_title)) << error;
    EXPECT_EQ(back_title, "");  // none: the player shows its default
  }
  // What a player shows from its title bytes.
  char room[kTitleRoomBytes] = {};
  EXPECT_STREQ(title_in_room(room), "Retrace");
  std::memcpy(room, "Mine", 4);
  EXPECT_STREQ(title_in_room(room), "Mine");
  std::memset(room, 'x', sizeof room);  // no ending zero
  EXPECT_STREQ(title_in_room(room), "Retrace");
}

TEST(PlayerImage, TitlesAreOneLineOfUtf8) {
  EXPECT_EQ(title_problem("Caf\u00E9 \u2014 a name"), "");
  EXPECT_EQ(title_problem(std::string(kMaxTitleBytes, 'a')), "");
  const struct {
    std::string title;
    const char* says;
  } cases[] = {
      {"", "empty"},
      {std::string(kMaxTitleBytes + 1, 'a'), "256 bytes in UTF-8, at most 255"},
      {"two\nlines", "character 3 is U+000A, a control character"},
      {"bad \xC3(", "character 4 is not UTF-8"},
      {"bidi \u202E", "character 5 is U+202E, a control character"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(title_problem(c.title).find(c.says), std::string::npos)
        << c.says << ": " << title_problem(c.title);
  }
}

// Random images with a marker at a random place (sometimes none, sometimes
// two): whatever is taken goes back in and comes out the same.
TEST(PlayerImage, RandomImagesRoundTrip) {
  std::mt19937 random(20261222);
  for (int run = 0; run < 300; ++run) {
    const RoomEncoding encoding = run % 2 ? RoomEncoding::base64 : RoomEncoding::raw;
    const size_t room = block_room_size(encoding);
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
    std::string title, back_title;
    if (!take_block(bytes, encoding, *block, error, &title)) {
      EXPECT_NE(error.find("base64"), std::string::npos) << error;
      continue;
    }
    std::vector<uint8_t> again = bytes;
    ASSERT_TRUE(put_block(again, encoding, *block, error, title)) << error;
    auto back = make_test_block();
    ASSERT_TRUE(take_block(again, encoding, *back, error, &back_title)) << error;
    EXPECT_EQ(block_bytes(*back), block_bytes(*block)) << "run " << run;
    EXPECT_EQ(back_title, title) << "run " << run;
    if (encoding == RoomEncoding::raw) {
      // The same but for what followed the title's end, zeros now.
      const size_t kept = at + kIntroDataSize + title.size() + 1;
      const size_t after = at + room;
      EXPECT_TRUE(std::equal(again.begin(), again.begin() + kept, bytes.begin())) << run;
      EXPECT_TRUE(std::equal(again.begin() + after, again.end(), bytes.begin() + after)) << run;
    }
  }
}

}  // namespace
}  // namespace retrace::testing
