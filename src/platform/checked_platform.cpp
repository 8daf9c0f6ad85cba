/*
 * Every service tests flags kept here, the mode last set and whether the program has exited, then
 * forwards to the inner platform. The mode setters and exit_program change those flags before
 * forwarding. Both mode flags start false, so drawing or printing before a mode is set breaks a
 * rule.
 */
#include "platform/checked_platform.h"

#include "platform/vga.h"

namespace retrace {

void CheckedPlatform::require(bool kept, const char* rule) {
  if (!kept) report_(rule);
}

void CheckedPlatform::set_graphics_mode() {
  require_running();
  graphics_ = true;
  text_ = false;
  inner_.set_graphics_mode();
}

void CheckedPlatform::load_palette(uint16_t first, uint16_t count, const uint8_t* entries) {
  require_running();
  require(graphics_, "load_palette outside graphics mode");
  // Registers 250 to 255 (first 250, count 6) sum to 256 and pass; count 7 is reported.
  require(uint32_t{first} + count <= kDacRegisters, "load_palette past register 255");
  bool six_bit = true;
  // Folded into one flag, so several bad components give one report.
  for (uint32_t i = 0; i < 3u * count; ++i) six_bit = six_bit && entries[i] <= kDacMax;
  require(six_bit, "load_palette with a component above 63");
  inner_.load_palette(first, count, entries);
}

uint8_t* CheckedPlatform::screen() {
  require_running();
  require(graphics_, "screen() outside graphics mode");
  return inner_.screen();
}

void CheckedPlatform::wait_for_retrace() {
  require_running();
  require(graphics_, "wait_for_retrace outside graphics mode");
  inner_.wait_for_retrace();
}

bool CheckedPlatform::key_waiting() {
  require_running();
  return inner_.key_waiting();
}

void CheckedPlatform::read_key() {
  require_running();
  // Asks the inner platform directly, so a call after exit is not reported twice.
  require(inner_.key_waiting(), "read_key with no key waiting");
  inner_.read_key();
}

const uint8_t* CheckedPlatform::font_8x8() {
  require_running();
  return inner_.font_8x8();
}

void CheckedPlatform::set_text_mode() {
  require_running();
  graphics_ = false;
  text_ = true;
  inner_.set_text_mode();
}

void CheckedPlatform::print_message(const uint8_t* text) {
  require_running();
  require(text_, "print_message outside text mode");
  inner_.print_message(text);
}

void CheckedPlatform::exit_program(uint8_t code) {
  require_running();
  // A second exit_program is reported too.
  exited_ = true;
  inner_.exit_program(code);
}

}  // namespace retrace
