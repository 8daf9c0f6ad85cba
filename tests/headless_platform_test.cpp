// The headless platform's services.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/headless/headless_platform.h"

namespace retrace {
namespace {

TEST(Headless, KeyQueueHoldsFifteenAndDropsTheRest) {
  // A refused sixteenth key must leave the fifteen already queued untouched, which the count and
  // the reading loop confirm.
  HeadlessPlatform p;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(p.press_key());
  EXPECT_FALSE(p.press_key());
  EXPECT_EQ(p.keys_waiting(), 15u);
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(p.key_waiting());
    EXPECT_TRUE(p.key_waiting());  // testing leaves it waiting
    p.read_key();
  }
  EXPECT_FALSE(p.key_waiting());
  p.read_key();  // nothing to remove
  EXPECT_FALSE(p.key_waiting());
}

TEST(Headless, GraphicsModeClearsScreenAndDac) {
  HeadlessPlatform p;
  // Both are made non-zero first, so the zeros checked below can only come from the mode change.
  std::memset(p.screen(), 5, 64000);
  const uint8_t entries[6] = {63, 0, 1, 2, 3, 4};
  p.load_palette(0, 2, entries);
  p.set_graphics_mode();
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(p.screen_bytes()[i], 0);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(p.dac()[i], 0);
}

TEST(Headless, PaletteLoadsTheNamedRegistersOnly) {
  HeadlessPlatform p;
  p.set_graphics_mode();
  const uint8_t entries[6] = {1, 2, 3, 61, 62, 63};
  // Registers 254 and 255 are the last two, three bytes each, so the load fills bytes 762 to 767
  // of the 768 and must leave all those before them zero.
  p.load_palette(254, 2, entries);
  EXPECT_EQ(std::memcmp(p.dac() + 3 * 254, entries, 6), 0);
  for (int i = 0; i < 3 * 254; ++i) ASSERT_EQ(p.dac()[i], 0);
}

TEST(Headless, ConsoleRecordsUpToTheDollar) {
  HeadlessPlatform p;
  // The dollar ends the message and is not recorded itself; bytes above 0x7F pass through
  // unchanged.
  const uint8_t text[] = "Bye\x80\xff$not this";
  p.set_text_mode();
  p.print_message(text);
  // Here the call returns and records the exit and its code, so the test can go on to check them.
  p.exit_program(0);
  EXPECT_EQ(p.console(), std::string("Bye\x80\xff"));
  EXPECT_TRUE(p.exited());
  EXPECT_EQ(p.exit_code(), 0);
}

}  // namespace
}  // namespace retrace
