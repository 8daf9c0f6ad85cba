// The platform contract's rules of misuse, as CheckedPlatform reports them
// around the headless platform.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/checked_platform.h"
#include "platform/headless/headless_platform.h"

namespace retrace {
namespace {

// Each case makes a short run of service calls on a fresh Rig, and the parameterised test compares
// the list of rules reported with the one expected, so order and number count as well as wording.
// Calls through the checked wrapper are the ones judged, while calls straight on the inner
// platform set up keys or a halt, or read back what came through. The mode set last, the waiting
// key and an earlier exit decide which calls break a rule. The closing test makes a correct run
// and expects no report, with every effect present on the inner platform.
const uint8_t kMessage[] = "Bye$";

// The order of the members matters: checked is built last because it takes inner by reference and
// its callback appends to reported. That callback holds this, so a copied Rig would still report
// into the one it was copied from.
struct Rig {
  HeadlessPlatform inner;
  std::vector<std::string> reported;
  CheckedPlatform checked{inner, [this](const char* rule) { reported.emplace_back(rule); }};
};

struct MisuseCase {
  const char* name;
  std::function<void(Rig&)> calls;
  std::vector<std::string> reported;
  // GoogleTest finds this by argument lookup and prints the case's name in place of the object's
  // raw bytes.
  friend void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }
};

class Misuse : public ::testing::TestWithParam<MisuseCase> {};

// Comparing whole vectors makes a missing report, an extra one or a different order fail alike.
TEST_P(Misuse, ReportsEachBrokenRuleAndNoOther) {
  Rig rig;
  GetParam().calls(rig);
  EXPECT_EQ(rig.reported, GetParam().reported);
}

// Three components for each register, so this is enough for two registers, all at 63, the highest
// value accepted.
const uint8_t kWhite[6] = {63, 63, 63, 63, 63, 63};
// Only the middle component is over the limit, by one, so a check of just the first component
// would miss it.
const uint8_t kTooBright[3] = {0, 64, 0};

INSTANTIATE_TEST_SUITE_P(
    Rules, Misuse,
    ::testing::Values(
        MisuseCase{"palette before graphics mode",
                   [](Rig& r) { r.checked.load_palette(0, 1, kWhite); },
                   {"load_palette outside graphics mode"}},
        MisuseCase{"palette after text mode",
                   [](Rig& r) {
                     // Graphics mode was entered once but has been left again, so the rule must
                     // follow the current mode, not whether it was ever set.
                     r.checked.set_graphics_mode();
                     r.checked.set_text_mode();
                     r.checked.load_palette(0, 1, kWhite);
                   },
                   {"load_palette outside graphics mode"}},
        MisuseCase{"up to register 255 is fine",
                   [](Rig& r) {
                     r.checked.set_graphics_mode();
                     // Registers 254 and 255: 254 + 2 = 256 is the largest sum of start and count
                     // that fits.
                     r.checked.load_palette(254, 2, kWhite);
                   },
                   {}},
        MisuseCase{"one register past 255",
                   [](Rig& r) {
                     r.checked.set_graphics_mode();
                     // The start is valid, but the second register would be 256, so the range's
                     // end must be checked too.
                     r.checked.load_palette(255, 2, kWhite);
                   },
                   {"load_palette past register 255"}},
        MisuseCase{"a component of 64",
                   [](Rig& r) {
                     r.checked.set_graphics_mode();
                     r.checked.load_palette(0, 1, kTooBright);
                   },
                   {"load_palette with a component above 63"}},
        MisuseCase{"screen and retrace before graphics mode",
                   [](Rig& r) {
                     r.checked.screen();
                     r.checked.wait_for_retrace();
                   },
                   {"screen() outside graphics mode", "wait_for_retrace outside graphics mode"}},
        MisuseCase{"screen and retrace after text mode",
                   [](Rig& r) {
                     r.checked.set_graphics_mode();
                     r.checked.set_text_mode();
                     r.checked.screen();
                     r.checked.wait_for_retrace();
                   },
                   {"screen() outside graphics mode", "wait_for_retrace outside graphics mode"}},
        MisuseCase{"read_key with nothing waiting",
                   [](Rig& r) {
                     r.inner.press_key();
                     // This takes the one key pressed, so only the second read finds nothing
                     // waiting.
                     r.checked.read_key();
                     r.checked.read_key();
                   },
                   {"read_key with no key waiting"}},
        MisuseCase{"a halted run always has a key waiting",
                   [](Rig& r) {
                     r.inner.halt();
                     r.checked.read_key();
                   },
                   {}},
        MisuseCase{"message in graphics mode",
                   [](Rig& r) {
                     r.checked.set_graphics_mode();
                     r.checked.print_message(kMessage);
                   },
                   {"print_message outside text mode"}},
        MisuseCase{"every service after exit",
                   [](Rig& r) {
                     // Neither this nor the first exit adds a report, so the expected ten come
                     // from the ten checked calls after them.
                     r.checked.set_text_mode();
                     r.checked.exit_program(0);
                     r.checked.set_graphics_mode();
                     r.checked.load_palette(0, 1, kWhite);
                     r.checked.screen();
                     r.checked.wait_for_retrace();
                     r.checked.key_waiting();
                     // A key is made ready so that the read below can break no rule but the one
                     // about exit.
                     r.inner.press_key();
                     r.checked.read_key();
                     r.checked.font_8x8();
                     r.checked.set_text_mode();
                     r.checked.print_message(kMessage);
                     r.checked.exit_program(0);
                   },
                   std::vector<std::string>(10, "a service was used after exit_program")}));

TEST(CheckedPlatform, PassesAPlayersUseOnUnreported) {
  Rig r;
  r.checked.set_graphics_mode();
  r.checked.load_palette(3, 1, kWhite);
  r.checked.screen()[5] = 3;
  r.checked.wait_for_retrace();
  r.inner.press_key();
  // An assertion, since reading with no key waiting would itself be a misuse.
  ASSERT_TRUE(r.checked.key_waiting());
  r.checked.read_key();
  EXPECT_EQ(r.checked.font_8x8(), r.inner.font_8x8());
  r.checked.set_text_mode();
  r.checked.print_message(kMessage);
  r.checked.exit_program(0);
  EXPECT_EQ(r.reported, std::vector<std::string>{});
  // Register 3 begins at component 3 * 3 = 9.
  EXPECT_EQ(r.inner.dac()[9], 63);
  // The write went through the pointer that the wrapper's screen() returned, so it must reach the
  // inner platform's own screen.
  EXPECT_EQ(r.inner.screen_bytes()[5], 3);
  EXPECT_EQ(r.inner.retraces(), 1u);
  EXPECT_FALSE(r.inner.key_waiting());
  // The '$' ends the message and is not printed.
  EXPECT_EQ(r.inner.console(), "Bye");
  EXPECT_EQ(r.inner.exit_code(), 0);
}

}  // namespace
}  // namespace retrace
