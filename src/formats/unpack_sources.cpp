// From a block back to its sources: the other half of build_from_manifest.
#include <cstdio>
#include <cstring>

#include "core/block_limits.h"
#include "formats/block_check.h"
#include "formats/colour_match.h"
#include "formats/manifest.h"
#include "formats/message_text.h"
#include "formats/number_text.h"
#include "formats/palette_file.h"
#include "formats/png_io.h"

namespace retrace {

namespace {

// True for a size of 0, so an empty area counts as holding nothing but the fill.
bool all_are(const uint8_t* bytes, size_t size, uint8_t value) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// Hex digits of the bytes that differ from the build's default fill, dropping
// a run of default bytes at the end (the build puts them back). Long runs go
// on several lines of a multi-line string; whitespace in them is ignored.
std::string hex_value(const uint8_t* bytes, size_t size, uint8_t standard) {
  while (size > 0 && bytes[size - 1] == standard) --size;
  // Compared with the trimmed size: a large area with only three unusual bytes at its front still
  // fits on one line. A 40-byte value becomes a line of 32 bytes and a line of 8.
  constexpr size_t kPerLine = 32;
  std::string digits;
  for (size_t i = 0; i < size; ++i) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    if (size > kPerLine && i % kPerLine == 0) digits += "\n";
    digits += buf;
  }
  return size > kPerLine ? "\"\"\"" + digits + "\n\"\"\"" : "\"" + digits + "\"";
}

// The block supplies the first kOpeningColours entries; `entries` should be no smaller, since
// resize would then cut real colours off.
std::vector<Rgb8> opening_colours(const IntroData& b, uint32_t entries) {
  std::vector<Rgb8> colours = dac_palette(b.opening_palette, kOpeningColours);
  // Colours past the opening's are never loaded for it; magenta marks them in an editor.
  colours.resize(entries, Rgb8{255, 0, 255});
  return colours;
}

// With `transparent_zero`, colour 0 is marked transparent in the PNG, so
// that it stays the transparent colour when an image tool renumbers it.
bool opening_png(const IntroData& b, uint32_t width, uint32_t height, const uint8_t* pixels,
                 size_t stride, bool transparent_zero, std::vector<uint8_t>& png,
                 std::string& error) {
  // Copies row by row through `stride`, so that the image's pixels end up packed without gaps, and
  // notes the highest index on the way.
  IndexedImage image;
  image.width = width;
  image.height = height;
  uint8_t top = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = pixels[y * stride + x];
      image.pixels.push_back(v);
      if (v > top) top = v;
    }
  }
  // Each pixel needs a palette entry to point at. The short palette is enough while the highest
  // index is below kOpeningColours; a single pixel at or above it calls for all 256 entries.
  image.palette = opening_colours(b, top < kOpeningColours ? kOpeningColours : 256u);
  // One alpha entry is enough: it makes colour 0 fully transparent, and colours without an entry
  // are opaque.
  if (transparent_zero) image.alpha = {0};
  return encode_indexed_png(image, false, png, error);
}

}  // namespace

// Checks the block, writes the manifest text, then encodes the palette, the images and the scroll
// text that the manifest names. On failure `error` is set and `files` may already hold part of the
// set, so it is of use only when the result is true.
bool unpack_sources(const IntroData& b, std::vector<SourceFile>& files, std::string& error) {
  files.clear();
  // Has to come first: the code below indexes with counts, lengths and the letters' colour taken
  // from the block and does not test them again.
  const std::vector<std::string> problems =
      check_block(reinterpret_cast<const uint8_t*>(&b), sizeof b);
  if (!problems.empty()) {
    error = "not a valid block: " + problems.front();
    return false;
  }
  const size_t message = message_length(b);
  const size_t balls = ball_count(b);
  const size_t text = text_length(b);
  const bool rising = b.ball_direction == kRising;

  // Grows into the whole manifest. The file names written into it must stay the same as those
  // given to `files` further down, or a build would look for files that were not unpacked.
  std::string t;
  t += "# Intro sources: build the block with  retrace build intro.toml -o intro.block\n";
  t += "# File names are relative to this file's folder.\n\n";
  t += "# Printed on the text screen when the intro ends (at most " +
       std::to_string(kMaxMessageLength) + " characters of code page 437, no \"$\").\n";
  t += "message = " + toml_string_from_cp437(b.message, message) + "\n\n";
  // "key = value" with its comment lined up.
  auto line = [&t](const std::string& setting, const std::string& comment) {
    // Comments start at column 25: "turns = 5" has 9 characters and gets 16 spaces. A setting of
    // 25 characters or more still gets one space, so that the "#" stands apart.
    t += setting + std::string(setting.size() < 25 ? 25 - setting.size() : 1, ' ') + "# " +
         comment + "\n";
  };
  t += "[opening]\n";
  line("palette = \"opening.pal\"", "JASC-PAL, " + std::to_string(kOpeningColours) + " colours");
  line("title = \"title.png\"", "indexed PNG, " + size_text(kTitleWidth, kTitleHeight) +
                                    ", shown at " + point_text(kTitleX, kTitleY));
  line("credit = \"credit.png\"", "indexed PNG, " + size_text(kCreditWidth, kCreditHeight) +
                                      ", shown at " + point_text(kCreditX, kCreditY));
  line("balls = \"balls.png\"", "indexed PNG, " + size_text(kBallImages * kBallWidth, kBallHeight) +
                                    ": six " + size_text(kBallWidth, kBallHeight) +
                                    " balls, largest first");
  line("turns = " + std::to_string(b.turns_left), "direction changes before the wipe");
  line("frame = " + std::to_string(b.ball_frame.get()), "ball image drawn first");
  // A direction byte other than kRising is written as "D"; if it is not kFalling either,
  // direction_byte under [raw] keeps its exact value.
  line(std::string("direction = \"") + (rising ? "U" : "D") + "\"",
       "\"U\" grows the frame number, \"D\" shrinks it");
  t += "# Top-left corners [x, y] of the balls; later balls are drawn over earlier ones.\n";
  t += "positions = [";
  for (size_t i = 0; i < balls; ++i) {
    // A position is one screen offset, y * kScreenWidth + x. On a screen 320 wide, 6410 comes
    // apart into x = 10 and y = 20.
    const uint16_t o = b.positions[i].get();
    // Five positions to a line. The comma after the last one is allowed in a TOML array.
    t += (i % 5 == 0 ? "\n  " : " ");
    t += "[" + std::to_string(o % kScreenWidth) + ", " + std::to_string(o / kScreenWidth) + "],";
  }
  // Without balls the array closes on the same line, as "positions = []".
  t += balls > 0 ? "\n]\n\n" : "]\n\n";
  t += "[picture]\n";
  line("image = \"picture.png\"", "indexed PNG, " + size_text(kScreenWidth, kScreenHeight) +
                                      "; its " + std::to_string(kPictureColours) +
                                      " colours are the palette");
  t += "\n[scroller]\n";
  line("text_file = \"scroll.txt\"", "bytes 0.." + std::to_string(kMaxTextByte) + ", at most " +
                                         std::to_string(kMaxTextLength) + " of them");
  // By colour where the picture palette holds it once, so that a renumbered
  // picture keeps it; by index otherwise.
  std::vector<Dac6> picture_dac;
  for (uint32_t i = 0; i < kPictureColours; ++i) {
    picture_dac.push_back(
        {b.picture_palette[3 * i], b.picture_palette[3 * i + 1], b.picture_palette[3 * i + 2]});
  }
  // Compared as DAC values, before widening to 8 bits, so the test for a repeated colour uses
  // exactly what the block stores.
  const Dac6 letters = picture_dac[b.text_colour];
  if (entries_of(picture_dac, letters).size() == 1) {
    const Rgb8 c = {dac_to_8bit(letters.r), dac_to_8bit(letters.g), dac_to_8bit(letters.b)};
    line("colour = \"" + hex_colour(c) + "\"",
         "the letters' colour, found in the picture's palette (or an index 0..255)");
  } else {
    // If entries 15 and 200 held the same colour, its value could not say which of them is meant;
    // the index can.
    line("colour = " + std::to_string(b.text_colour), "palette index of the letters");
  }
  line("row = " + std::to_string(b.scroll_row), "top row of the " + std::to_string(kStripRows) +
                                                    "-row band, 0.." +
                                                    std::to_string(kMaxScrollRow));
  line("speed = " + std::to_string(b.scroll_speed.get()), "pixels per frame, even");

  // Everything else a build would not make by itself.
  std::string raw;
  // Adds a key only when its area differs from the fill the build would use, so a block without
  // such differences leaves `raw` empty and gets no [raw] section.
  auto bytes = [&](const char* key, const uint8_t* p, size_t size, uint8_t standard) {
    if (!all_are(p, size, standard))
      raw += std::string(key) + " = " + hex_value(p, size, standard) + "\n";
  };
  bytes("reserved", b.reserved, sizeof b.reserved, kReservedFill);
  // The byte that ends the message belongs to neither part, hence the 1 in both places: after a
  // message of 10 characters the tail starts at byte 11 and has kMessageBytes - 11 bytes.
  bytes("message_tail", b.message + message + 1, kMessageBytes - message - 1, kMessageTailFill);
  bytes("strip_area", b.strip_area, sizeof b.strip_area, kStripFill);
  if (b.text_index.get() != kDefaultTextIndex) {
    raw += "text_index = " + std::to_string(b.text_index.get()) + "\n";
  }
  if (b.step_counter.get() != kDefaultStepCounter) {
    raw += "step_counter = " + std::to_string(b.step_counter.get()) + "\n";
  }
  bytes("glyph_font_area", b.glyph_font_area, sizeof b.glyph_font_area, kGlyphFontAreaFill);
  // positions[balls] ends the list, so the tail starts one word later and runs through
  // positions[kMaxBalls], two bytes a word. With kMaxBalls balls there is no tail, and the address
  // past the end is not formed.
  if (balls < kMaxBalls) {
    bytes("positions_tail", reinterpret_cast<const uint8_t*>(&b.positions[balls + 1]),
          2 * (kMaxBalls - balls), kPositionsTailFill);
  }
  if (!rising && b.ball_direction != kFalling) {
    raw += "direction_byte = " + std::to_string(b.ball_direction) + "\n";
  }
  // If the text filled the whole area, the unsigned size kTextBytes - text - 1 would wrap round to
  // a huge number.
  if (text < kTextBytes) {
    bytes("text_tail", b.scroll_text + text + 1, kTextBytes - text - 1, kTextTailFill);
  }
  if (!raw.empty()) {
    t += "\n# Bytes the player never reads, and working state, exactly as in the block.\n";
    t += "[raw]\n" + raw;
  }
  // The manifest goes in first, ahead of the files it refers to.
  files.push_back({kManifestName, std::vector<uint8_t>(t.begin(), t.end())});

  const std::string pal = format_jasc_pal(dac_palette(b.opening_palette, kOpeningColours));
  files.push_back({"opening.pal", std::vector<uint8_t>(pal.begin(), pal.end())});

  std::vector<uint8_t> png;
  if (!opening_png(b, kTitleWidth, kTitleHeight, b.title_banner, kTitleWidth, false, png, error))
    return false;
  files.push_back({"title.png", png});
  if (!opening_png(b, kCreditWidth, kCreditHeight, b.credit_banner, kCreditWidth, false, png,
                   error))
    return false;
  files.push_back({"credit.png", png});
  // The block stores the balls one after another, each as its own run of rows; the PNG shows them
  // side by side, so rows of different balls have to be interleaved.
  std::vector<uint8_t> strip(static_cast<size_t>(kBallImages) * kBallBytes);
  for (uint32_t k = 0; k < kBallImages; ++k) {
    for (uint32_t y = 0; y < kBallHeight; ++y) {
      // With six balls 16 pixels wide, a strip row is 96 bytes, and row 1 of ball 2 lands at 1 *
      // 96 + 2 * 16 = 128.
      std::memcpy(&strip[y * kBallImages * kBallWidth + k * kBallWidth],
                  b.ball_frames + k * kBallBytes + y * kBallWidth, kBallWidth);
    }
  }
  // Only the balls ask for a transparent colour 0; the two banners are written fully opaque.
  if (!opening_png(b, kBallImages * kBallWidth, kBallHeight, strip.data(), kBallImages * kBallWidth,
                   true, png, error)) {
    return false;
  }
  files.push_back({"balls.png", png});

  // The picture has a palette of its own, so it is put together here and not through opening_png,
  // which would give it the opening's colours.
  IndexedImage picture;
  picture.width = kScreenWidth;
  picture.height = kScreenHeight;
  picture.pixels.assign(b.picture, b.picture + kScreenBytes);
  picture.palette = dac_palette(b.picture_palette, kPictureColours);
  if (!encode_indexed_png(picture, false, png, error)) return false;
  files.push_back({"picture.png", png});

  // The bytes go out as they are, without the one that ends the text in the block.
  files.push_back({"scroll.txt", std::vector<uint8_t>(b.scroll_text, b.scroll_text + text)});
  return true;
}

}  // namespace retrace
