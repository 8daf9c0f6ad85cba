/*
 * Compares colours at the DAC's 6-bit precision and turns an image's own indices into indices of
 * another palette. palette_agrees only answers whether the indices can stand as they are;
 * match_by_colour replaces them. It works out a target or a reason for each of the image's palette
 * entries, looks for pixels without a target, and rewrites only when there are none. Two 8-bit
 * shades that become the same DAC colour count as equal throughout.
 */
#include "formats/colour_match.h"

#include <cstdio>

#include "formats/number_text.h"
#include "platform/vga.h"

namespace retrace {

namespace {

uint8_t alpha_of(const IndexedImage& image, uint8_t index) {
  // The alpha table may be shorter than the palette; entries past its end are opaque.
  return index < image.alpha.size() ? image.alpha[index] : 255;
}

// Whether the image marks any pixel transparent through its transparency chunk.
bool marks_transparency(const IndexedImage& image) {
  // Goes by the table alone, so an entry counts even if no pixel uses it.
  for (uint8_t a : image.alpha) {
    if (a != 255) return true;
  }
  return false;
}

// "62 and 68", "1, 5 and 9"
std::string index_list(const std::vector<size_t>& indices) {
  std::string s;
  for (size_t i = 0; i < indices.size(); ++i) {
    s += (i == 0 ? "" : i + 1 == indices.size() ? " and " : ", ") + std::to_string(indices[i]);
  }
  return s;
}

}  // namespace

Dac6 dac6_of(Rgb8 c) { return {dac_from_8bit(c.r), dac_from_8bit(c.g), dac_from_8bit(c.b)}; }

std::string hex_colour(Rgb8 c) {
  // Room for the sign, six digits and the terminating null.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

bool parse_hex_colour(const std::string& text, Rgb8& c) {
  // The length test makes the reads up to text[6] valid. The digits gather in v, so c keeps its
  // old value when parsing fails.
  if (text.size() != 7 || text[0] != '#') return false;
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(text[1 + 2 * i]), low = hex_digit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return false;
    v[i] = static_cast<uint8_t>(high * 16 + low);
  }
  c = {v[0], v[1], v[2]};
  return true;
}

std::vector<size_t> entries_of(const std::vector<Dac6>& palette, Dac6 colour) {
  std::vector<size_t> found;
  for (size_t i = 0; i < palette.size(); ++i) {
    if (palette[i] == colour) found.push_back(i);
  }
  return found;
}

bool palette_agrees(const IndexedImage& image, const std::vector<Dac6>& palette, ColourZero zero) {
  bool used[256] = {};
  for (uint8_t v : image.pixels) used[v] = true;
  const bool marks = zero == ColourZero::kTransparent && marks_transparency(image);
  for (size_t v = 0; v < 256; ++v) {
    if (!used[v]) continue;
    const auto index = static_cast<uint8_t>(v);
    if (v < palette.size() && dac6_of(image.palette[v]) != palette[v]) return false;
    // Works both ways: a used index 0 must not be opaque, and any other used index must be. Index
    // 5 with alpha 0 fails, and so does index 0 with alpha 255.
    if (marks && (alpha_of(image, index) != 255) != (v == 0)) return false;
  }
  return true;
}

bool match_by_colour(const ShownName& path, const ShownName& palette_name,
                     const std::vector<Dac6>& palette, ColourZero zero, IndexedImage& image,
                     std::string& error) {
  const bool transparent_zero = zero == ColourZero::kTransparent;
  const bool marks = transparent_zero && marks_transparency(image);
  // Each of the image's own entries stands for one entry of `palette`, or
  // for a reason it cannot (-1).
  int to[256];
  std::string why[256];
  // Slots of the table past the image's palette are never set, so each pixel value must be below
  // image.palette.size().
  for (size_t v = 0; v < image.palette.size(); ++v) {
    const auto index = static_cast<uint8_t>(v);
    const uint8_t a = alpha_of(image, index);
    const Rgb8 c = image.palette[v];
    to[v] = -1;
    // Settled before the colour lookup, because the colour stored under a fully transparent entry
    // means nothing.
    if (a == 0 && transparent_zero) {
      to[v] = 0;
      continue;
    }
    if (a != 255) {
      why[v] = transparent_zero ? "partly transparent (alpha " + std::to_string(a) +
                                      "); a ball's pixels are either transparent (colour 0) or"
                                      " opaque"
                                : "transparent (alpha " + std::to_string(a) +
                                      "); the banners are drawn opaque, so each pixel needs a"
                                      " colour of " +
                                      palette_name;
      continue;
    }
    // The indices come in ascending order, so colour 0 can only be at the front.
    std::vector<size_t> found = entries_of(palette, dac6_of(c));
    // Transparent pixels are marked, so an opaque one is never colour 0.
    if (marks && !found.empty() && found.front() == 0) found.erase(found.begin());
    if (found.size() == 1) {
      to[v] = static_cast<int>(found.front());
    } else if (found.empty()) {
      why[v] =
          hex_colour(c) + ", a colour " + palette_name + " does not hold" +
          (marks && palette[0] == dac6_of(c) ? " but as colour 0, which is transparent in the balls"
                                             : "");
    } else {
      // If the palette holds the colour at 62 and 68, a pixel of index 68 stays 68, while one of
      // index 5 is ambiguous and gets a reason instead.
      for (size_t f : found) {
        if (f == v) to[v] = static_cast<int>(v);  // its own index says which
      }
      if (to[v] < 0) {
        const bool transparency = transparent_zero && found.front() == 0;
        why[v] = hex_colour(c) + ", which " + palette_name + " holds at " + index_list(found) +
                 ", and the image does not say which: save it with the palette of " + palette_name +
                 " (its indices are the block's)" +
                 (transparency ? ", or mark colour 0 transparent (PNG transparency, as retrace"
                                 " unpack writes it)"
                               : ", or make those entries differ");
      }
    }
  }
  // An entry without a target matters only if a pixel uses it. The first such pixel gives the
  // message, and the rest are just counted.
  size_t bad = 0;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint8_t v = image.pixels[i];
    if (to[v] >= 0) continue;
    if (bad++ == 0) {
      error = path + ": pixel (" + std::to_string(i % image.width) + ", " +
              std::to_string(i / image.width) + ") is " + why[v];
    }
  }
  if (bad > 1) error += " (" + std::to_string(bad) + " pixels in all)";
  if (bad > 0) return false;
  // Runs only after every pixel has passed, so a failure leaves the pixels as they were. The
  // image's own palette and alpha are not updated to match the new indices.
  for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(to[v]);
  return true;
}

}  // namespace retrace
