// Writes the fuzzers' seed corpus: a few valid blocks at the edges of their
// limits (with keystroke bytes after some), one short file, and small PNGs
// of each bit depth and colour type, one interlaced, one truncated.
//   make_seeds OUT_DIR   (writes OUT_DIR/block/* and OUT_DIR/png/*)
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_block.h"

namespace {

using retrace::IntroData;
namespace t = retrace::testing;

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::vector<uint8_t> with_keys(const IntroData& block, const std::vector<uint16_t>& frames) {
  std::vector<uint8_t> bytes = t::block_bytes(block);
  for (uint16_t f : frames) {
    bytes.push_back(static_cast<uint8_t>(f));
    bytes.push_back(static_cast<uint8_t>(f >> 8));
  }
  return bytes;
}

void on_png_error(png_structp, png_const_charp message) {
  std::fprintf(stderr, "libpng: %s\n", message);
  std::exit(1);
}

void append(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void flush(png_structp) {}

// A width x height image of the given type; sample values run in a pattern
// within the bit depth. Palette images get 1 << depth colours.
std::vector<uint8_t> make_png(uint32_t width, uint32_t height, int depth, int colour_type,
                              bool interlace, bool transparency,
                              const std::string* text = nullptr) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append, flush);
  png_set_IHDR(png, info, width, height, depth, colour_type,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < (1 << depth); ++i) {
      palette.push_back({static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i),
                         static_cast<png_byte>(i * 5)});
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (transparency) {
      png_byte alpha[1] = {0};
      png_set_tRNS(png, info, alpha, 1, nullptr);
    }
  }
  std::string key = "Comment";
  png_text note{};
  if (text != nullptr) {
    note.compression = PNG_TEXT_COMPRESSION_zTXt;
    note.key = key.data();
    note.text = const_cast<char*>(text->c_str());
    note.text_length = text->size();
    png_set_text(png, info, &note, 1);
  }
  png_write_info(png, info);
  const int channels = colour_type == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                       : colour_type == PNG_COLOR_TYPE_RGB        ? 3
                       : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
  const uint32_t max = (1u << depth) - 1;
  std::vector<std::vector<uint8_t>> rows(height);
  std::vector<png_bytep> row_ptrs(height);
  for (uint32_t y = 0; y < height; ++y) {
    // Pack samples MSB first, as PNG stores them.
    std::vector<uint8_t>& row = rows[y];
    row.assign((static_cast<size_t>(width) * channels * depth + 7) / 8, 0);
    for (uint32_t i = 0; i < width * channels; ++i) {
      const uint32_t v = (i + y * 3) % (max + 1);
      if (depth == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = static_cast<size_t>(i) * depth;
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << (8 - depth - bit % 8)));
      }
    }
    row_ptrs[y] = row.data();
  }
  png_write_image(png, row_ptrs.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root / "block");
  std::filesystem::create_directories(root / "png");

  // The test block, with no keys (runs to the retrace limit) and with a key
  // in the opening and one in the scroller; an odd byte at the end has the
  // fuzzer compare the run with the kit's headless engine.
  auto block = t::make_test_block();
  write(root / "block" / "plain", t::block_bytes(*block));
  std::vector<uint8_t> keys = with_keys(*block, {40, 1500});
  keys.push_back(0);
  write(root / "block" / "keys", keys);

  // Edges: the longest text with every byte value 0..127, the last letter
  // next, the widest step, the bottom band, balls at the corners of their
  // band, falling at the last image with no turns left, and a key waiting
  // before the start.
  auto edges = t::make_test_block();
  std::string text;
  for (int i = 0; i < 4095; ++i) text.push_back(static_cast<char>(i % 128));
  t::set_text(*edges, text);
  edges->text_index.set(4094);
  edges->step_counter.set(7);
  t::set_speed(*edges, 8);
  edges->scroll_row = 192;
  t::set_positions(*edges, {{0, 47}, {291, 47}, {0, 142}, {291, 142}});
  edges->ball_direction = retrace::kFalling;
  edges->ball_frame.set(5);
  edges->turns_left = 0;
  std::vector<uint8_t> edge_keys = with_keys(*edges, {0, 900});
  edge_keys.push_back(0);
  write(root / "block" / "edges", edge_keys);

  // No text at all, no balls, the strip standing still, the top row.
  auto still = t::make_test_block();
  t::set_text(*still, "");
  t::set_positions(*still, {});
  t::set_speed(*still, 0);
  still->scroll_row = 0;
  still->text_colour = 0;
  write(root / "block" / "still", with_keys(*still, {700, 701}));

  std::vector<uint8_t> bytes = t::block_bytes(*block);
  bytes.resize(64);
  write(root / "block" / "short", bytes);

  write(root / "png" / "indexed8", make_png(29, 28, 8, PNG_COLOR_TYPE_PALETTE, false, false));
  write(root / "png" / "indexed4", make_png(17, 5, 4, PNG_COLOR_TYPE_PALETTE, false, false));
  write(root / "png" / "indexed2", make_png(9, 3, 2, PNG_COLOR_TYPE_PALETTE, false, true));
  write(root / "png" / "indexed1", make_png(13, 2, 1, PNG_COLOR_TYPE_PALETTE, false, false));
  write(root / "png" / "interlaced", make_png(11, 9, 8, PNG_COLOR_TYPE_PALETTE, true, false));
  write(root / "png" / "rgb", make_png(4, 4, 8, PNG_COLOR_TYPE_RGB, false, false));
  write(root / "png" / "grey", make_png(4, 4, 8, PNG_COLOR_TYPE_GRAY, false, false));
  write(root / "png" / "rgba", make_png(3, 2, 8, PNG_COLOR_TYPE_RGB_ALPHA, false, false));
  write(root / "png" / "grey_alpha", make_png(3, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, false));
  std::vector<uint8_t> cut = make_png(29, 28, 8, PNG_COLOR_TYPE_PALETTE, false, false);
  cut.resize(cut.size() / 2);
  write(root / "png" / "truncated", cut);

  // 64 chunks of compressed text, 7.7 KB each, that inflate to 7.9 MB each:
  // half a gigabyte, had the reader kept them.
  const std::string inflated(7'900'000, 'A');
  std::vector<uint8_t> bomb = make_png(29, 28, 8, PNG_COLOR_TYPE_PALETTE, false, false, &inflated);
  const std::string seen(bomb.begin(), bomb.end());
  const size_t at = seen.find("zTXt") - 4;
  const size_t size = 12 + (size_t{bomb[at]} << 24 | size_t{bomb[at + 1]} << 16 |
                            size_t{bomb[at + 2]} << 8 | bomb[at + 3]);
  const std::vector<uint8_t> chunk(bomb.begin() + static_cast<std::ptrdiff_t>(at),
                                   bomb.begin() + static_cast<std::ptrdiff_t>(at + size));
  for (int i = 1; i < 64; ++i)
    bomb.insert(bomb.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
  write(root / "png" / "text_bomb", bomb);
  return 0;
}
