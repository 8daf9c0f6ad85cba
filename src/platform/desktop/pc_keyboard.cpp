#include "platform/desktop/pc_keyboard.h"

namespace retrace {

namespace {

struct PcKey {
  uint16_t usage;  // USB HID usage
  uint16_t scan;   // set 1 make code, 0xE0xx for the extended keys
  bool adds;       // puts a keystroke in the buffer
};

// The PC keyboard, by USB usage. Pause sends E1 1D 45 and Print Screen
// E0 2A E0 37; Windows reports them as 0x45 and 0xE037 and Num Lock as 0xE045.
constexpr PcKey kKeys[] = {
    // Letters A..Z.
    {4, 0x1E, true},
    {5, 0x30, true},
    {6, 0x2E, true},
    {7, 0x20, true},
    {8, 0x12, true},
    {9, 0x21, true},
    {10, 0x22, true},
    {11, 0x23, true},
    {12, 0x17, true},
    {13, 0x24, true},
    {14, 0x25, true},
    {15, 0x26, true},
    {16, 0x32, true},
    {17, 0x31, true},
    {18, 0x18, true},
    {19, 0x19, true},
    {20, 0x10, true},
    {21, 0x13, true},
    {22, 0x1F, true},
    {23, 0x14, true},
    {24, 0x16, true},
    {25, 0x2F, true},
    {26, 0x11, true},
    {27, 0x2D, true},
    {28, 0x15, true},
    {29, 0x2C, true},
    // Digits 1..9, 0.
    {30, 0x02, true},
    {31, 0x03, true},
    {32, 0x04, true},
    {33, 0x05, true},
    {34, 0x06, true},
    {35, 0x07, true},
    {36, 0x08, true},
    {37, 0x09, true},
    {38, 0x0A, true},
    {39, 0x0B, true},
    // Enter, Escape, Backspace, Tab, Space, - = [ ] \, the ISO key beside
    // Enter, ; ' ` , . /
    {40, 0x1C, true},
    {41, 0x01, true},
    {42, 0x0E, true},
    {43, 0x0F, true},
    {44, 0x39, true},
    {45, 0x0C, true},
    {46, 0x0D, true},
    {47, 0x1A, true},
    {48, 0x1B, true},
    {49, 0x2B, true},
    {50, 0x2B, true},
    {51, 0x27, true},
    {52, 0x28, true},
    {53, 0x29, true},
    {54, 0x33, true},
    {55, 0x34, true},
    {56, 0x35, true},
    {57, 0x3A, false},  // Caps Lock
    // F1..F12.
    {58, 0x3B, true},
    {59, 0x3C, true},
    {60, 0x3D, true},
    {61, 0x3E, true},
    {62, 0x3F, true},
    {63, 0x40, true},
    {64, 0x41, true},
    {65, 0x42, true},
    {66, 0x43, true},
    {67, 0x44, true},
    {68, 0x57, true},
    {69, 0x58, true},
    {70, 0xE037, false},  // Print Screen
    {71, 0x46, false},    // Scroll Lock
    {72, 0x45, false},    // Pause
    // Insert, Home, Page Up, Delete, End, Page Down, the arrows.
    {73, 0xE052, true},
    {74, 0xE047, true},
    {75, 0xE049, true},
    {76, 0xE053, true},
    {77, 0xE04F, true},
    {78, 0xE051, true},
    {79, 0xE04D, true},
    {80, 0xE04B, true},
    {81, 0xE050, true},
    {82, 0xE048, true},
    {83, 0xE045, false},  // Num Lock
    // The keypad: / * - + Enter 1..9 0 .
    {84, 0xE035, true},
    {85, 0x37, true},
    {86, 0x4A, true},
    {87, 0x4E, true},
    {88, 0xE01C, true},
    {89, 0x4F, true},
    {90, 0x50, true},
    {91, 0x51, true},
    {92, 0x4B, true},
    {93, 0x4C, true},
    {94, 0x4D, true},
    {95, 0x47, true},
    {96, 0x48, true},
    {97, 0x49, true},
    {98, 0x52, true},
    {99, 0x53, true},
    {100, 0x56, true},     // the ISO key beside left Shift
    {101, 0xE05D, false},  // Menu
    // Left Ctrl, Shift, Alt, Windows; right Ctrl, Shift, Alt (AltGr), Windows.
    {224, 0x1D, false},
    {225, 0x2A, false},
    {226, 0x38, false},
    {227, 0xE05B, false},
    {228, 0xE01D, false},
    {229, 0x36, false},
    {230, 0xE038, false},
    {231, 0xE05C, false},
};

}  // namespace

bool usage_adds_keystroke(uint32_t usage) {
  for (const PcKey& k : kKeys) {
    if (k.usage == usage) return k.adds;
  }
  return false;
}

bool scan_code_adds_keystroke(uint32_t code) {
  for (const PcKey& k : kKeys) {
    if (k.scan == code) return k.adds;
  }
  return false;
}

}  // namespace retrace
