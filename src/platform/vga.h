#pragma once
// The machine's facts that every platform shares, and the small rules that
// come with them: the screen's geometry, the DAC and its colours in 8 bits,
// the BIOS keyboard buffer. Freestanding: the player's logic and the DOS
// and web players include it.
#include <stdint.h>

namespace retrace {

// Mode 13h: 320 x 200 pixels, one byte each, row after row.
inline constexpr uint32_t kScreenWidth = 320;
inline constexpr uint32_t kScreenHeight = 200;
inline constexpr uint32_t kScreenBytes = kScreenWidth * kScreenHeight;

// The DAC: 256 registers of red, green and blue, 6 bits each.
inline constexpr uint32_t kDacRegisters = 256;
inline constexpr uint32_t kDacBytes = 3 * kDacRegisters;
inline constexpr uint8_t kDacMax = 63;

// A DAC component as an 8-bit one, the 64 levels spread evenly (63 -> 255).
// The DAC keeps only the low 6 bits of what is written to it, so the top
// two bits are dropped first.
constexpr uint8_t dac_to_8bit(uint8_t c) {
  return static_cast<uint8_t>(((c & kDacMax) * 255 + 31) / 63);
}

// Where a host's 32-bit colour keeps red, green and blue (bit positions);
// the top byte is alpha, always opaque.
struct ColourOrder {
  uint8_t red, green, blue;
};
inline constexpr ColourOrder kArgb{16, 8, 0};       // 0xAARRGGBB: the desktop windows' pixels
inline constexpr ColourOrder kRgbaBytes{0, 8, 16};  // bytes R, G, B, A in little-endian memory

// Registers first..first+count-1 of `colours` (none past 255) take the
// entries (count x 6-bit red, green, blue) as opaque colours in `order`.
constexpr void dac_to_colours(uint16_t first, uint16_t count, const uint8_t* entries,
                              ColourOrder order, uint32_t* colours) {
  for (uint32_t i = 0; i < count && first + i < kDacRegisters; ++i) {
    const uint8_t* e = entries + 3 * i;
    colours[first + i] = 0xFF000000u | uint32_t{dac_to_8bit(e[0])} << order.red |
                         uint32_t{dac_to_8bit(e[1])} << order.green |
                         uint32_t{dac_to_8bit(e[2])} << order.blue;
  }
}

// An 8-bit component as the DAC level whose 8-bit value is nearest (the
// lower on a tie), so that dac_to_8bit values come back exactly.
constexpr uint8_t dac_from_8bit(uint8_t v) {
  uint8_t best = 0;
  int best_distance = 256;
  for (int c = 0; c <= kDacMax; ++c) {
    const int level = dac_to_8bit(static_cast<uint8_t>(c));
    const int d = v > level ? v - level : level - v;
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<uint8_t>(c);
    }
  }
  return best;
}

// The BIOS keyboard buffer as the player sees it: keystrokes wait in order
// of arrival, and which key each was does not matter. Its 16 words always
// keep one free, so 15 wait; a key pressed while 15 wait is lost.
class KeyQueue {
 public:
  static constexpr uint8_t kCapacity = 15;

  // Queues one keystroke; false, and nothing queued, when the buffer is full.
  constexpr bool press() {
    if (count_ == kCapacity) return false;
    ++count_;
    return true;
  }
  constexpr bool waiting() const { return count_ != 0; }
  // Takes the oldest keystroke out; nothing happens when none waits.
  constexpr void take() {
    if (count_ != 0) --count_;
  }
  constexpr uint8_t count() const { return count_; }

 private:
  uint8_t count_ = 0;
};

}  // namespace retrace
