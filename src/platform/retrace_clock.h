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
// The same rate in whole thousandths of a hertz (70.086 Hz), for recordings,
// which count frames rather than keep deadlines.
inline constexpr uint32_t kRetraceMilliHz =
    static_cast<uint32_t>(kDotClockHz * 1000 / kDotsPerFrame);
static_assert(kRetraceMilliHz == 70086);

class RetraceClock {
 public:
  void start(uint64_t now_ns) {
    start_ns_ = now_ns;
    index_ = 0;
    skipped_ = 0;
  }

  // The deadline of retrace k after the start, to the nanosecond below.
  uint64_t deadline(uint64_t k) const {
    // 800 * 449 dots at 25.175 MHz = 14,368,000,000 / 1007 ns, exactly;
    // split so that the product never overflows.
    return start_ns_ + k / kDen * kNum + k % kDen * kNum / kDen;
  }

  // Picks the retrace the next wait ends at: the first after the last one
  // returned whose deadline is still ahead of `now_ns`. Those passed over
  // are counted as skipped.
  uint64_t next(uint64_t now_ns) {
    uint64_t k = index_ + 1;
    if (deadline(k) <= now_ns) {
      const uint64_t passed =
          (now_ns - start_ns_) / kNum * kDen + (now_ns - start_ns_) % kNum * kDen / kNum;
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
  static constexpr uint64_t kNum = kDotsPerFrame * 40000;  // ns per retrace, times kDen
  static constexpr uint64_t kDen = 1007;
  static_assert(kDotsPerFrame * 1000000000ull * kDen == kNum * kDotClockHz);

  uint64_t start_ns_ = 0;
  uint64_t index_ = 0;
  uint64_t skipped_ = 0;
};

}  // namespace retrace
