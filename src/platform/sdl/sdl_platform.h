#pragma once
// The desktop machine in an SDL window: the window, its events as key
// presses, the monotonic clock and its sleeps, the changed rows through a
// presenter, and the terminal as the text screen.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/desktop_platform.h"
#include "platform/sdl/presenter.h"
#include "platform/sdl/sdl_window.h"

struct _XDisplay;  // Xlib's Display

namespace retrace {

class SdlPlatform final : public DesktopPlatform {
 public:
  SdlPlatform() = default;
  ~SdlPlatform();

  // Opens the (hidden) window and its presenter; false with one line.
  bool start(const WindowOptions& options, std::string& error);

  void print_message(const uint8_t* text) override;
  void set_title(const std::string& title) override;
  void take_events() override;

  const char* presenter_name() const { return presenter_name_; }

 private:
  void show_window() override;
  void show_text_screen() override;
  std::unique_ptr<AudioOutput> make_audio() override;
  void close_window();
  // Through the presenter.
  bool show_rows(const uint32_t* colours, bool all) override;

  // Finds the X display's connection, to see whether it sent anything.
  void watch_display();
  void handle(const SDL_Event& event);
  bool display_sent_something();
  // The events in SDL's queue, after SDL has read the display if it sent
  // something (or a while has passed).
  void take_events_at(uint64_t now);  // now: the monotonic clock, just read
  // CLOCK_MONOTONIC, and one absolute sleep a retrace.
  uint64_t now_ns() override;
  uint64_t wait_until(uint64_t due_ns) override;

  SDL_Window* window_ = nullptr;
  bool shown_ = false;
  // The X display's connection; null on another window system, where SDL
  // reads events every retrace.
  _XDisplay* display_ = nullptr;
  uint64_t pumped_ns_ = 0;
  // SDL may have read from the display since we last read it ourselves.
  bool display_read_ = true;
  // SDL's own queue may hold events.
  bool queued_ = true;
  std::unique_ptr<Presenter> presenter_;
  const char* presenter_name_ = "none";
  bool video_ = false;
  std::string title_;  // the sound server lists the music by it
  int windowed_w_ = 0, windowed_h_ = 0;
};

}  // namespace retrace
