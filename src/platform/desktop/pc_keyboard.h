#pragma once
// Which keys put a keystroke in the BIOS keyboard buffer, written once for
// every desktop window. The PC's 101/102-key keyboard is one table, each key
// named both ways a desktop names it: its scan code as the BIOS read it
// (set 1; Windows reports these) and its USB HID usage (SDL's scancodes).
// Every press and every auto-repeat of a key that counts is one keystroke.
// Shift, Ctrl, Alt and AltGr, the Windows and menu keys, the three locks,
// Print Screen and Pause add none, and neither does any key the PC keyboard
// did not have. (Alt+Enter belongs to the window: each platform takes it
// before asking here.)
#include <cstdint>

namespace retrace {

// A key named by its USB HID usage on the keyboard page.
bool usage_adds_keystroke(uint32_t usage);

// A key named by its set 1 make code; extended keys carry their 0xE0
// prefix (0xE01C is the keypad's Enter, 0x1C the main one).
bool scan_code_adds_keystroke(uint32_t code);

}  // namespace retrace
