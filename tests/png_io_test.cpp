// PNG files: indexed images read and written, and bad files refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/png_io.h"
#include "host/files.h"
#include "support/temp_folder.h"

namespace retrace::testing {
namespace {

using Png = TempFolder;

TEST_F(Png, IndexedRoundTripKeepsIndicesAndPalette) {
  IndexedImage image;
  image.width = 3;
  image.height = 2;
  image.pixels = {0, 1, 2, 255, 7, 1};
  image.palette.assign(256, Rgb8{1, 2, 3});
  image.palette[255] = {255, 254, 253};
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(encode_indexed_png(image, true, png, error)) << error;
  ASSERT_TRUE(save_user_file(path("a.png"), png, error));
  IndexedImage back;
  ASSERT_TRUE(read_indexed_png(path("a.png"), back, error)) << error;
  EXPECT_EQ(back.width, 3u);
  EXPECT_EQ(back.height, 2u);
  EXPECT_EQ(back.pixels, image.pixels);
  ASSERT_EQ(back.palette.size(), 256u);
  EXPECT_EQ(back.palette[255].g, 254);
}

TEST_F(Png, BadFilesGetOneClearMessage) {
  std::vector<uint8_t> rgb(2 * 2 * 3, 9), png;
  std::string error;
  ASSERT_TRUE(encode_rgb_png(2, 2, rgb, png, error));
  ASSERT_TRUE(save_user_file(path("rgb.png"), png, error));
  ASSERT_TRUE(
      save_user_file(path("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + 40), error));
  ASSERT_TRUE(save_user_file(path("text.png"), {'h', 'e', 'l', 'l', 'o'}, error));
  std::vector<uint8_t> flipped = png;
  flipped[20] ^= 0xFF;  // inside IHDR: its CRC no longer matches
  ASSERT_TRUE(save_user_file(path("crc.png"), flipped, error));

  const std::pair<const char*, const char*> cases[] = {
      {"rgb.png", "must be an indexed (palette) PNG"},
      {"cut.png", "corrupt PNG"},
      {"text.png", "not a PNG file"},
      {"crc.png", "corrupt PNG"},
      {"none.png", "no such file"},
  };
  for (const auto& [name, expected] : cases) {
    IndexedImage image;
    EXPECT_FALSE(read_indexed_png(path(name), image, error)) << name;
    EXPECT_NE(error.find(expected), std::string::npos) << name << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace retrace::testing
