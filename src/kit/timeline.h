#pragma once
// When each phase of an intro starts, in retraces as `trace` numbers them,
// found by playing the block headless with the given keys; and the moments
// `--from` names.
#include <cstdint>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "platform/retrace_clock.h"

namespace retrace {

struct Timeline {
  // The first retrace of each phase: frame K of a phase that starts at K is
  // the screen as the phase's first wait returns, before it draws anything.
  uint32_t opening = 1;
  uint32_t wipe = 0;
  uint32_t reveal = 0;  // the first frame in the picture's palette
  uint32_t scroller = 0;
  // Retraces for one pass of the text and the space after it; 0 when the
  // text does not move (speed 0).
  uint32_t text_pass = 0;
  // The last retrace, when the keys end the intro; 0 when it plays on.
  uint32_t end = 0;
};

Timeline intro_timeline(const IntroData& block, const std::vector<uint32_t>& key_at = {});

// Seconds from the start to the moment retrace K is first on screen.
double retrace_seconds(uint32_t k);

// What --from names: a phase of the timeline, or a retrace number.
struct Moment {
  enum class Kind { kRetrace, kOpening, kWipe, kReveal, kScroller };
  Kind kind = Kind::kOpening;
  uint32_t retrace = 1;  // for kRetrace
};

// The largest retrace --from may name: one hour in, as far as export --frame goes.
inline constexpr uint32_t kMaxFromRetrace = (3600 * kRetraceMilliHz + 500) / 1000;

// "opening", "wipe", "reveal", "scroller" or a retrace number 1..kMaxFromRetrace.
bool parse_moment(const std::string& text, Moment& moment, std::string& error);

uint32_t moment_retrace(const Moment& moment, const Timeline& timeline);
// The same for a block played with no key, playing it only when the moment
// depends on the opening's length.
uint32_t moment_retrace(const Moment& moment, const IntroData& block);

}  // namespace retrace
