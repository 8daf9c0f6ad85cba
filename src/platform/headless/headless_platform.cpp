/*
 * Plays the platform services in memory: screen and palette are plain buffers, printed text
 * collects in a string, and an observer is called at palette loads, retraces and the return to
 * text mode until the run is halted.
 */
#include "platform/headless/headless_platform.h"

#include <cstring>

#include "platform/font8x8.h"

namespace retrace {

void HeadlessPlatform::set_graphics_mode() {
  std::memset(screen_.get(), 0, kScreenBytes);
  std::memset(dac_.get(), 0, kDacBytes);
}

void HeadlessPlatform::load_palette(uint16_t first, uint16_t count, const uint8_t* entries) {
  // Called before the registers change, so the observer still sees the old palette.
  if (observer_ != nullptr && !halted_) observer_->on_palette(*this);
  // Entries that would land past the last register are dropped.
  for (uint32_t i = 0; i < count && first + i < kDacRegisters; ++i) {
    for (uint32_t c = 0; c < 3; ++c) dac_[3 * (first + i) + c] = entries[3 * i + c] & kDacMax;
  }
}

void HeadlessPlatform::wait_for_retrace() {
  if (halted_) return;
  ++retraces_;
  if (observer_ != nullptr) observer_->on_retrace(*this, retraces_);
}

// Once halted, a key always seems to be waiting, so a loop polling for one can end.
bool HeadlessPlatform::key_waiting() { return halted_ || keys_.waiting(); }

void HeadlessPlatform::read_key() { keys_.take(); }

const uint8_t* HeadlessPlatform::font_8x8() { return font_8x8_table; }

void HeadlessPlatform::set_text_mode() {
  if (observer_ != nullptr && !halted_) observer_->on_text_mode(*this);
}

void HeadlessPlatform::print_message(const uint8_t* text) {
  // The text must contain a '$', which ends it and is not stored.
  for (const uint8_t* p = text; *p != '$'; ++p) console_.push_back(static_cast<char>(*p));
}

// Unlike the DOS platform's, this returns to its caller.
void HeadlessPlatform::exit_program(uint8_t code) {
  exited_ = true;
  exit_code_ = code;
}

}  // namespace retrace
