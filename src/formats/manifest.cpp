// A build in three steps: read the manifest (manifest_read.cpp), load the
// files it names, lay out the block.
#include "formats/manifest.h"

#include <cstdio>
#include <cstring>

#include "core/block_limits.h"
#include "formats/block_check.h"
#include "formats/manifest_read.h"
#include "formats/number_text.h"
#include "formats/palette_file.h"
#include "formats/png_io.h"
#include "host/files.h"
#include "host/paths.h"
#include "platform/vga.h"

namespace retrace {

namespace {

// The files a manifest names, each read and checked in full.
struct Sources {
  std::vector<Rgb8> opening_colours;
  IndexedImage title, credit, balls, picture;
  std::vector<uint8_t> text;
};

// " (and N more)" after the first of `count` findings.
std::string and_more(size_t count) {
  return count > 1 ? " (and " + std::to_string(count - 1) + " more)" : std::string();
}

// A file the manifest names, as messages show it.
std::string shown_source(const Manifest& m, const std::string& name) {
  return shown_path(join_path(m.folder, name));
}

void load_opening_palette(const Folder& folder, const Manifest& m, std::vector<Rgb8>& colours,
                          std::vector<std::string>& errors, std::vector<std::string>& warnings) {
  const std::string path = shown_source(m, *m.palette);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_file_inside(folder, *m.palette, kMaxTextFile, bytes, error)) {
    errors.push_back(error);
  } else if (!parse_jasc_pal(path, bytes, colours, error)) {
    errors.push_back(error);
  } else if (colours.size() < kOpeningColours) {
    errors.push_back(path + ": " + std::to_string(colours.size()) +
                     " colours, the opening palette needs " + std::to_string(kOpeningColours) +
                     " (entries " + range_text(0, kOpeningColours - 1) + ")");
  } else if (colours.size() > kOpeningColours) {
    warnings.push_back(path + ": warning: " + std::to_string(colours.size()) +
                       " colours; the opening loads the first " + std::to_string(kOpeningColours) +
                       ", the rest are ignored");
  }
}

bool load_png(const Folder& folder, const Manifest& m, const std::string& name, uint32_t width,
              uint32_t height, const std::string& what, IndexedImage& image,
              std::vector<std::string>& errors) {
  const std::string path = shown_source(m, name);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_file_inside(folder, name, kMaxPngFile, bytes, error)) {
    errors.push_back(error);
    return false;
  }
  if (!decode_indexed_png(bytes, image, error)) {
    errors.push_back(path + ": " + error);
    return false;
  }
  if (image.width != width || image.height != height) {
    errors.push_back(path + ": " + size_text(image.width, image.height) + " pixels, " + what +
                     " must be " + size_text(width, height));
    return false;
  }
  return true;
}

// The opening loads colours 0..111 only; a higher index shows whatever the
// display holds there.
void warn_unloaded(const std::string& path, const IndexedImage& image, uint32_t x0, uint32_t w,
                   const std::string& what, std::vector<std::string>& warnings) {
  size_t count = 0;
  uint32_t fx = 0, fy = 0;
  uint8_t fv = 0;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = x0; x < x0 + w; ++x) {
      const uint8_t v = image.pixels[static_cast<size_t>(y) * image.width + x];
      if (v >= kOpeningColours && count++ == 0) {
        fx = x;
        fy = y;
        fv = v;
      }
    }
  }
  if (count > 0) {
    warnings.push_back(path + ": warning: " + what + " pixel (" + std::to_string(fx) + ", " +
                       std::to_string(fy) + ") is " + std::to_string(fv) + and_more(count) +
                       ", at or above " + std::to_string(kOpeningColours) +
                       ": the opening loads colours " + range_text(0, kOpeningColours - 1) +
                       " only, so it shows an unloaded colour");
  }
}

// The scroller's text, inline or from its file, then its limits.
void load_text(const Folder& folder, const Manifest& m, std::vector<uint8_t>& text,
               std::vector<std::string>& errors, std::vector<std::string>& warnings) {
  text.clear();
  std::string error;
  if (m.text) {
    size_t bad = 0;
    if (!bytes_from_toml_string(*m.text, text, bad)) {
      errors.push_back(m.text_at + "scroller.text: character " + std::to_string(bad) +
                       " is above U+00FF; text characters must be " + range_text(0, kMaxTextByte));
      text.clear();
    }
  } else if (m.text_file) {
    if (!read_file_inside(folder, *m.text_file, kMaxTextFile, text, error)) {
      errors.push_back(error);
      text.clear();
    }
  }
  const std::string name =
      m.text ? shown_path(m.path) + ": scroller.text" : shown_source(m, m.text_file.value_or(""));
  if (text.size() > kMaxTextLength) {
    errors.push_back(name + ": " + std::to_string(text.size()) + " bytes of text, at most " +
                     std::to_string(kMaxTextLength) + " (one byte is kept for the end mark)");
    return;
  }
  size_t controls = 0, first_control = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] > kMaxTextByte) {
      errors.push_back(name + ": byte " + std::to_string(i) + " is " + hex_text(text[i], 2) +
                       ", text bytes must be " + range_text(0, kMaxTextByte) + " (plain ASCII)");
      break;
    }
    if ((text[i] < 0x20 || text[i] == 0x7F) && controls++ == 0) first_control = i;
  }
  if (controls > 0) {
    warnings.push_back(name + ": warning: byte " + std::to_string(first_control) + " is " +
                       hex_text(text[first_control], 2) + and_more(controls) +
                       ", a control character; the scroller draws its font glyph (an editor may"
                       " have added a line break at the end)");
  }
}

// Every file is read from the manifest's folder, opened once, and only if
// it is a regular file inside it (host/files.h: read_file_inside).
void load_sources(const Manifest& m, Sources& s, std::vector<std::string>& errors,
                  std::vector<std::string>& warnings) {
  Folder folder;
  std::string error;
  if (!folder.open(m.folder, false, error)) {
    errors.push_back(error);
    return;
  }
  if (m.palette) load_opening_palette(folder, m, s.opening_colours, errors, warnings);
  if (m.title && load_png(folder, m, *m.title, kTitleWidth, kTitleHeight, "the title banner",
                          s.title, errors)) {
    warn_unloaded(shown_source(m, *m.title), s.title, 0, kTitleWidth, "title banner", warnings);
  }
  if (m.credit && load_png(folder, m, *m.credit, kCreditWidth, kCreditHeight, "the credit banner",
                           s.credit, errors)) {
    warn_unloaded(shown_source(m, *m.credit), s.credit, 0, kCreditWidth, "credit banner", warnings);
  }
  const std::string balls_what =
      "the six " + size_text(kBallWidth, kBallHeight) + " balls side by side";
  if (m.balls && load_png(folder, m, *m.balls, kBallImages * kBallWidth, kBallHeight, balls_what,
                          s.balls, errors)) {
    for (uint32_t k = 0; k < kBallImages; ++k) {
      warn_unloaded(shown_source(m, *m.balls), s.balls, k * kBallWidth, kBallWidth,
                    "ball image " + std::to_string(k), warnings);
    }
  }
  if (m.picture) {
    load_png(folder, m, *m.picture, kScreenWidth, kScreenHeight, "the picture", s.picture, errors);
  }
  load_text(folder, m, s.text, errors, warnings);
}

// The [raw] bytes and text_index must fit beside the message, balls and
// text the manifest gives.
void check_raw_fits(const Manifest& m, const std::vector<uint8_t>& text,
                    std::vector<std::string>& errors) {
  const Manifest::Raw& raw = m.raw;
  if (raw.text_index != kNoTextYet && raw.text_index >= text.size()) {
    errors.push_back(raw.text_index_at + "raw.text_index: " + std::to_string(raw.text_index) +
                     ", must be " + std::to_string(kNoTextYet) + " or below the text's length " +
                     std::to_string(text.size()));
  }
  // Each room is computed as an unsigned difference: a message or text that
  // is already too long (and reported) leaves no tail to check.
  const size_t message_room = kMaxMessageLength - m.message.size();
  if (raw.message_tail.size() > message_room) {
    errors.push_back(
        raw.message_tail_at + "raw.message_tail: " + std::to_string(raw.message_tail.size()) +
        " bytes, only " + std::to_string(message_room) + " follow the message's \"$\"");
  }
  const size_t positions_room = 2 * (kMaxBalls - m.positions.size());
  if (raw.positions_tail.size() > positions_room) {
    errors.push_back(raw.positions_tail_at +
                     "raw.positions_tail: " + std::to_string(raw.positions_tail.size()) +
                     " bytes, only " + std::to_string(positions_room) + " follow the end mark");
  }
  const size_t text_room = kMaxTextLength - text.size();
  if (raw.text_tail.size() > text_room) {
    errors.push_back(raw.text_tail_at + "raw.text_tail: " + std::to_string(raw.text_tail.size()) +
                     " bytes, only " + std::to_string(text_room) + " follow the text's end mark");
  }
}

// `size` bytes of `standard`, then any [raw] bytes given over them.
void fill(uint8_t* out, size_t size, uint8_t standard, const std::vector<uint8_t>& raw) {
  std::memset(out, standard, size);
  if (!raw.empty()) std::memcpy(out, raw.data(), raw.size());
}

void put_palette(const std::vector<Rgb8>& colours, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const Rgb8 c = i < colours.size() ? colours[i] : Rgb8{0, 0, 0};
    out[3 * i] = dac_from_8bit(c.r);
    out[3 * i + 1] = dac_from_8bit(c.g);
    out[3 * i + 2] = dac_from_8bit(c.b);
  }
}

// Every field, from a manifest and sources that passed all their checks.
void lay_out_block(const Manifest& m, const Sources& s, IntroData& block) {
  const size_t message = m.message.size();
  fill(block.reserved, sizeof block.reserved, kReservedFill, m.raw.reserved);
  if (message > 0) std::memcpy(block.message, m.message.data(), message);
  block.message[message] = kMessageEnd;
  fill(block.message + message + 1, kMessageBytes - message - 1, kMessageTailFill,
       m.raw.message_tail);
  fill(block.strip_area, sizeof block.strip_area, kStripFill, m.raw.strip_area);
  block.text_index.set(m.raw.text_index);
  block.step_counter.set(m.raw.step_counter);
  fill(block.glyph_font_area, sizeof block.glyph_font_area, kGlyphFontAreaFill,
       m.raw.glyph_font_area);

  const size_t balls = m.positions.size();
  for (size_t i = 0; i < balls; ++i) block.positions[i].set(m.positions[i]);
  block.positions[balls].set(kPositionsEnd);
  fill(reinterpret_cast<uint8_t*>(&block.positions[balls + 1]), 2 * (kMaxBalls - balls),
       kPositionsTailFill, m.raw.positions_tail);
  block.ball_frame.set(m.ball_frame);
  put_palette(s.opening_colours, kOpeningColours, block.opening_palette);
  block.ball_direction = m.ball_direction;
  block.turns_left = m.turns_left;
  std::memcpy(block.title_banner, s.title.pixels.data(), sizeof block.title_banner);
  std::memcpy(block.credit_banner, s.credit.pixels.data(), sizeof block.credit_banner);
  // The balls' image holds them side by side; the block, one after another.
  for (uint32_t k = 0; k < kBallImages; ++k) {
    for (uint32_t y = 0; y < kBallHeight; ++y) {
      std::memcpy(block.ball_frames + k * kBallBytes + y * kBallWidth,
                  s.balls.pixels.data() + static_cast<size_t>(y) * s.balls.width + k * kBallWidth,
                  kBallWidth);
    }
  }

  block.scroll_speed.set(m.scroll_speed);
  block.shift_words = shift_words_for(m.scroll_speed);
  block.text_colour = m.text_colour;
  block.scroll_row = m.scroll_row;
  const size_t text = s.text.size();
  if (text > 0) std::memcpy(block.scroll_text, s.text.data(), text);
  block.scroll_text[text] = kTextEnd;
  fill(block.scroll_text + text + 1, kTextBytes - text - 1, kTextTailFill, m.raw.text_tail);
  put_palette(s.picture.palette, kPictureColours, block.picture_palette);
  std::memcpy(block.picture, s.picture.pixels.data(), sizeof block.picture);
}

}  // namespace

bool build_from_manifest(const std::string& manifest_path, IntroData& block,
                         std::vector<std::string>& errors, std::vector<std::string>& warnings,
                         std::vector<std::string>* sources_read) {
  errors.clear();
  warnings.clear();
  Manifest manifest;
  if (!read_manifest(manifest_path, manifest, errors)) return false;
  if (sources_read) {
    for (const auto* name : {&manifest.palette, &manifest.title, &manifest.credit, &manifest.balls,
                             &manifest.picture, &manifest.text_file}) {
      if (*name) sources_read->push_back(join_path(manifest.folder, **name));
    }
  }
  Sources sources;
  load_sources(manifest, sources, errors, warnings);
  check_raw_fits(manifest, sources.text, errors);
  if (!errors.empty()) return false;

  lay_out_block(manifest, sources, block);
  // The block limits again, as the last word: a build never makes a block
  // that check refuses.
  for (const std::string& p : check_block(reinterpret_cast<const uint8_t*>(&block), sizeof block)) {
    errors.push_back(shown_path(manifest_path) + ": the built block breaks a limit: " + p);
  }
  return errors.empty();
}

bool bytes_from_toml_string(const std::string& utf8, std::vector<uint8_t>& bytes, size_t& bad_at) {
  bytes.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      cp = (c & 0x1Fu) << 6 | (static_cast<uint8_t>(utf8[i + 1]) & 0x3Fu);
      len = 2;
    } else {
      cp = 0x100;  // three or four bytes: above U+00FF
      len = 1;
    }
    if (cp > 0xFF) {
      bad_at = bytes.size();
      return false;
    }
    bytes.push_back(static_cast<uint8_t>(cp));
    i += len;
  }
  return true;
}

std::string toml_string_from_bytes(const uint8_t* bytes, size_t size) {
  std::string s = "\"";
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", b);
      s += buf;
    }
  }
  return s + "\"";
}

}  // namespace retrace
