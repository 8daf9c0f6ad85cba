// PNG files: indexed images read and written, and bad files refused.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/png_io.h"
#include "host/files.h"
#include "support/temp_folder.h"

namespace retrace::testing {
namespace {

using Png = TempFolder;

// Encodes small images, saves them in the fixture's temporary folder and reads them back,
// expecting equal pixels and palette from a sound indexed file and a one-line error from the
// others. Two helpers build extra PNG chunks by hand with zlib, and the last test puts them before
// the image data to bound the memory that decoding takes.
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
  // 40 bytes are the 8 of the signature, the 25 of the IHDR chunk and 7 of the next chunk, so the
  // header is whole and the cut shows only after it.
  ASSERT_TRUE(
      save_user_file(path("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + 40), error));
  ASSERT_TRUE(save_user_file(path("text.png"), {'h', 'e', 'l', 'l', 'o'}, error));
  std::vector<uint8_t> flipped = png;
  // Byte 20 is the top byte of the height: 8 bytes of signature, 8 of length and type and 4 of
  // width come before it.
  flipped[20] ^= 0xFF;  // inside IHDR: its CRC no longer matches
  ASSERT_TRUE(save_user_file(path("crc.png"), flipped, error));

  // rgb.png is a sound file refused for its kind alone, and none.png is never written.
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
    // The message has to fit on one line, whatever the cause.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// `png` with `chunk` (its type, then its data) put in `times` times before the first IDAT.
std::vector<uint8_t> with_chunks(const std::vector<uint8_t>& png, const std::string& chunk,
                                 int times) {
  std::vector<uint8_t> one;
  // A PNG chunk's length counts its data without the four letters of the type, so `chunk` must
  // hold at least those four or the subtraction wraps.
  const uint32_t length = static_cast<uint32_t>(chunk.size() - 4);
  // PNG numbers are big-endian: a length of 300 is written 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) one.push_back(static_cast<uint8_t>(length >> shift));
  one.insert(one.end(), chunk.begin(), chunk.end());
  // The CRC covers type and data but not the length. With a wrong one the reader could refuse the
  // file as corrupt before the test shows anything about memory.
  const auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
  for (int shift = 24; shift >= 0; shift -= 8) one.push_back(static_cast<uint8_t>(crc >> shift));
  const std::string bytes(png.begin(), png.end());
  // The search finds the chunk's type, and its length field starts 4 bytes earlier. Inserting at
  // the type would split the chunk.
  const size_t idat = bytes.find("IDAT") - 4;
  std::vector<uint8_t> out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat));
  for (int i = 0; i < times; ++i) out.insert(out.end(), one.begin(), one.end());
  out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(idat), png.end());
  return out;
}

std::string deflated(const std::string& text) {
  // compressBound gives the largest size the result can have. compress2 then sets `size` to the
  // length really written, and the resize below drops the unused end.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  out.resize(size);
  return out;
}

// Compressed text of 7.7 KB a chunk inflates to 7.9 MB: a file of 60 such
// chunks once took half a gigabyte to read. Chunks the kit does not use
// are skipped, so the file costs no more than its image.
TEST_F(Png, UnusedChunksCostNothingToRead) {
  IndexedImage image;
  image.width = 320;
  image.height = 200;
  image.pixels.assign(320 * 200, 1);
  image.palette = {{0, 0, 0}, {10, 20, 30}};
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(encode_indexed_png(image, false, png, error)) << error;
  const std::string text = deflated(std::string(7'900'000, 'A'));
  // The explicit length 13 keeps the zero bytes, at which a plain C string would end: 4 of type, 7
  // of keyword, its ending zero and the compression method 0.
  png = with_chunks(png, std::string("zTXtComment\0\0", 13) + text, 30);
  // Again 13 bytes: type, "Note" and its zero, compression flag 1, method 0, then an empty
  // language and an empty translated keyword. Flag 1 marks the text as compressed.
  png = with_chunks(png, std::string("iTXtNote\0\1\0\0\0", 13) + text, 30);
  png = with_chunks(png, "sPLTcolours\0\x08" + std::string(6000, 'x'), 30);
  // 60 texts of about 7.7 KB and 30 palettes of 6 KB come to some 640 KB, so the file itself stays
  // small beside what it could inflate to.
  ASSERT_LT(png.size(), 1u << 20);

  // Read in a child, whose peak memory is its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child has `png` and `image` from the fork and reports through its exit status alone.
    // _exit ends it without running the parent's test clean-up a second time.
    IndexedImage back;
    std::string why;
    ::_exit(decode_indexed_png(png, back, why) && back.pixels == image.pixels ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the image did not decode";
  // Linux gives ru_maxrss in kilobytes, so the bound is 128 MB. Keeping all 60 inflated texts
  // would take about 60 x 7.9 = 474 MB.
  EXPECT_LT(usage.ru_maxrss, 128 * 1024) << "KB at the peak";
}

}  // namespace
}  // namespace retrace::testing
