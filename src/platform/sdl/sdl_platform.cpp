#include "platform/sdl/sdl_platform.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "platform/desktop/layout.h"
#include "platform/desktop/pc_keyboard.h"
#include "platform/sdl/monotonic_clock.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/text_console.h"

namespace retrace {

namespace {

// SDL reads the display only when it sent something, but at least this
// often, for SDL's own upkeep (the screensaver kept off, for one).
constexpr uint64_t kPumpAtLeastNs = 1000000000;

timespec to_timespec(uint64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
}

}  // namespace

SdlPlatform::~SdlPlatform() {
  stop_music();
  close_window();
  if (video_) SDL_Quit();
}

bool SdlPlatform::start(const WindowOptions& options, std::string& error) {
  if (options.stats) keep_retrace_times();
  title_ = options.title;
  // Our own SIGINT and SIGTERM handlers end the intro; SDL's would only
  // duplicate them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const bool x11 = std::getenv("DISPLAY") != nullptr && *std::getenv("DISPLAY") != 0;
  const bool wayland =
      std::getenv("WAYLAND_DISPLAY") != nullptr && *std::getenv("WAYLAND_DISPLAY") != 0;
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    if (!x11 && !wayland) {
      error = "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    // Only the window system that is there, so a missing one fails here
    // rather than falling through to drivers that draw nowhere.
    if (!wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
  // The player takes key presses, never text, so it needs no compose table:
  // libX11 would otherwise parse the locale's (half a megabyte of memory)
  // for the input method SDL opens with every window.
  setenv("XCOMPOSEFILE", "/dev/null", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    // Name the display that did not answer.
    std::string named;
    if (x11) named = std::string("display ") + std::getenv("DISPLAY");
    if (wayland) {
      named += std::string(x11 ? " or " : "") + "Wayland display " + std::getenv("WAYLAND_DISPLAY");
    }
    if (named.empty()) named = "the display";
    error = "cannot open a window on " + named + " (" + SDL_GetError() +
            "); is a display server running there, and may this user use it?";
    return false;
  }
  video_ = true;
  // With no display SDL falls back to drawing nowhere; that is a failure
  // here unless someone asked for it by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (std::getenv("SDL_VIDEODRIVER") == nullptr && driver != nullptr &&
      (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
    error = "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY lead nowhere)";
    return false;
  }
  SDL_Rect usable{0, 0, 1024, 768};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  const Rect size = first_window(usable.w, usable.h, options.width, options.height, options.scale);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             size.w, size.h, flags);
  if (window_ == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kMinWindowW, kMinWindowH);
  windowed_w_ = size.w;  // where Alt+Enter returns to from fullscreen
  windowed_h_ = size.h;
  // The window system's own shared-memory image, not a hidden renderer
  // (which without a GPU means a software OpenGL on every core).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  presenter_ = make_surface_presenter(window_, error);
  if (!presenter_) return false;
  presenter_name_ = presenter_->name();
  // Sleeps that wake when asked, not up to 50 us later.
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  watch_display();
  return true;
}

void SdlPlatform::watch_display() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
    display_ = info.info.x11.display;
}

void SdlPlatform::close_window() {
  display_ = nullptr;
  presenter_.reset();
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
}

void SdlPlatform::show_window() {
  // Once: a replay must not raise the window over the editor that saved.
  if (shown_ || window_ == nullptr) return;
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  shown_ = true;
  queued_ = true;  // SDL says it was shown
  display_read_ = true;
}

void SdlPlatform::set_title(const std::string& title) {
  if (window_ == nullptr) return;
  SDL_SetWindowTitle(window_, title.c_str());
  display_read_ = true;
  queued_ = true;
}

bool SdlPlatform::show_rows(const uint32_t* colours, bool all) {
  if (!presenter_) return false;
  std::string error;
  if (!presenter_->present(rows().shown(), colours, rows().flags(), all, error)) {
    fail(error);
    return false;
  }
  return true;
}

void SdlPlatform::handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      end();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) end();
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN) {
        redraw_all();
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Scancode code = e.key.keysym.scancode;
      if ((code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER) &&
          (e.key.keysym.mod & KMOD_ALT) != 0) {
        // Alt+Enter belongs to the host.
        if (e.key.repeat == 0 && window_ != nullptr) {
          const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
          if (!full) SDL_GetWindowSize(window_, &windowed_w_, &windowed_h_);
          SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          // Back at the old size even where no window manager ever made
          // the window fullscreen (and so never reports it shrinking).
          if (full && windowed_w_ > 0) SDL_SetWindowSize(window_, windowed_w_, windowed_h_);
          redraw_all();
        }
        break;
      }
      // SDL's scancodes are USB usages.
      if (usage_adds_keystroke(code)) press_key();
      break;
    }
    default:
      break;
  }
}

bool SdlPlatform::display_sent_something() {
  if (display_ == nullptr) return true;
  // Reading an idle connection costs two system calls that find nothing and
  // the kernel's buffers cold after the sleep; a look at it costs a tenth.
  // What Xlib or its transport already read, after a round trip of SDL's
  // or the presenter's, is not on the connection any more: then read.
  const bool took = presenter_ && presenter_->took_from_display();
  if (!took && !display_read_ && XEventsQueued(display_, QueuedAlready) == 0) {
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&p, 1, 0) == 0) return false;
  }
  display_read_ = false;
  XEventsQueued(display_, QueuedAfterReading);
  // The presenter's own answers from the server are of no use to SDL.
  if (presenter_) presenter_->take_own_events();
  return XEventsQueued(display_, QueuedAlready) > 0;
}

void SdlPlatform::take_events_at(uint64_t now) {
  // Asking SDL to read an idle display costs a dozen system calls; its own
  // queue costs none.
  if (now - pumped_ns_ >= kPumpAtLeastNs || display_sent_something()) {
    SDL_PumpEvents();
    pumped_ns_ = now;
    display_read_ = true;
    queued_ = true;
  }
  // SDL's queue fills only as it reads the display or as we change the
  // window (handling an event may).
  SDL_Event e;
  while (queued_ && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    handle(e);
  }
  queued_ = false;
  check_end_request();
}

void SdlPlatform::take_events() { take_events_at(now_ns()); }

uint64_t SdlPlatform::now_ns() { return static_cast<uint64_t>(monotonic_ns()); }

uint64_t SdlPlatform::wait_until(uint64_t due) {
  // One sleep to an absolute time on the monotonic clock: no drift, one
  // wake-up at the retrace, and with a timer slack of 1 us it is not late
  // by more than the system's own latency. Nothing is read meanwhile: the
  // player looks at keys once a retrace, right after this returns.
  const timespec at = to_timespec(due);
  for (;;) {
    check_end_request();
    if (ending() || now_ns() >= due) break;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
  }
  const uint64_t back = now_ns();
  // What the window system sent meanwhile: keys, a close, an expose.
  take_events_at(back);
  return back;
}

std::unique_ptr<AudioOutput> SdlPlatform::make_audio() { return make_sdl_audio(title_); }

void SdlPlatform::show_text_screen() {
  close_window();
  if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (!failed()) enter_text_mode();
}

void SdlPlatform::print_message(const uint8_t* text) {
  if (!failed()) print_to_console(text);
}

}  // namespace retrace
