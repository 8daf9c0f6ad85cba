// The flash analysis on frames made to sit just under and just over each
// threshold: the rate, the area, the change in luminance, the darker
// state, and the red counted apart.
#include "kit/flash_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "platform/vga.h"

namespace retrace {
namespace {

using Kind = FlashFinding::Kind;

struct Rgb {
  uint8_t r, g, b;
};

// `frames` frames in which the first `pixels` pixels show colour `lit` on
// frames where `on(k)` holds and `dark` elsewhere; the rest stays dark.
std::vector<FlashFinding> strobe(uint32_t frames, uint32_t pixels, Rgb dark, Rgb lit,
                                 const std::function<bool(uint32_t)>& on) {
  std::vector<uint8_t> screen(kScreenBytes), dac(kDacBytes);
  dac[0] = dark.r, dac[1] = dark.g, dac[2] = dark.b;
  dac[3] = lit.r, dac[4] = lit.g, dac[5] = lit.b;
  FlashCounter counter;
  for (uint32_t k = 1; k <= frames; ++k) {
    for (uint32_t i = 0; i < pixels; ++i) screen[i] = on(k) ? 1 : 0;
    counter.add(screen.data(), dac.data(), k);
  }
  return counter.findings();
}

// A change of state every `period` frames.
std::function<bool(uint32_t)> every(uint32_t period) {
  return [period](uint32_t k) { return (k / period) % 2 == 1; };
}

double linear(uint8_t level) {
  const double c = dac_to_8bit(level) / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgb c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// The colour of `from`'s red whose luminance is nearest `from`'s plus `step`.
Rgb step_from(Rgb from, double step) {
  Rgb best = from;
  for (int g = 0; g <= kDacMax; ++g) {
    for (int b = 0; b <= kDacMax; ++b) {
      const Rgb c{from.r, static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
      if (std::fabs(luminance(c) - luminance(from) - step) <
          std::fabs(luminance(best) - luminance(from) - step))
        best = c;
    }
  }
  return best;
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{63, 63, 63};
constexpr uint32_t kAll = kScreenBytes;
constexpr uint32_t kQuarter = kScreenBytes / 4;

TEST(FlashCheck, EachThresholdJustUnderAndJustOver) {
  const Rgb dark{30, 30, 30};  // luminance about 0.2
  const Rgb up9 = step_from(dark, 0.09), up11 = step_from(dark, 0.11);
  ASSERT_NEAR(luminance(up9) - luminance(dark), 0.09, 0.002);
  ASSERT_NEAR(luminance(up11) - luminance(dark), 0.11, 0.002);
  // Both states above 0.80, yet 0.18 apart.
  const Rgb light{58, 58, 58}, lighter{63, 63, 63};
  ASSERT_GT(luminance(light), 0.80);
  ASSERT_GE(luminance(lighter) - luminance(light), 0.1);
  const struct {
    const char* what;
    uint32_t period, pixels;
    Rgb dark, lit;
    bool general, red;
  } kCases[] = {
      {"2.9 flashes a second", 12, kAll, kBlack, kWhite, false, false},
      {"3.2 flashes a second", 11, kAll, kBlack, kWhite, true, false},
      {"3.9 flashes a second", 9, kAll, kBlack, kWhite, true, false},
      {"a pixel short of a quarter", 9, kQuarter - 1, kBlack, kWhite, false, false},
      {"a quarter", 9, kQuarter, kBlack, kWhite, true, false},
      {"9% of luminance", 9, kAll, dark, up9, false, false},
      {"11% of luminance", 9, kAll, dark, up11, true, false},
      {"the darker state above 0.80", 9, kAll, light, lighter, false, false},
      // Red of luminance under 0.1, (R - G - B) x 320 of 19 and 21.
      {"red changing by 19", 9, kAll, kBlack, {17, 0, 0}, false, false},
      {"red changing by 21", 9, kAll, kBlack, {18, 0, 0}, false, true},
      {"bright red", 9, kAll, kBlack, {63, 0, 0}, true, true},
      {"a red not saturated", 9, kAll, kBlack, {30, 16, 16}, false, false},
  };
  for (const auto& c : kCases) {
    const std::vector<FlashFinding> found = strobe(150, c.pixels, c.dark, c.lit, every(c.period));
    bool general = false, red = false;
    for (const FlashFinding& f : found) (f.kind == Kind::kRed ? red : general) = true;
    EXPECT_EQ(general, c.general) << c.what;
    EXPECT_EQ(red, c.red) << c.what;
  }
}

TEST(FlashCheck, SaysHowOftenWhereAndOverHowMuch) {
  // A change every 5 frames over a third of the screen, from frame 105 to 240
  // only: 15 changes in the second from 105 to 175.
  const std::vector<FlashFinding> found =
      strobe(400, kScreenBytes / 3, kBlack, kWhite,
             [](uint32_t k) { return k >= 100 && k <= 240 && (k / 5) % 2 == 1; });
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::kGeneral);
  EXPECT_EQ(found[0].per_second, 7.5);
  EXPECT_NEAR(found[0].area, 1.0 / 3, 0.001);
  EXPECT_EQ(found[0].first, 105u);
  EXPECT_EQ(found[0].last, 240u);
  Timeline t;
  t.wipe = 300, t.reveal = 400, t.scroller = 500;
  EXPECT_EQ(flash_warning(found[0], t),
            "flashes 7.5 times a second over 33% of the screen in the opening (1.5 s to 3.4 s): "
            "may trigger seizures in people with photosensitive epilepsy");
  const std::string general =
      "Photosensitivity warning: this intro has flashing images that may trigger seizures in "
      "people with photosensitive epilepsy.";
  EXPECT_EQ(photosensitivity_warning({}, t), general);
  EXPECT_EQ(photosensitivity_warning(found, t),
            general +
                " Flashes 7.5 times a second over 33% of the screen in the opening (1.5 s "
                "to 3.4 s).");
}

TEST(FlashCheck, ThePaletteAloneFlashesAndSlowFadesDoNot) {
  std::vector<uint8_t> screen(kScreenBytes, 7), dac(kDacBytes);
  FlashCounter strobing, fading;
  for (uint32_t k = 1; k <= 300; ++k) {
    dac[21] = dac[22] = dac[23] = (k / 6) % 2 ? 63 : 0;
    strobing.add(screen.data(), dac.data(), k);
    // Up and down once a second in small steps, every one a transition.
    const uint32_t at = k % 70;
    dac[21] = dac[22] = dac[23] =
        static_cast<uint8_t>(at < 35 ? at * 63 / 34 : (69 - at) * 63 / 34);
    fading.add(screen.data(), dac.data(), k);
  }
  EXPECT_EQ(strobing.findings().size(), 1u);
  EXPECT_TRUE(fading.findings().empty());
}

}  // namespace
}  // namespace retrace
