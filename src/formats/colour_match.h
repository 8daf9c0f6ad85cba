#pragma once
// Images whose pixel values are indices into a palette kept elsewhere (the
// opening's banners and balls, read into opening.pal). Image tools renumber
// a PNG's palette when they save it, so where the PNG's own palette no
// longer agrees with that palette, each pixel is taken by its colour.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "host/paths.h"

namespace retrace {

// A colour as the DAC holds it: 6-bit red, green and blue.
struct Dac6 {
  uint8_t r, g, b;
  bool operator==(const Dac6&) const = default;
};

Dac6 dac6_of(Rgb8 c);

// "#rrggbb", lower case.
std::string hex_colour(Rgb8 c);
// Parses "#rrggbb" (either case); false for anything else.
bool parse_hex_colour(const std::string& text, Rgb8& c);

// How an image's palette index 0 is read.
enum class ColourZero {
  kColour,       // an ordinary colour (the banners)
  kTransparent,  // transparent, never drawn (the balls)
};

// Whether the image's own palette says the same colours as `palette` at
// every index below palette.size() that its pixels use (indices above it
// have no colour there to compare). With transparency, an image with a
// transparency chunk must also mark exactly index 0 transparent.
bool palette_agrees(const IndexedImage& image, const std::vector<Dac6>& palette, ColourZero zero);

// Rewrites the image's pixels as indices into `palette`, each found by its
// colour. A pixel whose colour `palette` lacks, or holds at several indices
// none of which is the pixel's own, is an error: one line naming `path`,
// the first such pixel, its colour and how to fix it. `palette_name` names
// the palette file in it. A transparent pixel is colour 0 when colour 0 is
// transparent, and an error otherwise.
bool match_by_colour(const ShownName& path, const ShownName& palette_name,
                     const std::vector<Dac6>& palette, ColourZero zero, IndexedImage& image,
                     std::string& error);

// The indices of `palette` that hold `colour`.
std::vector<size_t> entries_of(const std::vector<Dac6>& palette, Dac6 colour);

}  // namespace retrace
