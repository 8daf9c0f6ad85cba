/*
 * Turns an RGBA image into palette indices that keep to a given range of entries, apart from fixed
 * colours and transparency. make_indexed counts the image's DAC colours, gives them entries, then
 * writes the pixels through the result. Two tables carry the work: entry says which colour an
 * index holds, index_of says which index a colour takes. When there are more colours than free
 * entries, reduce asks libimagequant for substitutes, and each colour left without an entry goes
 * to the nearest one placed.
 */
#include "formats/made_palette.h"

#include <libimagequant.h>

#include <algorithm>
#include <cstdio>

#include "platform/vga.h"

namespace retrace {

namespace {

// A DAC colour as one number, for tables of every colour.
uint32_t key_of(Dac6 c) { return uint32_t{c.r} << 12 | uint32_t{c.g} << 6 | c.b; }
// Undoes key_of, six bits to a component: red 1, green 2, blue 3 is 4096 + 128 + 3 = 4227. Red is
// not masked, so the key must be below 1 << 18.
Dac6 colour_of(uint32_t key) {
  return {static_cast<uint8_t>(key >> 12), static_cast<uint8_t>(key >> 6 & 63),
          static_cast<uint8_t>(key & 63)};
}

// The squared distance, enough for finding the nearest; at most 3 * 255 * 255 = 195075, which fits
// an int.
int distance(Rgb8 a, Rgb8 b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

int largest_difference(Rgb8 a, Rgb8 b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::string pixel_at(size_t i, uint32_t width) {
  return "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
}

// Owns the library's handles so that every return from reduce frees them. It must not be copied,
// or both copies would free the same handles.
struct Liq {
  liq_attr* attr = liq_attr_create();
  liq_histogram* histogram = nullptr;
  liq_result* result = nullptr;
  ~Liq() {
    if (result != nullptr) liq_result_destroy(result);
    if (histogram != nullptr) liq_histogram_destroy(histogram);
    if (attr != nullptr) liq_attr_destroy(attr);
  }
};

// Up to `count` colours that stand best for `colours` (each with how many
// pixels have it), as the DAC shows them, none twice.
bool reduce(const std::vector<std::pair<uint32_t, uint32_t>>& colours, uint32_t count,
            std::vector<Dac6>& out, std::string& error) {
  Liq liq;
  // A colour count that the library refuses ends here too.
  if (liq.attr == nullptr || liq_set_max_colors(liq.attr, static_cast<int>(count)) != LIQ_OK) {
    error = "libimagequant could not start";
    return false;
  }
  liq.histogram = liq_histogram_create(liq.attr);
  std::vector<liq_histogram_entry> entries;
  entries.reserve(colours.size());
  for (const auto& [key, pixels] : colours) {
    // The library works on 8-bit colours, so keys are widened first. Only opaque pixels were
    // counted, hence the alpha of 255.
    const Rgb8 c = shown_rgb(colour_of(key));
    entries.push_back({{c.r, c.g, c.b, 255}, pixels});
  }
  if (liq.histogram == nullptr ||
      liq_histogram_add_colors(liq.histogram, liq.attr, entries.data(),
                               static_cast<int>(entries.size()), 0) != LIQ_OK ||
      liq_histogram_quantize(liq.histogram, liq.attr, &liq.result) != LIQ_OK) {
    error = "libimagequant could not reduce its colours";
    return false;
  }
  const liq_palette* palette = liq_get_palette(liq.result);
  out.clear();
  for (unsigned i = 0; i < palette->count && out.size() < count; ++i) {
    // Colours distinct in 8 bits can meet in 6, and the repeat is dropped, so fewer than count may
    // come out. The palette belongs to liq.result and must be read before liq goes out of scope.
    const Dac6 c = dac6_of({palette->entries[i].r, palette->entries[i].g, palette->entries[i].b});
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return true;
}

}  // namespace

Rgb8 shown_rgb(Dac6 c) { return {dac_to_8bit(c.r), dac_to_8bit(c.g), dac_to_8bit(c.b)}; }

RgbaImage rgba_of(const IndexedImage& image) {
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(image.pixels.size() * 4);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint8_t v = image.pixels[i];
    const Rgb8 c = image.palette[v];
    out.rgba[4 * i] = c.r;
    out.rgba[4 * i + 1] = c.g;
    out.rgba[4 * i + 2] = c.b;
    out.rgba[4 * i + 3] = v < image.alpha.size() ? image.alpha[v] : 255;
  }
  return out;
}

// On failure made is not to be used: it may be untouched or partly filled, depending on the step
// that failed.
bool make_indexed(const ShownName& path, const RgbaImage& image, const ColourRoom& room,
                  MadeImage& made, std::string& error) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  // Every pixel's colour as the DAC shows it, or -1 for transparent; the
  // colours in the order they first appear, with their pixel counts.
  std::vector<int32_t> key(pixels, -1);
  // One slot for each of the 64 * 64 * 64 DAC colours, so a key is used directly as an index.
  std::vector<uint32_t> count(1u << 18, 0);
  std::vector<uint32_t> order;
  size_t bad = 0, first_bad = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = &image.rgba[4 * i];
    // The key stays -1, which later leaves the pixel at index 0 and out of the colour counts.
    if (p[3] == 0 && room.transparent_zero) continue;
    if (p[3] != 255) {
      if (bad++ == 0) first_bad = i;
      continue;
    }
    const uint32_t k = key_of(dac6_of({p[0], p[1], p[2]}));
    key[i] = static_cast<int32_t>(k);
    if (count[k]++ == 0) order.push_back(k);
  }
  if (bad > 0) {
    const uint8_t a = image.rgba[4 * first_bad + 3];
    error = path + ": " + pixel_at(first_bad, image.width) + " is " +
            (a == 0 ? "transparent (alpha 0); " + room.what +
                          " is drawn opaque, so each pixel needs a colour"
                    : "partly transparent (alpha " + std::to_string(a) + "); " +
                          (room.transparent_zero
                               ? "a ball's pixels are either transparent (colour 0) or opaque"
                               : room.what + " is drawn opaque: flatten the image onto a"
                                             " background"));
    if (bad > 1) error += " (" + std::to_string(bad) + " pixels in all)";
    return false;
  }
  made.colours = static_cast<uint32_t>(order.size());

  // Each entry: the colour it holds, or none yet.
  std::vector<int32_t> entry(256, -1);
  std::vector<int32_t> index_of(1u << 18, -1);
  for (const auto& [index, colour] : room.fixed) {
    entry[index] = static_cast<int32_t>(key_of(colour));
    // If two fixed entries hold the same colour, both stay set, but the pixels take the one listed
    // first.
    if (index_of[key_of(colour)] < 0) index_of[key_of(colour)] = index;
  }
  uint32_t free_entries = 0;
  // Both ends belong to the range: 66..95 with nothing fixed inside gives 30 free entries.
  for (uint32_t e = room.entries.first; e <= room.entries.last; ++e) free_entries += entry[e] < 0;

  std::vector<uint32_t> wanted;  // the colours to place, most used first when reduced
  for (uint32_t k : order) {
    if (index_of[k] < 0) wanted.push_back(k);
  }
  // With 30 free entries, 30 colours still come out exact and 31 are reduced. Fixed colours are
  // not in wanted and use up no room.
  made.reduced = wanted.size() > free_entries;
  if (made.reduced) {
    std::vector<std::pair<uint32_t, uint32_t>> histogram;
    for (uint32_t k : wanted) histogram.push_back({k, count[k]});
    std::vector<Dac6> chosen;
    if (!reduce(histogram, free_entries, chosen, error)) {
      error = path + ": " + error;
      return false;
    }
    wanted.clear();
    for (const Dac6& c : chosen) {
      // A substitute may turn out to be a fixed colour, which already has its entry and needs no
      // second one.
      if (index_of[key_of(c)] < 0) wanted.push_back(key_of(c));
    }
  }
  // A colour the palette held inside the range keeps its entry; the rest
  // take the free entries in turn.
  std::vector<uint32_t> placed_later;
  // Kept entries are settled for all colours before any new one is placed; otherwise a new colour
  // could take an entry that a later colour held before.
  for (uint32_t k : wanted) {
    bool kept = false;
    for (uint32_t e = room.entries.first; e <= room.entries.last && !kept; ++e) {
      if (entry[e] < 0 && e < room.before.size() && key_of(room.before[e]) == k) {
        entry[e] = static_cast<int32_t>(k);
        index_of[k] = static_cast<int32_t>(e);
        kept = true;
      }
    }
    if (!kept) placed_later.push_back(k);
  }
  // The search cannot run past the range, because wanted never holds more colours than there were
  // free entries.
  uint32_t next = room.entries.first;
  for (uint32_t k : placed_later) {
    while (entry[next] >= 0) ++next;
    entry[next] = static_cast<int32_t>(k);
    index_of[k] = static_cast<int32_t>(next);
  }

  made.set.clear();
  std::vector<std::pair<uint8_t, Rgb8>> palette;  // what a reduced colour may become
  for (uint32_t e = 0; e < 256; ++e) {
    if (entry[e] < 0) continue;
    const Dac6 c = colour_of(static_cast<uint32_t>(entry[e]));
    made.set.push_back({static_cast<uint8_t>(e), c});
    palette.push_back({static_cast<uint8_t>(e), shown_rgb(c)});
  }
  // Each colour drawn: its own entry, or (reduced) the nearest one.
  uint64_t total_difference = 0;
  int most = 0;
  // In an exact image every colour has an index by now, so this changes nothing. In a reduced one
  // the candidates include fixed entries outside the range, and a tie goes to the lower entry.
  for (uint32_t k : order) {
    if (index_of[k] >= 0) continue;
    const Rgb8 c = shown_rgb(colour_of(k));
    size_t best = 0;
    for (size_t i = 1; i < palette.size(); ++i) {
      if (distance(c, palette[i].second) < distance(c, palette[best].second)) best = i;
    }
    index_of[k] = palette[best].first;
    const int d = largest_difference(c, palette[best].second);
    // Weighted by pixels: a colour 4 levels off on 10 pixels adds 40.
    total_difference += static_cast<uint64_t>(d) * count[k];
    most = std::max(most, d);
  }
  made.pixels.assign(pixels, 0);
  for (size_t i = 0; i < pixels; ++i) {
    if (key[i] >= 0) made.pixels[i] = static_cast<uint8_t>(index_of[static_cast<uint32_t>(key[i])]);
  }
  made.note.clear();
  if (made.reduced) {
    std::vector<bool> used(256, false);
    for (size_t i = 0; i < pixels; ++i) {
      const uint8_t v = made.pixels[i];
      // Counts only entries of the range that opaque pixels really use, so fixed entries outside
      // it do not swell the number in the note.
      used[v] = used[v] || (key[i] >= 0 && v >= room.entries.first && v <= room.entries.last);
    }
    size_t opaque = 0;
    // The average is over opaque pixels alone; transparent ones have no colour to differ from.
    for (int32_t k : key) opaque += k >= 0;
    char average[16];
    std::snprintf(
        average, sizeof average, "%.1f",
        opaque == 0 ? 0.0 : static_cast<double>(total_difference) / static_cast<double>(opaque));
    made.note = path + ": note: " + std::to_string(made.colours) +
                " colours (as the DAC shows them), more than " + room.room + ": reduced to " +
                std::to_string(std::count(used.begin(), used.end(), true)) +
                " with libimagequant; a pixel is on average " + average + " and at most " +
                std::to_string(most) + " levels (of 255) from its colour";
  }
  return true;
}

}  // namespace retrace
