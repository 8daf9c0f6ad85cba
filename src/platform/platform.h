#pragma once
// The machine services the player uses, and nothing else. Each platform
// (headless, the SDL and Win32 windows, the web page, DOS) implements all
// ten; the player never sees what lies behind them.
//
// Misuse. The player never does any of these, and no platform has to give
// them a meaning; CheckedPlatform (checked_platform.h) reports each one:
//  - load_palette past register 255 (first + count above 256), or with a
//    component above 63;
//  - load_palette, screen() or wait_for_retrace() outside graphics mode
//    (before set_graphics_mode(), or after set_text_mode());
//  - print_message() outside text mode;
//  - read_key() with no keystroke waiting;
//  - any service after exit_program().
// Given misuse anyway, the headless, window and web platforms drop registers
// past 255, keep the low 6 bits of a component and do nothing on read_key()
// with nothing waiting; DOS hands it all to the BIOS as it is.
#include <stdint.h>

namespace retrace {

class Platform {
 public:
  // 320 x 200, 256 colours, one byte per pixel. Afterwards every pixel of
  // screen() is colour 0.
  virtual void set_graphics_mode() = 0;

  // DAC registers first..first+count-1 take `entries` (count x red, green,
  // blue, 6-bit each). Pixels already on screen change colour with them.
  virtual void load_palette(uint16_t first, uint16_t count, const uint8_t* entries) = 0;

  // The 64,000 bytes of screen memory; pixel (x, y) is byte 320*y + x. A byte
  // written here is shown from the next refresh on. Valid in graphics mode.
  virtual uint8_t* screen() = 0;

  // Returns at the start of a vertical retrace, at most one refresh later
  // (70.086 per second). What the player writes right after it is what the
  // viewer sees in that refresh. The only place the player ever waits.
  virtual void wait_for_retrace() = 0;

  // True if a keystroke is waiting; it stays waiting. Never waits.
  virtual bool key_waiting() = 0;

  // Removes one waiting keystroke (the caller has seen key_waiting()).
  virtual void read_key() = 0;

  // 128 glyphs of 8 bytes: glyph c at byte 8*c, byte r is row r from the top,
  // bit 7 the leftmost pixel. Stays valid for the whole run.
  virtual const uint8_t* font_8x8() = 0;

  // The 80 x 25 text screen, cleared, cursor at the top left.
  virtual void set_text_mode() = 0;

  // Writes the bytes before the first "$" of `text` at the cursor, with no
  // line break after them. The text holds a "$".
  virtual void print_message(const uint8_t* text) = 0;

  // Ends the program with `code`. Platforms that host the player inside a
  // larger program record it and return; the player does nothing after it.
  virtual void exit_program(uint8_t code) = 0;

 protected:
  // Platforms are never deleted through this interface; keeping the
  // destructor non-virtual spares freestanding builds an operator delete.
  ~Platform() = default;
};

}  // namespace retrace
