#pragma once
// The Linux window's one clock: CLOCK_MONOTONIC in nanoseconds. The
// retraces, the sound devices' requests and the statistics all read it, so
// that their times compare.
#include <time.h>

#include <cstdint>

namespace retrace {

inline int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace retrace
