#pragma once
// Plain byte moves for the player, which builds without a C library on some
// targets. Copies run front to back, so an overlapping move to a lower
// address (the strip shift) is safe.
#include <stdint.h>

namespace retrace {

inline void copy_bytes(uint8_t* dst, const uint8_t* src, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) dst[i] = src[i];
}

inline void fill_bytes(uint8_t* dst, uint8_t value, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) dst[i] = value;
}

}  // namespace retrace
