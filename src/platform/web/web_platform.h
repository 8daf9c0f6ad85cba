#pragma once
// The player in a web page: a <canvas> for the screen, animation frames for
// the retrace, keydown events for the keyboard, a text block for the console.
// Built with emscripten only; the page's script lives in page.js.
#include <stdint.h>

#include "core/block_limits.h"
#include "platform/changed_rows.h"
#include "platform/platform.h"
#include "platform/retrace_clock.h"
#include "platform/vga.h"

namespace retrace {

class WebPlatform final : public Platform {
 public:
  void set_graphics_mode() override;
  void load_palette(uint16_t first, uint16_t count, const uint8_t* entries) override;
  uint8_t* screen() override { return screen_; }
  void wait_for_retrace() override;
  bool key_waiting() override;
  void read_key() override;
  const uint8_t* font_8x8() override;
  void set_text_mode() override;
  void print_message(const uint8_t* text) override;
  void exit_program(uint8_t code) override;

  // A keystroke reported by the page.
  void press_key() { keys_.press(); }

 private:
  // Brings the canvas up to date: converts only the rows that changed since
  // the last frame (every row after a palette change) and hands them over.
  void present();
  // Takes the next retrace of the schedule if it is due by this animation
  // frame.
  bool retrace_due();

  uint8_t screen_[kScreenBytes] = {};
  ChangedRows rows_;                      // against what the canvas holds
  uint32_t rgba_[kScreenBytes] = {};      // the canvas's pixels
  uint32_t colours_[kDacRegisters] = {};  // DAC register -> RGBA in memory order
  bool palette_changed_ = true;
  bool graphics_ = false;
  KeyQueue keys_;
  RetraceClock clock_;
  bool scheduled_ = false;
  uint64_t taken_ = 0;  // retraces of the schedule taken since its start
  char16_t message_[kMaxMessageLength] = {};
};

}  // namespace retrace
