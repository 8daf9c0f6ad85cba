#pragma once
// A platform without a display, for tests, traces and exports: screen memory,
// a 256-register DAC, a retrace clock that counts instead of sleeping, a
// keystroke queue fed by a script, a console that records what is printed.
#include <stdint.h>

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/vga.h"

namespace retrace {

class HeadlessPlatform;

// Told of each retrace as the wait returns, before the player writes
// anything after it. It may queue keys and halt the run from here.
class RetraceObserver {
 public:
  virtual void on_retrace(HeadlessPlatform& platform, uint32_t retrace) = 0;
  // As set_text_mode() is entered, before it changes anything.
  virtual void on_text_mode(HeadlessPlatform& /*platform*/) {}
  // As load_palette() is entered: the phases of the intro begin with them.
  virtual void on_palette(HeadlessPlatform& /*platform*/) {}

 protected:
  ~RetraceObserver() = default;
};

class HeadlessPlatform final : public Platform {
 public:
  explicit HeadlessPlatform(RetraceObserver* observer = nullptr) : observer_(observer) {}

  void set_graphics_mode() override;
  void load_palette(uint16_t first, uint16_t count, const uint8_t* entries) override;
  uint8_t* screen() override { return screen_.get(); }
  void wait_for_retrace() override;
  bool key_waiting() override;
  void read_key() override;
  const uint8_t* font_8x8() override;
  void set_text_mode() override;
  void print_message(const uint8_t* text) override;
  void exit_program(uint8_t code) override;

  // Queues one keystroke; false (and dropped) when 15 are already waiting.
  bool press_key() { return keys_.press(); }
  uint32_t keys_waiting() const { return keys_.count(); }

  // Ends the run at once: from now on waits return without being counted or
  // observed and a key always seems waiting, so the player hurries to its end.
  void halt() { halted_ = true; }
  bool halted() const { return halted_; }

  const uint8_t* screen_bytes() const { return screen_.get(); }
  const uint8_t* dac() const { return dac_.get(); }  // 256 x (r, g, b), 6-bit each
  uint32_t retraces() const { return retraces_; }
  const std::string& console() const { return console_; }
  bool exited() const { return exited_; }
  int exit_code() const { return exit_code_; }

 private:
  RetraceObserver* observer_;
  // Heap blocks of exactly the machine's sizes, so that AddressSanitizer
  // sees any access past the screen or the DAC.
  std::unique_ptr<uint8_t[]> screen_{new uint8_t[kScreenBytes]()};
  std::unique_ptr<uint8_t[]> dac_{new uint8_t[kDacBytes]()};
  uint32_t retraces_ = 0;
  KeyQueue keys_;
  bool halted_ = false;
  bool exited_ = false;
  int exit_code_ = -1;
  std::string console_;
};

}  // namespace retrace
