#pragma once
// A platform for the fuzzers that holds the player to every contract of the
// platform interface. Screen, palette and font live in heap blocks of their
// exact sizes, so AddressSanitizer sees any access past them; a broken
// contract stops the run at once with the reason.
#include <stdint.h>

#include <memory>
#include <string>

#include "platform/platform.h"

namespace retrace::fuzz {

// Reports a broken check and aborts, which libFuzzer counts as a finding.
[[noreturn]] void fail(const char* what);

class FuzzPlatform final : public Platform {
 public:
  static constexpr uint32_t kKeyQueueSize = 15;

  FuzzPlatform();

  void set_graphics_mode() override;
  void load_palette(uint16_t first, uint16_t count, const uint8_t* entries) override;
  uint8_t* screen() override;
  void wait_for_retrace() override;
  bool key_waiting() override;
  void read_key() override;
  const uint8_t* font_8x8() override;
  void set_text_mode() override;
  void print_message(const uint8_t* text) override;
  void exit_program(uint8_t code) override;

  // Keys are queued by the caller between retraces (through on_retrace).
  void press_key() { if (keys_ < kKeyQueueSize) ++keys_; }
  // From now on waits return at once and a key always seems waiting.
  void halt() { halted_ = true; }

  // Called as each counted retrace wait returns.
  void (*on_retrace)(FuzzPlatform&, uint32_t, void*) = nullptr;
  void* context = nullptr;

  uint32_t retraces() const { return retraces_; }
  bool halted() const { return halted_; }
  bool exited() const { return exited_; }
  const std::string& console() const { return console_; }
  const uint8_t* screen_bytes() const { return screen_.get(); }
  // The screen as set_text_mode was entered (empty if it never was).
  const std::string& last_graphics_screen() const { return last_graphics_; }

 private:
  void require_running() const;

  std::unique_ptr<uint8_t[]> screen_;
  std::unique_ptr<uint8_t[]> dac_;
  std::unique_ptr<uint8_t[]> font_;
  uint32_t retraces_ = 0;
  uint32_t keys_ = 0;
  bool graphics_ = false;
  bool text_ = false;
  bool halted_ = false;
  bool exited_ = false;
  std::string console_;
  std::string last_graphics_;
};

}  // namespace retrace::fuzz
