/*
 * Decodes and encodes PNG images in memory through libpng, with callbacks that read from and
 * append to byte vectors. Decoding checks the signature and the chunk lengths first, then lets
 * libpng fill either an indexed image or, if the caller accepts one, an RGBA image, and finally
 * checks indexed pixels against the palette. Encoding checks the buffer size, then writes row by
 * row. libpng reports errors by jumping back into decode or encode, so the error text and the
 * buffers live in their callers, which turn a failure into a message.
 */
#include "formats/png_io.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "host/files.h"
#include "platform/vga.h"

namespace retrace {

namespace {

// The read position in a PNG held in memory. It does not own the bytes, which must outlive the
// decoding.
struct ReadSource {
  const std::vector<uint8_t>* bytes;
  size_t at;
};

// Carries libpng's error text out past the jump, so it must belong to a function above the one
// that calls setjmp.
struct ErrorSink {
  std::string message;
};

// libpng requires that an error handler does not return; this one jumps to the setjmp in decode or
// encode. The first message is kept, as it is nearest to the cause.
void on_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  if (sink != nullptr && sink->message.empty()) sink->message = message;
  png_longjmp(png, 1);
}

// Without a handler of our own, libpng would print its warnings to stderr.
void on_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
  // png_error does not return, so the copy below runs only when all the bytes asked for are there.
  if (src->at + length > src->bytes->size()) png_error(png, "the file ends too soon (truncated)");
  std::memcpy(out, src->bytes->data() + src->at, length);
  src->at += length;
}

void write_to_memory(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Needed although it does nothing: given no flush function, libpng falls back to one that takes
// the io pointer for a FILE.
void flush_nothing(png_structp) {}

const char* colour_type_name(int type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      return "greyscale";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "greyscale with alpha";
    case PNG_COLOR_TYPE_RGB:
      return "RGB (truecolour)";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "RGBA (truecolour with alpha)";
    default:
      return "not indexed";
  }
}

// Runs libpng's decoding; a separate function so setjmp's frame holds no C++
// objects. Whatever it allocates belongs to the caller (`rows`): a local
// changed after setjmp is lost when libpng jumps back on an error.
// With `rgba`, an image that is not indexed is read into it as 8-bit RGBA.
bool decode(const std::vector<uint8_t>& bytes, IndexedImage& image, RgbaImage* rgba,
            ErrorSink& sink, int& colour_type, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  ReadSource src{&bytes, 0};
  // Control comes here a second time, with a nonzero result, when on_error jumps. `png` and `info`
  // are set before this point and not assigned again until they are destroyed, so they are still
  // good for the cleanup.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, read_from_memory);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // The PNG fuzzer's own build: let mutated chunks past their checksums.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
  // Our images are small; refuse absurd headers before allocating for them.
  png_set_user_limits(png, 4096, 4096);
  // A picture's cost is its image: chunks we do not use (text, ICC profiles,
  // suggested palettes, ...) are skipped unread, so that a small file of
  // compressed text cannot inflate to gigabytes. -1 keeps IHDR, PLTE, tRNS,
  // IDAT and IEND; the caps hold should a later chunk be kept after all.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // With these caps a kept chunk may take at most 1 MiB, and at most 32 of them are stored.
  png_set_chunk_malloc_max(png, 1u << 20);
  png_set_chunk_cache_max(png, 32);
  png_read_info(png, info);
  // Stored in the caller's variable before anything is refused, so that decode_png can tell an
  // image of the wrong kind from a broken one.
  colour_type = png_get_color_type(png, info);
  if (colour_type != PNG_COLOR_TYPE_PALETTE && rgba != nullptr) {
    // Greyscale, truecolour, 16-bit and a transparency chunk all become 8-bit RGBA.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Gives images without alpha an opaque one, so that each pixel takes the 4 bytes the row
    // pointers below count on.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rgba->width = png_get_image_width(png, info);
    rgba->height = png_get_image_height(png, info);
    // The size is computed in size_t, not 32 bits. With the limits above it is at most 4096 * 4096
    // * 4 bytes, 64 MiB. The row pointers point into this vector, so it must not be resized until
    // reading ends.
    rgba->rgba.assign(static_cast<size_t>(rgba->width) * rgba->height * 4, 0);
    rows.resize(rgba->height);
    for (uint32_t y = 0; y < rgba->height; ++y)
      rows[y] = rgba->rgba.data() + static_cast<size_t>(y) * rgba->width * 4;
    png_read_image(png, rows.data());
    // Reads on to the end of the file's chunks, so damage behind the pixels fails the decoding
    // too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
  }
  // The caller wants indexed images only. No error text is set here; decode_png builds the reason
  // from the colour type.
  if (colour_type != PNG_COLOR_TYPE_PALETTE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  // Spreads 1, 2 and 4-bit indices to one per byte, without which rows would not match the width:
  // 320 pixels of 4 bits arrive as 160 bytes packed, but 320 here.
  if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
  png_read_update_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &palette, &entries);
  image.palette.clear();
  // The entries belong to libpng and go away with its structures, so they are copied.
  for (int i = 0; i < entries; ++i)
    image.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
  image.alpha.clear();
  png_bytep alpha = nullptr;
  int alphas = 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS) &&
      png_get_tRNS(png, info, &alpha, &alphas, nullptr) != 0 && alpha != nullptr) {
    // The chunk may cover only the first palette entries; those without a value are opaque. The
    // cap keeps `alpha` no longer than the palette.
    image.alpha.assign(alpha, alpha + std::min(alphas, entries));
  }
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
  rows.resize(image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    rows[y] = image.pixels.data() + static_cast<size_t>(y) * image.width;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// A chunk type from a broken file may be any four bytes.
std::string printable(std::string type) {
  for (char& c : type) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) c = '?';
  }
  return type;
}

// libpng allocates a chunk's stated length before it reads the chunk, so a
// 100-byte file claiming a 2 GB chunk cost 2 GB. The whole file is in
// memory: refuse any chunk that runs past its end before libpng sees it.
bool chunks_fit(const std::vector<uint8_t>& bytes, std::string& error) {
  // Starts behind the 8-byte signature, which the caller has checked is there. `at` never passes
  // the end, because a chunk is stepped over only after it was found to fit, so the subtractions
  // cannot wrap.
  size_t at = 8;
  while (bytes.size() - at >= 8) {
    const uint8_t* p = bytes.data() + at;
    // PNG lengths are big-endian: the bytes 00 00 01 00 mean 256.
    const uint32_t length =
        uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    const std::string type(reinterpret_cast<const char*>(p + 4), 4);
    const size_t left = bytes.size() - at - 8;
    // The chunk needs its data and a 4-byte checksum. In a 100-byte file, a chunk at byte 33 has
    // 100 - 33 - 8 = 59 bytes left, so it can hold 55 of data. Comparing with `left` first keeps
    // the second subtraction from wrapping.
    if (length > left || left - length < 4) {
      const size_t data = left < 4 ? 0 : left - 4;
      error = "corrupt PNG: the " + printable(type) + " chunk at byte " + std::to_string(at) +
              " claims " + std::to_string(length) + " bytes but only " + std::to_string(data) +
              " follow (truncated)";
      return false;
    }
    if (type == "IEND") break;
    // 12 is the length, the type and the checksum, 4 bytes each. The first chunk, with 13 bytes of
    // data, leads from 8 to 33.
    at += 12 + size_t{length};
  }
  return true;
}

}  // namespace

namespace {

// A null `rgba` means that only an indexed image will do. `indexed` is set even on failure, and
// stays false if the header could not be read.
bool decode_png(const std::vector<uint8_t>& bytes, IndexedImage& image, RgbaImage* rgba,
                bool& indexed, std::string& error) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    error = "not a PNG file";
    return false;
  }
  if (!chunks_fit(bytes, error)) return false;
  ErrorSink sink;
  int colour_type = -1;
  std::vector<png_bytep> rows;
  const bool decoded = decode(bytes, image, rgba, sink, colour_type, rows);
  indexed = colour_type == PNG_COLOR_TYPE_PALETTE;
  // An RGBA image is complete here; the check below is for palette indices.
  if (decoded && !indexed) return true;
  if (!decoded) {
    if (rgba == nullptr && colour_type >= 0 && colour_type != PNG_COLOR_TYPE_PALETTE) {
      error = std::string("the image is ") + colour_type_name(colour_type) +
              ", it must be an indexed (palette) PNG whose pixel values are palette indices;"
              " convert it to indexed colour in your editor (for example Image > Mode > Indexed)";
    } else {
      error =
          "corrupt PNG: " + (sink.message.empty() ? std::string("cannot decode") : sink.message);
    }
    return false;
  }
  // libpng leaves it to us: a value past the palette has no colour.
  const size_t colours = image.palette.size();
  // Pixels are stored row by row, so the index gives the place: at width 320, pixel 321 is (1, 1).
  // With 16 colours the highest valid value is 15.
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    if (image.pixels[i] >= colours) {
      error = "corrupt PNG: the pixel at (" + std::to_string(i % image.width) + ", " +
              std::to_string(i / image.width) + ") is colour " + std::to_string(image.pixels[i]) +
              " but the palette has only " + std::to_string(colours) + " colours";
      return false;
    }
  }
  return true;
}

}  // namespace

bool decode_indexed_png(const std::vector<uint8_t>& bytes, IndexedImage& image,
                        std::string& error) {
  bool indexed = false;
  return decode_png(bytes, image, nullptr, indexed, error);
}

// `indexed` tells which of the two images was filled.
bool decode_any_png(const std::vector<uint8_t>& bytes, IndexedImage& image, RgbaImage& rgba,
                    bool& indexed, std::string& error) {
  return decode_png(bytes, image, &rgba, indexed, error);
}

bool read_indexed_png(const std::string& path, IndexedImage& image, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, kMaxPngFile, bytes, error)) return false;
  if (!decode_indexed_png(bytes, image, error)) {
    // Decoding knows nothing of the file, so its path is added here; an error from read_file is
    // passed on as it is.
    error = shown_path(path) + ": " + error;
    return false;
  }
  return true;
}

namespace {

// `pixels` must hold `height` rows of `bytes_per_row` bytes, which the callers check beforehand.
// After a failure `out` may hold the start of a PNG.
bool encode(uint32_t width, uint32_t height, int colour_type, const uint8_t* pixels,
            uint32_t bytes_per_row, const IndexedImage* indexed, bool vga_aspect,
            std::vector<uint8_t>& out, ErrorSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  png_color plte[256];
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, write_to_memory, flush_nothing);
  png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed != nullptr) {
    const std::vector<Rgb8>& palette = indexed->palette;
    // Bounds the copy to the 256 entries of `plte`; colours beyond that are not written.
    const size_t n = std::min<size_t>(palette.size(), 256);
    for (size_t i = 0; i < n; ++i) plte[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, plte, static_cast<int>(n));
    // PNG allows no more alpha values than palette entries. With none at all, the chunk is left
    // out and the image is opaque.
    const size_t alphas = std::min(indexed->alpha.size(), n);
    if (alphas > 0) {
      png_set_tRNS(png, info, indexed->alpha.data(), static_cast<int>(alphas), nullptr);
    }
  }
  // 6 pixels a unit across, 5 down: each pixel 1.2 times as tall as wide.
  if (vga_aspect) png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
  // Writes the chunks that come before the pixels, so palette, alpha and aspect must be set by
  // now.
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    png_write_row(png, pixels + static_cast<size_t>(y) * bytes_per_row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool encode_indexed_png(const IndexedImage& image, bool vga_aspect, std::vector<uint8_t>& png,
                        std::string& error) {
  ErrorSink sink;
  png.clear();
  // An indexed PNG cannot go without a palette, and a pixel count that does not match the size
  // would make encode read past the buffer. Whether each index lies within the palette is not
  // checked here.
  if (image.palette.empty() ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
    error = "cannot encode PNG: image and palette do not match";
    return false;
  }
  if (!encode(image.width, image.height, PNG_COLOR_TYPE_PALETTE, image.pixels.data(), image.width,
              &image, vga_aspect, png, sink)) {
    error = "cannot encode PNG: " + sink.message;
    return false;
  }
  return true;
}

bool encode_rgb_png(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
                    std::vector<uint8_t>& png, std::string& error) {
  ErrorSink sink;
  png.clear();
  // Three bytes a pixel, in size_t so that a large size cannot wrap in 32 bits: 320 x 200 needs
  // 192000.
  if (rgb.size() != static_cast<size_t>(width) * height * 3) {
    error = "cannot encode PNG: wrong pixel count";
    return false;
  }
  if (!encode(width, height, PNG_COLOR_TYPE_RGB, rgb.data(), width * 3, nullptr, false, png,
              sink)) {
    error = "cannot encode PNG: " + sink.message;
    return false;
  }
  return true;
}

bool encode_rgba_png(const RgbaImage& image, std::vector<uint8_t>& png, std::string& error) {
  ErrorSink sink;
  png.clear();
  if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    error = "cannot encode PNG: wrong pixel count";
    return false;
  }
  if (!encode(image.width, image.height, PNG_COLOR_TYPE_RGB_ALPHA, image.rgba.data(),
              image.width * 4, nullptr, false, png, sink)) {
    error = "cannot encode PNG: " + sink.message;
    return false;
  }
  return true;
}

// `dac` must hold 3 * `entries` bytes, red, green and blue in turn, so entry 2 is at bytes 6 to 8.
// Each component is a 6-bit level: 63 becomes 255 and 32 becomes 130.
std::vector<Rgb8> dac_palette(const uint8_t* dac, uint32_t entries) {
  std::vector<Rgb8> out(entries);
  for (uint32_t i = 0; i < entries; ++i) {
    out[i] = {dac_to_8bit(dac[3 * i]), dac_to_8bit(dac[3 * i + 1]), dac_to_8bit(dac[3 * i + 2])};
  }
  return out;
}

}  // namespace retrace
