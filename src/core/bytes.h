#pragma once
// Byte moves for the player. The compiler's builtins become the C library's
// memmove and memset on hosted builds and the platform's own on DOS and the
// web, so the player needs no library headers. copy_bytes may overlap (the
// strip shift moves a row onto itself, to a lower address).
#include <stdint.h>

namespace retrace {

inline void copy_bytes(uint8_t* dst, const uint8_t* src, uint32_t count) {
  __builtin_memmove(dst, src, count);
}

inline void fill_bytes(uint8_t* dst, uint8_t value, uint32_t count) {
  __builtin_memset(dst, value, count);
}

}  // namespace retrace
