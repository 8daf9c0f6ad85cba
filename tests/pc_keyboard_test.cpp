// Which keys put a keystroke in the BIOS buffer, asked by USB usage (the
// Linux window, through SDL) and by scan code (the Windows window).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/desktop/pc_keyboard.h"

namespace retrace {
namespace {

TEST(PcKeyboard, EveryUsageOfThePcKeyboardCountsButModifiersLocksPrintScreenAndPause) {
  // Usages 4..100 are the PC keyboard's keys, in one run; above them only
  // the modifiers and keys it did not have.
  for (uint32_t usage = 0; usage < 0x10000; ++usage) {
    const bool counts = usage >= 4 && usage <= 100 && usage != 57 /* Caps Lock */ &&
                        usage != 70 /* Print Screen */ && usage != 71 /* Scroll Lock */ &&
                        usage != 72 /* Pause */ && usage != 83 /* Num Lock */;
    EXPECT_EQ(usage_adds_keystroke(usage), counts) << usage;
  }
}

TEST(PcKeyboard, ScanCodesAsWindowsReportsThem) {
  struct Case {
    uint32_t code;
    bool counts;
    const char* key;
  };
  const Case cases[] = {
      {0x1E, true, "A"},
      {0x1C, true, "Enter"},
      {0xE01C, true, "keypad Enter"},
      {0x01, true, "Escape"},
      {0x57, true, "F11"},
      {0x58, true, "F12"},
      {0x56, true, "the ISO key beside left Shift"},
      {0x47, true, "keypad 7 (Home without Num Lock)"},
      {0xE047, true, "Home"},
      {0xE048, true, "Up"},
      {0xE035, true, "keypad /"},
      {0x2A, false, "left Shift"},
      {0x36, false, "right Shift"},
      {0xE02A, false, "the Shift Windows makes up around grey keys"},
      {0x1D, false, "left Ctrl (also made up before AltGr)"},
      {0xE01D, false, "right Ctrl"},
      {0x38, false, "Alt"},
      {0xE038, false, "AltGr"},
      {0xE05B, false, "left Windows key"},
      {0xE05D, false, "Menu"},
      {0x3A, false, "Caps Lock"},
      {0xE045, false, "Num Lock"},
      {0x45, false, "Pause"},
      {0x46, false, "Scroll Lock"},
      {0xE046, false, "Ctrl+Break"},
      {0xE037, false, "Print Screen"},
      {0x54, false, "Alt+SysRq"},
      {0x64, false, "F13"},
      {0xE020, false, "Mute"},
      {0x00, false, "no scan code"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_code_adds_keystroke(c.code), c.counts) << c.key;
}

}  // namespace
}  // namespace retrace
