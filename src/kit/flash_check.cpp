/*
 * Measures how strongly a played intro flashes and words the warnings about it. FlashCounter
 * compares each frame with the one before and turns large changes of brightness or red into two
 * series of transitions; findings() then slides a one-second window over each series.
 * intro_flashes feeds the counter from a headless run, and the text functions combine a finding
 * with the timeline. The counter keeps the last frame and its colour tables, so frames must arrive
 * in rising retrace order.
 */
#include "kit/flash_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/headless/headless_run.h"
#include "platform/vga.h"

namespace retrace {

namespace {

constexpr uint32_t kQuarter = kScreenBytes / 4;
constexpr double kLuminanceStep = 0.10;
constexpr double kDarkerBelow = 0.80;
constexpr double kRedStep = 20;
// Retraces from the first transition to the last one in the same second.
constexpr uint32_t kSecond = kRetraceMilliHz / 1000;
// More than three flashes: seven transitions or more.
constexpr size_t kMostTransitions = 6;

// Turns a DAC level into linear light through the sRGB curve, since the luminance weights below
// hold only for linear values.
double linear(uint8_t dac) {
  const double c = dac_to_8bit(dac) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The relative luminance of each register, and its red as WCAG measures a
// saturated red ((R - G - B) x 320 where R / (R + G + B) >= 0.8; 0 elsewhere).
void colours(const uint8_t* dac, float* luminance, float* red) {
  for (uint32_t i = 0; i < kDacRegisters; ++i) {
    const double r = linear(dac[3 * i]), g = linear(dac[3 * i + 1]), b = linear(dac[3 * i + 2]);
    luminance[i] = static_cast<float>(0.2126 * r + 0.7152 * g + 0.0722 * b);
    // The r + g + b > 0 test keeps black from dividing by zero. Linear 0.5, 0.05, 0.05 has a red
    // share of 0.83, so its value is 0.4 x 320 = 128.
    const bool saturated = r + g + b > 0 && r / (r + g + b) >= 0.8;
    red[i] = saturated ? static_cast<float>(std::max(0.0, r - g - b) * 320) : 0.0f;
  }
}

}  // namespace

void FlashCounter::record(std::vector<Transition>& series, uint32_t retrace, uint32_t up,
                          uint32_t down) {
  if (up < kQuarter && down < kQuarter) return;
  const int direction = up >= down ? 1 : -1;
  // A fade spread over several frames stays one transition, with the retrace and area of its first
  // step; the series therefore alternates, and two entries make one flash.
  if (!series.empty() && series.back().direction == direction) return;
  series.push_back({retrace, direction, std::max(up, down) / double{kScreenBytes}});
}

void FlashCounter::add(const uint8_t* screen, const uint8_t* dac, uint32_t retrace) {
  float luminance[256], red[256];
  // An unchanged palette lets the cached tables be reused and rows with equal bytes be skipped.
  // Under a new palette equal bytes can still change colour, so every row is compared.
  const bool same_dac = !dac_.empty() && std::memcmp(dac_.data(), dac, kDacBytes) == 0;
  if (same_dac) {
    std::memcpy(luminance, luminance_, sizeof luminance);
    std::memcpy(red, red_, sizeof red);
  } else {
    colours(dac, luminance, red);
  }
  // The first frame has nothing to compare with and only becomes the baseline.
  if (!screen_.empty()) {
    uint32_t up = 0, down = 0, red_up = 0, red_down = 0;
    for (uint32_t y = 0; y < kScreenHeight; ++y) {
      const uint8_t* now = screen + y * kScreenWidth;
      const uint8_t* before = screen_.data() + y * kScreenWidth;
      // Most frames change a few rows, or only the palette.
      if (same_dac && std::memcmp(now, before, kScreenWidth) == 0) continue;
      for (uint32_t x = 0; x < kScreenWidth; ++x) {
        // Each side is looked up in its own frame's table, so a pure palette change counts too.
        // Going from 0.75 to 0.90 counts as up; 0.85 to 0.97 does not, as its darker side is not
        // below 0.80.
        const float l0 = luminance_[before[x]], l1 = luminance[now[x]];
        if (std::fabs(l1 - l0) >= kLuminanceStep && std::min(l0, l1) < kDarkerBelow)
          ++(l1 > l0 ? up : down);
        const float r0 = red_[before[x]], r1 = red[now[x]];
        if (std::fabs(r1 - r0) > kRedStep) ++(r1 > r0 ? red_up : red_down);
      }
    }
    record(general_, retrace, up, down);
    record(red_series_, retrace, red_up, red_down);
  }
  screen_.assign(screen, screen + kScreenBytes);
  dac_.assign(dac, dac + kDacBytes);
  std::memcpy(luminance_, luminance, sizeof luminance);
  std::memcpy(red_, red, sizeof red);
}

std::vector<FlashFinding> FlashCounter::findings() const {
  std::vector<FlashFinding> out;
  const auto look = [&out](const std::vector<Transition>& s, FlashFinding::Kind kind) {
    FlashFinding f;
    f.kind = kind;
    size_t most = 0;
    // j stays one past the last transition within kSecond of s[i] and never moves back, which
    // relies on rising retraces. Transitions at 10, 20 and so on to 80 give a count of 8, as 80 -
    // 10 is 70: four flashes a second.
    for (size_t i = 0, j = 0; i < s.size(); ++i) {
      while (j < s.size() && s[j].retrace - s[i].retrace <= kSecond) ++j;
      const size_t count = j - i;
      if (count <= kMostTransitions) continue;
      if (f.first == 0) f.first = s[i].retrace;
      f.last = std::max(f.last, s[j - 1].retrace);
      if (count > most) {
        most = count;
        f.area = 1;
        for (size_t k = i; k < j; ++k) f.area = std::min(f.area, s[k].area);
      }
    }
    if (most == 0) return;
    f.per_second = static_cast<double>(most) / 2;
    out.push_back(f);
  };
  look(general_, FlashFinding::Kind::kGeneral);
  look(red_series_, FlashFinding::Kind::kRed);
  return out;
}

std::vector<FlashFinding> intro_flashes(const IntroData& block, const Timeline& timeline) {
  // A text that does not move shows nothing new after it has come in.
  const uint32_t pass = timeline.text_pass > 0 ? timeline.text_pass : 10 * kSecond;
  uint32_t last = timeline.scroller + pass;
  if (timeline.end > 0) last = std::min(last, timeline.end);
  FlashCounter counter;
  HeadlessRun run;
  run.max_frames = last;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    counter.add(p.screen_bytes(), p.dac(), frame);
    return true;
  };
  run_headless(block, run);
  return counter.findings();
}

// A phase begins on its own start retrace: k equal to t.wipe is already "wipe".
const char* phase_at(uint32_t k, const Timeline& t) {
  if (k < t.wipe) return "opening";
  if (k < t.reveal) return "wipe";
  if (k < t.scroller) return "reveal";
  return "scroller";
}

namespace {

// "flashes 7 times a second over 34% of the screen in the opening (0.2 s to 2.1 s)".
std::string flash_place(const FlashFinding& f, const Timeline& t) {
  char line[200];
  // The share is rounded down, so 0.349 prints as 34%, and the phase named is the one where the
  // stretch begins.
  std::snprintf(line, sizeof line,
                "%s %g times a second over %.0f%% of the screen in the %s (%.1f s to %.1f s)",
                f.kind == FlashFinding::Kind::kRed ? "red flashes" : "flashes", f.per_second,
                std::floor(f.area * 100), phase_at(f.first, t), retrace_seconds(f.first),
                retrace_seconds(f.last));
  return line;
}

}  // namespace

std::string flash_warning(const FlashFinding& f, const Timeline& t) {
  return flash_place(f, t) + ": may trigger seizures in people with photosensitive epilepsy";
}

std::string photosensitivity_warning(const std::vector<FlashFinding>& findings, const Timeline& t) {
  std::string text =
      "Photosensitivity warning: this intro has flashing images that may trigger seizures in "
      "people with photosensitive epilepsy.";
  for (const FlashFinding& f : findings) {
    std::string place = flash_place(f, t);
    // toupper needs a value in the unsigned char range, hence the inner cast.
    place[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(place[0])));
    text += " " + place + ".";
  }
  return text;
}

}  // namespace retrace
