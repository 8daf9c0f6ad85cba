// The Linux players start on glibc 2.35 (Ubuntu 22.04) as well as on the
// newer glibc they are built with. The static C++ runtime's
// std::random_device, which the players never use, would take arc4random
// from glibc 2.36; this one, from the kernel's getrandom, is taken instead.
#include <sys/random.h>

#include <cstdint>
#include <cstdlib>

extern "C" uint32_t arc4random(void) noexcept {
  uint32_t value = 0;
  while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
  }
  return value;
}
