// Inputs the fuzzers (fuzz/) found that once broke something, each kept as
// it was found. Run under the sanitizer build, a leak or a stray access in
// any of them fails the test there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "host/files.h"
#include "support/temp_folder.h"

namespace retrace::testing {
namespace {

struct PngFinding {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;  // part of the expected refusal
};

// A 13 x 2 1-bit indexed image whose IDAT fails its CRC: libpng gave up
// inside the row reading and the row table was leaked.
const std::vector<uint8_t> kBadIdatCrc = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x00, 0x02, 0x01, 0x03, 0x00, 0x00, 0x00, 0xb9,
    0x73, 0xc4, 0xea, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4c, 0x54, 0x45, 0x00, 0xff, 0x00, 0x25,
    0xfe, 0x05, 0xab, 0xd0, 0xc2, 0xf4, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x08,
    0x99, 0x63, 0x08, 0x0d, 0x60, 0x58, 0xb5, 0x02, 0x00, 0x04, 0xeb, 0x01, 0xf8, 0x5a, 0xf5,
    0x0b, 0x7d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xa6, 0x42, 0x60, 0x82};

// A 13 x 1 2-bit indexed image with a palette of two colours whose pixels
// use colour 3: it was taken as it stood (only our encoder refused it).
const std::vector<uint8_t> kPastThePalette = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x0d, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x78,
    0x47, 0xcc, 0x94, 0x00, 0x00, 0x00, 0x06, 0x50, 0x4c, 0x54, 0x45, 0x00, 0xff, 0x00, 0x25,
    0xfe, 0x05, 0xab, 0xd0, 0xc2, 0xf4, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x08,
    0x99, 0x63, 0x08, 0x60, 0xb5, 0x0d, 0x58, 0x02, 0x00, 0x04, 0xeb, 0x01, 0xf8, 0x5f, 0xcd,
    0xba, 0xbe, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A sound 13 x 1 image with an sPLT chunk after its header that claims
// 2 GB and holds a few bytes: libpng allocated the claimed length first.
std::vector<uint8_t> huge_chunk_png() {
  IndexedImage image;
  image.width = 13;
  image.height = 1;
  image.palette = {{0, 0, 0}, {255, 255, 255}};
  image.pixels.assign(13, 1);
  std::vector<uint8_t> png;
  std::string error;
  EXPECT_TRUE(encode_indexed_png(image, false, png, error)) << error;
  const std::vector<uint8_t> chunk = {0x78, 0x00, 0x06, 0x00, 's', 'P', 'L', 'T', 0x00, 0xff, 0x00};
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // signature 8 + IHDR 25
  return png;
}

using FuzzFindings = TempFolder;

TEST_F(FuzzFindings, PngRefused) {
  const std::vector<PngFinding> findings = {
      {"IDAT CRC error while reading rows", kBadIdatCrc, "corrupt PNG: "},
      {"pixels past the palette", kPastThePalette,
       "corrupt PNG: the pixel at (9, 0) is colour 3 but the palette has only 2 colours"},
      {"a chunk claiming 2 GB", huge_chunk_png(),
       "corrupt PNG: the sPLT chunk at byte 33 claims 2013267456 bytes but only 52 follow "
       "(truncated)"},
  };
  for (const auto& f : findings) {
    IndexedImage image;
    std::string error;
    EXPECT_FALSE(decode_indexed_png(f.bytes, image, error)) << f.name;
    EXPECT_EQ(error.rfind(f.message, 0), 0u) << f.name << ": " << error;
  }
  // Through a file, the message names it first.
  const std::string file = path("past_palette.png");
  std::string error;
  ASSERT_TRUE(save_user_file(file, kPastThePalette, error)) << error;
  IndexedImage image;
  EXPECT_FALSE(read_indexed_png(file, image, error));
  EXPECT_EQ(error.rfind(file + ": corrupt PNG: the pixel at (9, 0)", 0), 0u) << error;
}

}  // namespace
}  // namespace retrace::testing
