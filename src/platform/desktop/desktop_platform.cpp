#include "platform/desktop/desktop_platform.h"

#include <cstring>

#include "platform/font8x8.h"

namespace retrace {

void DesktopPlatform::set_graphics_mode() {
  std::memset(screen_, 0, sizeof screen_);
  rows_.reset();
  for (uint32_t& c : colours_) c = 0xFF000000u;
  redraw_all_ = true;
  show_window();
  if (!presenting_) return;
  present();
  start_clock();
}

void DesktopPlatform::set_presenting(bool on, uint32_t next) {
  if (on && !presenting_) {
    redraw_all_ = true;
    next_retrace_ = next;
    start_clock();
  }
  presenting_ = on;
}

void DesktopPlatform::start_clock() {
  clock_.start(now_ns());
  // The music starts at the first wait of the clock, when it is sure to be
  // shown (a jump to --from's retrace turns presenting off before any).
  music_due_ = music_ != nullptr;
  music_from_ = next_retrace_;
  next_retrace_ = 1;
}

void DesktopPlatform::start_music() {
  music_due_ = false;
  music_->prepare(music_from_);
  // No wait has returned yet: the clock starts again after the music found
  // its place, so that finding it never makes a retrace late.
  clock_.start(now_ns());
  music_->clock_started(clock_.deadline(0));
  if (music_zero_ns_ < 0 && music_->playing()) music_zero_ns_ = music_->zero_ns();
}

void DesktopPlatform::set_music(const std::optional<music::Module>& module, uint32_t start) {
  if (music_) music_->set(nullptr, 0);  // what plays ends before its module goes
  module_ = module;
  music_start_ = start;
  if (!module_) return;
  if (!music_) music_ = std::make_unique<DesktopMusic>(make_audio());
  music_->set(&*module_, music_start_);
  music_played_ = music_played_ || music_->playing();
}

void DesktopPlatform::stop_music() {
  if (!music_) return;
  music_->end();
  music_stats_ = music_->stats();
  if (music_->playing()) music_device_ = music_->device();
  music_.reset();
}

void DesktopPlatform::set_text_mode() {
  // A key, a close or the intro's end: the music fades out with it, heard
  // while the text screen is already back.
  if (music_) music_->fade();
  show_text_screen();
}

void DesktopPlatform::load_palette(uint16_t first, uint16_t count, const uint8_t* entries) {
  dac_to_colours(first, count, entries, kArgb, colours_);
  redraw_all_ = true;  // every pixel may have changed colour
}

void DesktopPlatform::present() {
  if (ending_) return;
  const bool changed = rows_.update(screen_);
  if (!changed && !redraw_all_) return;
  if (show_rows(colours_, redraw_all_)) redraw_all_ = false;
}

void DesktopPlatform::wait_for_retrace() {
  if (ending_) return;
  // What the player wrote since the last retrace shows in this refresh.
  present();
  if (ending_) return;
  if (music_due_) start_music();
  const uint64_t due = clock_.next(now_ns());
  const uint64_t back = wait_until(due);
  if (ending_) return;
  ++stats_.shown;
  stats_.skipped = clock_.skipped();
  if (keep_returns_) {
    stats_.returns_ns.push_back(back);
    stats_.lateness_ns.push_back(back - due);
  }
  if (back - due > stats_.max_lateness_ns) stats_.max_lateness_ns = back - due;
}

bool DesktopPlatform::key_waiting() {
  check_end_request();
  return ending_ || keys_.waiting();
}

const uint8_t* DesktopPlatform::font_8x8() { return font_8x8_table; }

}  // namespace retrace
