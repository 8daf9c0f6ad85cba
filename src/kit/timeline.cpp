#include "kit/timeline.h"

#include <algorithm>
#include <cstdlib>

#include "compose/bands.h"
#include "formats/block_check.h"
#include "platform/headless/headless_run.h"
#include "platform/retrace_clock.h"
#include "scroller/scroller.h"

namespace retrace {

namespace {

// Each of the wipe and the reveal writes its bands in three passes, one
// band per retrace.
constexpr uint32_t kBandRetraces = 3 * kBands;

}  // namespace

Timeline intro_timeline(const IntroData& block, const std::vector<uint32_t>& key_at) {
  // Palettes do not steer the player, but the picture's is loaded between
  // the wipe and the reveal: the one event that marks where the opening's
  // length (turns, start state, keys) has put them.
  Timeline t;
  uint32_t loads = 0;
  HeadlessRun run;
  run.key_at = key_at;
  const uint32_t last_key = key_at.empty() ? 0 : *std::max_element(key_at.begin(), key_at.end());
  run.max_frames = UINT32_MAX;
  run.on_palette = [&](const HeadlessPlatform& p) {
    if (++loads == 2) {
      t.reveal = p.retraces() + 1;
      t.wipe = t.reveal - kBandRetraces;
      t.scroller = t.reveal + kBandRetraces;
    }
  };
  // Past the scroller's start only keys can end the intro; once none is
  // left to come, it plays on.
  run.on_frame = [&](const HeadlessPlatform&, uint32_t frame) {
    return t.scroller == 0 || frame <= std::max(t.scroller, last_key);
  };
  const HeadlessResult result = run_headless(block, run);
  if (!result.stopped) t.end = result.frames;
  const uint32_t speed = block.scroll_speed.get();
  if (speed > 0) {
    // A letter enters each time the counter reaches the threshold, and each
    // step adds the speed.
    const uint32_t letters = static_cast<uint32_t>(text_length(block)) + 1;
    t.text_pass = letters * ((kLetterThreshold + speed - 1) / speed);
  }
  return t;
}

double retrace_seconds(uint32_t k) {
  return (k > 0 ? k - 1 : 0) * 1000.0 / static_cast<double>(kRetraceMilliHz);
}

bool parse_moment(const std::string& text, Moment& m, std::string& error) {
  static const struct {
    const char* name;
    Moment::Kind kind;
  } kNames[] = {{"opening", Moment::Kind::kOpening},
                {"wipe", Moment::Kind::kWipe},
                {"reveal", Moment::Kind::kReveal},
                {"scroller", Moment::Kind::kScroller}};
  for (const auto& n : kNames) {
    if (text == n.name) {
      m = Moment{n.kind, 0};
      return true;
    }
  }
  const bool digits = !text.empty() && text.size() <= 7 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  const unsigned long k = digits ? std::strtoul(text.c_str(), nullptr, 10) : 0;
  if (k < 1 || k > kMaxFromRetrace) {
    error = "--from " + text + ": a retrace number 1.." + std::to_string(kMaxFromRetrace) +
            " (one hour, as trace numbers them), or opening, wipe, reveal or scroller";
    return false;
  }
  m = Moment{Moment::Kind::kRetrace, static_cast<uint32_t>(k)};
  return true;
}

uint32_t moment_retrace(const Moment& m, const Timeline& t) {
  switch (m.kind) {
    case Moment::Kind::kOpening:
      return t.opening;
    case Moment::Kind::kWipe:
      return t.wipe;
    case Moment::Kind::kReveal:
      return t.reveal;
    case Moment::Kind::kScroller:
      return t.scroller;
    case Moment::Kind::kRetrace:
      break;
  }
  return m.retrace;
}

uint32_t moment_retrace(const Moment& m, const IntroData& block) {
  if (m.kind == Moment::Kind::kRetrace || m.kind == Moment::Kind::kOpening)
    return moment_retrace(m, Timeline{});
  return moment_retrace(m, intro_timeline(block));
}

}  // namespace retrace
