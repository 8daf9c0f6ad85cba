#pragma once
// Flashes that may trigger seizures in people with photosensitive epilepsy,
// with the thresholds of WCAG 2.3.1 and the broadcasters' rule: more than
// three flashes in any one second, a flash being a pair of opposing changes
// in relative luminance of 10% or more where the darker state is below 0.80,
// or a pair of opposing changes of a saturated red, over a quarter of the
// screen or more.
//
// Kept simple on purpose: a transition is a quarter of the screen's pixels
// changing together in the same direction from one frame to the next (the
// larger direction when both are); following transitions in the same
// direction are one; a second is 70 retraces after the first of them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "kit/timeline.h"

namespace retrace {

struct FlashFinding {
  enum class Kind { kGeneral, kRed };
  Kind kind = Kind::kGeneral;
  double per_second = 0;  // the most flashes (transitions / 2) in any one second
  double area = 0;        // the smallest share of the screen among that second's transitions
  uint32_t first = 0;     // retraces of the first and last transition of the flashing stretch
  uint32_t last = 0;
};

// Fed the frames in order, one per retrace.
class FlashCounter {
 public:
  void add(const uint8_t* screen, const uint8_t* dac, uint32_t retrace);
  // At most one finding of each kind, general first.
  std::vector<FlashFinding> findings() const;

 private:
  struct Transition {
    uint32_t retrace;
    int direction;
    double area;
  };
  void record(std::vector<Transition>& series, uint32_t retrace, uint32_t up, uint32_t down);

  std::vector<uint8_t> screen_, dac_;
  float luminance_[256] = {}, red_[256] = {};
  std::vector<Transition> general_, red_series_;
};

// Plays one pass of the intro headless (to the end of the first pass of the
// text) and counts its flashes.
std::vector<FlashFinding> intro_flashes(const IntroData& block, const Timeline& timeline);

// One line: "flashes 7 times a second over 34% of the screen in the opening
// (0.2 s to 2.1 s): may trigger seizures in people with photosensitive epilepsy".
std::string flash_warning(const FlashFinding& finding, const Timeline& timeline);

// The warning shown before an intro that flashes (in its page, its info
// file): one paragraph, then where and how often each finding flashes.
std::string photosensitivity_warning(const std::vector<FlashFinding>& findings,
                                     const Timeline& timeline);

// The phase retrace K is in.
const char* phase_at(uint32_t k, const Timeline& timeline);

}  // namespace retrace
