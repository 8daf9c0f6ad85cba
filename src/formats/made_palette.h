#pragma once
// Images drawn in colours of their own (truecolour, RGBA, greyscale, or
// indexed with a palette of their own): the build gives each colour an
// entry of the palette it is shown through. An image with no more colours
// than its entries hold comes out exact, each colour as the 6-bit DAC shows
// it; one with more is reduced with libimagequant, the library pngquant is
// built on, which picks the colours that keep the image closest.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/colour_match.h"
#include "formats/png_io.h"

namespace retrace {

// The entries each opening image's colours take when the build makes
// them, as our content keeps them: the images are drawn together, so each
// keeps to its own entries of the one opening palette.
struct EntryRange {
  uint32_t first, last;
};
inline constexpr EntryRange kBallEntries = {1, 62};
inline constexpr EntryRange kTitleEntries = {66, 95};
inline constexpr EntryRange kCreditEntries = {96, 110};

// Where an image's colours go.
struct ColourRoom {
  std::string what;  // "the title banner", "the balls", for messages
  std::string room;  // "the 30 entries of the title banner (66..95)"
  EntryRange entries;
  // Fully transparent pixels are colour 0 (the balls); otherwise refused.
  bool transparent_zero = false;
  // Colours with an entry of their own, inside the range or not (black at
  // 0): their pixels take that entry.
  std::vector<std::pair<uint8_t, Dac6>> fixed;
  // The palette the entries held so far (opening.pal), if any: a colour it
  // holds inside the range keeps that entry, so nothing moves needlessly.
  std::vector<Dac6> before;
};

struct MadeImage {
  std::vector<uint8_t> pixels;                // the image's indices
  std::vector<std::pair<uint8_t, Dac6>> set;  // the entries set, fixed ones included
  uint32_t colours = 0;                       // distinct colours drawn, as the DAC shows them
  bool reduced = false;                       // more colours than the range: reduced
  std::string note;                           // the reduction: from how many, to how many, how far
};

// Makes the indices and colours of `image`. A partly transparent pixel, or
// a transparent one where colour 0 is not transparent, is an error naming
// `path` and the first such pixel.
bool make_indexed(const ShownName& path, const RgbaImage& image, const ColourRoom& room,
                  MadeImage& made, std::string& error);

// A DAC colour as its 8-bit form, which reads back as the same DAC colour.
Rgb8 shown_rgb(Dac6 c);

// An indexed image as RGBA, through its palette and transparency chunk.
RgbaImage rgba_of(const IndexedImage& image);

}  // namespace retrace
