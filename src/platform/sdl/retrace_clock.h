#pragma once
// The VGA refresh of the 320 x 200 mode as a schedule of absolute deadlines
// on a monotonic clock: 25.175 MHz dot clock, 800 x 449 dots per frame,
// 70.086 per second. Deadlines are computed from the start, never by adding
// periods, so nothing drifts; a retrace that has already begun is missed, as
// on the real display, and the wait goes on to the next one.
#include <cstdint>

namespace retrace {

inline constexpr uint64_t kDotClockHz = 25175000;
inline constexpr uint64_t kDotsPerFrame = 800 * 449;

class RetraceClock {
 public:
  void start(uint64_t now_ns) {
    start_ns_ = now_ns;
    index_ = 0;
    skipped_ = 0;
  }

  // The deadline of retrace k after the start.
  uint64_t deadline(uint64_t k) const {
    return start_ns_ + k * kDotsPerFrame * 1000000000ull / kDotClockHz;
  }

  // Picks the retrace the next wait ends at: the first after the last one
  // returned whose deadline is still ahead of `now_ns`. Those passed over
  // are counted as skipped.
  uint64_t next(uint64_t now_ns) {
    uint64_t k = index_ + 1;
    if (deadline(k) <= now_ns) {
      const uint64_t passed = (now_ns - start_ns_) * kDotClockHz / (kDotsPerFrame * 1000000000ull);
      k = passed + 1;
      while (deadline(k) <= now_ns) ++k;  // rounding of the division
      skipped_ += k - index_ - 1;
    }
    index_ = k;
    return deadline(k);
  }

  uint64_t index() const { return index_; }
  uint64_t skipped() const { return skipped_; }

 private:
  uint64_t start_ns_ = 0;
  uint64_t index_ = 0;
  uint64_t skipped_ = 0;
};

}  // namespace retrace
