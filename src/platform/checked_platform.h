#pragma once
// Holds the player to the platform contract around any platform: each
// service is checked against the rules of misuse in platform.h, then passed
// on. The fuzzers and the tests play through it.
#include <stdint.h>

#include <functional>
#include <utility>

#include "platform/platform.h"

namespace retrace {

class CheckedPlatform final : public Platform {
 public:
  // Told each broken rule as it happens, in a few words ("load_palette past
  // register 255"); the service is passed on all the same. A fuzzer aborts
  // here, a test fails.
  using Report = std::function<void(const char* rule)>;

  CheckedPlatform(Platform& inner, Report report) : inner_(inner), report_(std::move(report)) {}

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

 private:
  void require(bool kept, const char* rule);
  void require_running() { require(!exited_, "a service was used after exit_program"); }

  Platform& inner_;
  Report report_;
  bool graphics_ = false;
  bool text_ = false;
  bool exited_ = false;
};

}  // namespace retrace
