/*
 * Plays the machine's part in memory and aborts at the first call that breaks a rule. The two mode
 * setters flip the flags that decide whether the screen, palette, retrace and message services are
 * allowed, and exit_program closes every service. Each counted retrace hands control to the
 * caller's callback, where keys can be queued or the run halted.
 */
#include "fuzz_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/font8x8.h"

namespace retrace::fuzz {

void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

FuzzPlatform::FuzzPlatform()
    : screen_(new uint8_t[64000]), dac_(new uint8_t[768]), font_(new uint8_t[128 * 8]) {
  // Garbage until the mode is set, so that reads before it show up as
  // differences between runs rather than as zeros.
  std::memset(screen_.get(), 0xA5, 64000);
  std::memset(dac_.get(), 0, 768);
  std::memcpy(font_.get(), font_8x8_table, 128 * 8);
}

void FuzzPlatform::require_running() const {
  if (exited_) fail("a service was used after exit_program");
}

void FuzzPlatform::set_graphics_mode() {
  require_running();
  std::memset(screen_.get(), 0, 64000);
  graphics_ = true;
  text_ = false;
}

void FuzzPlatform::load_palette(uint16_t first, uint16_t count, const uint8_t* entries) {
  require_running();
  if (!graphics_) fail("load_palette outside graphics mode");
  // Summed in 32 bits so it cannot wrap: first 255 with count 1 gives 256 and passes, count 2
  // gives 257 and fails.
  if (static_cast<uint32_t>(first) + count > 256) fail("load_palette past register 255");
  for (uint32_t i = 0; i < 3u * count; ++i) {
    if (entries[i] > 63) fail("load_palette with a component above 63");
    dac_[3u * first + i] = entries[i];
  }
}

uint8_t* FuzzPlatform::screen() {
  require_running();
  if (!graphics_) fail("screen() outside graphics mode");
  return screen_.get();
}

void FuzzPlatform::wait_for_retrace() {
  require_running();
  if (!graphics_) fail("wait_for_retrace outside graphics mode");
  // Once halted, waits are neither counted nor reported, so retraces_ keeps its value.
  if (halted_) return;
  ++retraces_;
  if (on_retrace != nullptr) on_retrace(*this, retraces_, context);
}

bool FuzzPlatform::key_waiting() {
  require_running();
  return halted_ || keys_ > 0;
}

void FuzzPlatform::read_key() {
  require_running();
  if (!halted_ && keys_ == 0) fail("read_key with no key waiting");
  // After a halt the queue may be empty, and the unsigned count must not wrap below zero.
  if (keys_ > 0) --keys_;
}

const uint8_t* FuzzPlatform::font_8x8() {
  require_running();
  return font_.get();
}

void FuzzPlatform::set_text_mode() {
  require_running();
  // Must run before graphics_ is cleared; a halted run saves no screen.
  if (graphics_ && !halted_) last_graphics_.assign(reinterpret_cast<const char*>(screen_.get()), 64000);
  graphics_ = false;
  text_ = true;
}

void FuzzPlatform::print_message(const uint8_t* text) {
  require_running();
  if (!text_) fail("print_message outside text mode");
  // The '$' ends the text and is not stored; the loop has no other bound.
  for (const uint8_t* p = text; *p != '$'; ++p) console_.push_back(static_cast<char>(*p));
}

void FuzzPlatform::exit_program(uint8_t code) {
  require_running();
  if (code != 0) fail("exit_program with a code other than 0");
  exited_ = true;
}

}  // namespace retrace::fuzz
