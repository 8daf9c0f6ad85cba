#include "platform/web/web_platform.h"

#include <emscripten.h>
#include <string.h>

#include "platform/cp437.h"
#include "platform/font8x8.h"

// The page side of each service; page.js defines the retrace_page object.
EM_JS(void, page_graphics_mode, (), { retrace_page.graphicsMode(); });
EM_JS(double, page_frame_time, (), { return retrace_page.frameTime(); });
EM_JS(void, page_count_retrace, (), { retrace_page.countRetrace(); });
EM_ASYNC_JS(void, page_next_frame, (), { await retrace_page.nextFrame(); });
EM_JS(void, page_draw, (const uint8_t* rgba, int first_row, int rows),
      { retrace_page.draw(rgba, first_row, rows); });
EM_JS(void, page_text_mode, (), { retrace_page.textMode(); });
EM_JS(void, page_print, (const char16_t* text, int length), { retrace_page.print(text, length); });
EM_JS(void, page_exit, (int code), { retrace_page.exit(code); });
#ifdef RETRACE_WEB_MUSIC
// The music follows the retrace schedule (music.js).
EM_JS(void, page_music_retrace, (double deadline_ms), { retrace_music.retrace(deadline_ms); });
EM_JS(void, page_music_end, (), { retrace_music.end(); });
#endif

namespace retrace {

namespace {

// Further behind the schedule than this (a hidden tab, a stalled page), the
// schedule starts afresh rather than running every missed retrace at once.
constexpr uint64_t kMaxBehindNs = 250000000;

}  // namespace

void WebPlatform::set_graphics_mode() {
  memset(screen_, 0, sizeof screen_);
  rows_.reset();
  for (uint32_t& c : colours_) c = 0xFF000000u;  // opaque black (little-endian RGBA)
  palette_changed_ = true;
  graphics_ = true;
  page_graphics_mode();
}

void WebPlatform::load_palette(uint16_t first, uint16_t count, const uint8_t* entries) {
  dac_to_colours(first, count, entries, kRgbaBytes, colours_);
  palette_changed_ = true;
}

void WebPlatform::present() {
  if (!graphics_) return;
  rows_.update(screen_);
  int first = -1, last = -1;
  for (uint32_t y = 0; y < kScreenHeight; ++y) {
    if (!palette_changed_ && !rows_.changed(y)) continue;
    const uint8_t* row = screen_ + kScreenWidth * y;
    uint32_t* out = rgba_ + kScreenWidth * y;
    for (uint32_t x = 0; x < kScreenWidth; ++x) out[x] = colours_[row[x]];
    if (first < 0) first = static_cast<int>(y);
    last = static_cast<int>(y);
  }
  palette_changed_ = false;
  if (first >= 0) page_draw(reinterpret_cast<const uint8_t*>(rgba_), first, last - first + 1);
}

bool WebPlatform::retrace_due() {
  const uint64_t now = static_cast<uint64_t>(page_frame_time() * 1e6);
  if (!scheduled_) {
    clock_.start(now);
    scheduled_ = true;
    taken_ = 0;
  }
  uint64_t due = clock_.deadline(taken_);
  if (now > due && now - due > kMaxBehindNs) {
    clock_.start(now);
    taken_ = 0;
    due = now;
  }
  if (due > now) return false;
  ++taken_;
#ifdef RETRACE_WEB_MUSIC
  page_music_retrace(static_cast<double>(due) / 1e6);
#endif
  page_count_retrace();
  return true;
}

void WebPlatform::wait_for_retrace() {
  // Every retrace that is due by this animation frame is its own step, taken
  // without waiting; the canvas is drawn once, when none is due any more.
  while (!retrace_due()) {
    present();
    page_next_frame();
  }
}

bool WebPlatform::key_waiting() { return keys_.waiting(); }

void WebPlatform::read_key() { keys_.take(); }

const uint8_t* WebPlatform::font_8x8() { return font_8x8_table; }

void WebPlatform::set_text_mode() {
#ifdef RETRACE_WEB_MUSIC
  page_music_end();
#endif
  graphics_ = false;
  page_text_mode();
}

void WebPlatform::print_message(const uint8_t* text) {
  // As code page 437 characters, but for the controls DOS acts on, which
  // the page's text screen acts on too.
  int length = 0;
  for (; text[length] != kMessageEnd && length < static_cast<int>(kMaxMessageLength); ++length) {
    const uint8_t b = text[length];
    message_[length] = cp437_shown(b);
  }
  page_print(message_, length);
}

void WebPlatform::exit_program(uint8_t code) { page_exit(code); }

}  // namespace retrace
