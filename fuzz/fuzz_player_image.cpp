// Arbitrary bytes as a player image, as export reads the prebuilt ones: the
// room is found only after exactly one marker with a whole room behind it,
// a block taken out goes back in and comes out the same, and a refusal
// says why. The first byte picks the encoding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/player_image.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  if (size == 0) return 0;
  const RoomEncoding encoding = data[0] & 1 ? RoomEncoding::base64 : RoomEncoding::raw;
  const std::vector<uint8_t> image(data + 1, data + size);
  std::string error;
  size_t at = 0;
  auto block = std::make_unique<IntroData>();
  if (!find_block_room(image, encoding, at, error)) {
    if (error.empty()) fuzz::fail("a refused image with no message");
    if (take_block(image, encoding, *block, error))
      fuzz::fail("a block taken from an image with no room");
    return 0;
  }
  const size_t room = block_room_size(encoding);
  if (at < kBlockRoomMarkerSize || at + room > image.size()) fuzz::fail("a room outside the image");
  std::string title;
  if (!take_block(image, encoding, *block, error, &title)) {
    if (error.empty()) fuzz::fail("a refused room with no message");
    return 0;
  }
  std::vector<uint8_t> again = image;
  if (!put_block(again, encoding, *block, error, title))
    fuzz::fail("a taken block does not go back in");
  auto back = std::make_unique<IntroData>();
  std::string back_title;
  if (!take_block(again, encoding, *back, error, &back_title))
    fuzz::fail("a put block cannot be taken");
  if (std::memcmp(back.get(), block.get(), sizeof(IntroData)) != 0) fuzz::fail("the block changed");
  if (back_title != title) fuzz::fail("the title changed");
  // A raw image is the same but for bytes after the title's end, which are zeros now.
  if (encoding == RoomEncoding::raw) {
    const size_t title_at = at + kIntroDataSize;
    const size_t kept = title_at + title.size() + 1;
    if (!std::equal(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(kept),
                    image.begin()) ||
        !std::equal(again.begin() + static_cast<std::ptrdiff_t>(at + room), again.end(),
                    image.begin() + static_cast<std::ptrdiff_t>(at + room))) {
      fuzz::fail("a raw room changed");
    }
  }
  return 0;
}
