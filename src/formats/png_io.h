#pragma once
// PNG images, through libpng: indexed images whose pixel values are palette
// indices (the form every picture in a block takes), and RGB for scaled views.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace retrace {

struct Rgb8 {
  uint8_t r, g, b;
};

struct IndexedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height palette indices, row by row
  std::vector<Rgb8> palette;    // as stored in the file, 1..256 entries
  // The file's transparency chunk: the alpha of the first entries, the rest
  // opaque. Empty when it has none.
  std::vector<uint8_t> alpha;
};

// 8-bit red, green, blue, alpha per pixel, row by row.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// The largest PNG file read.
inline constexpr size_t kMaxPngFile = 64u << 20;

// Reads an indexed (palette) PNG of any bit depth; pixels come out one byte
// each. Anything else is refused with a message that says how to fix it.
bool read_indexed_png(const std::string& path, IndexedImage& image, std::string& error);

// The same for PNG bytes already in memory; `error` then names no file.
bool decode_indexed_png(const std::vector<uint8_t>& bytes, IndexedImage& image, std::string& error);

// Any PNG: an indexed one into `image` (`indexed` true), any other
// (greyscale, truecolour, with or without alpha, of any depth) into `rgba`.
bool decode_any_png(const std::vector<uint8_t>& bytes, IndexedImage& image, RgbaImage& rgba,
                    bool& indexed, std::string& error);

// Encodes an indexed PNG, with a transparency chunk when `alpha` is not
// empty. With `vga_aspect` it carries a pixel-aspect chunk
// saying each pixel is 1.2 times as tall as wide, as on a 4:3 VGA monitor.
bool encode_indexed_png(const IndexedImage& image, bool vga_aspect, std::vector<uint8_t>& png,
                        std::string& error);

// Encodes an 8-bit RGB PNG; `rgb` holds width * height * 3 bytes.
bool encode_rgb_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
                    std::vector<uint8_t>& png, std::string& error);

// Encodes an 8-bit RGBA PNG.
bool encode_rgba_png(const RgbaImage& image, std::vector<uint8_t>& png, std::string& error);

// The palette of the DAC (256 x 6-bit r, g, b) in 8-bit colours.
std::vector<Rgb8> dac_palette(const uint8_t* dac, uint32_t entries = 256);

}  // namespace retrace
