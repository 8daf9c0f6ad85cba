#pragma once
// The DAC's 6-bit colour components against the 8-bit ones of image files.
#include <cstdint>

namespace retrace {

// 0..63 to 0..255, spreading the 64 levels evenly (63 -> 255).
constexpr uint8_t dac_to_8bit(uint8_t c) { return static_cast<uint8_t>((c * 255 + 31) / 63); }

// 0..255 to the 6-bit level whose 8-bit value is nearest (the lower on a tie),
// so dac_to_8bit values come back exactly.
constexpr uint8_t dac_from_8bit(uint8_t v) {
  uint8_t best = 0;
  int best_distance = 256;
  for (int c = 0; c < 64; ++c) {
    const int d = v > dac_to_8bit(static_cast<uint8_t>(c)) ? v - dac_to_8bit(static_cast<uint8_t>(c))
                                                           : dac_to_8bit(static_cast<uint8_t>(c)) - v;
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<uint8_t>(c);
    }
  }
  return best;
}

}  // namespace retrace
