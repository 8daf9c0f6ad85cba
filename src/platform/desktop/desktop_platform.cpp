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

void DesktopPlatform::set_presenting(bool on) {
  if (on && !presenting_) {
    redraw_all_ = true;
    start_clock();
  }
  presenting_ = on;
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
