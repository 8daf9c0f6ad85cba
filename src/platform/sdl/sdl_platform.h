#pragma once
// The player's machine on a desktop: an SDL window showing screen memory
// through a 256-colour palette, a retrace clock at the VGA mode's 70.086 Hz,
// the BIOS keyboard queue fed from window key presses, and the terminal as
// the text screen.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/changed_rows.h"
#include "platform/platform.h"
#include "platform/retrace_clock.h"
#include "platform/sdl/presenter.h"
#include "platform/sdl/window_player.h"
#include "platform/vga.h"

struct _XDisplay;  // Xlib's Display

namespace retrace {

struct RetraceStats {
  uint64_t shown = 0;                 // waits that returned at a retrace
  uint64_t skipped = 0;               // retraces passed over because the player was late
  std::vector<uint64_t> returns_ns;   // when each wait returned (kept only for --stats)
  std::vector<uint64_t> lateness_ns;  // how long after its deadline (the same)
  uint64_t max_lateness_ns = 0;
};

class SdlPlatform final : public Platform {
 public:
  SdlPlatform() = default;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;
  ~SdlPlatform();

  // Opens the (hidden) window and its presenter; false with one line.
  bool start(const WindowOptions& options, std::string& error);

  void set_graphics_mode() override;
  void load_palette(uint16_t first, uint16_t count, const uint8_t* entries) override;
  uint8_t* screen() override { return screen_; }
  void wait_for_retrace() override;
  bool key_waiting() override;
  void read_key() override;
  const uint8_t* font_8x8() override;
  void set_text_mode() override;
  void print_message(const uint8_t* text) override;
  void exit_program(uint8_t code) override;

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  int exit_code() const { return exit_code_; }
  const RetraceStats& stats() const { return stats_; }
  const char* presenter_name() const { return presenter_name_; }

  // After run_intro returns: true when the run ended early for a block from
  // the replay feed, which is now in `block`; the next run_intro plays it
  // in the same window.
  bool take_replay(IntroData& block);

 private:
  void present();
  // Finds the X display's connection, to see whether it sent anything.
  void watch_display();
  void sleep_until(uint64_t due_ns);
  void handle(const SDL_Event& event);
  bool display_sent_something();
  // The events in SDL's queue, after SDL has read the display if it sent
  // something (or a while has passed).
  void take_events(uint64_t now);  // now: the monotonic clock, just read
  void check_signals();
  void close_window();
  // --from and replays (WindowOptions::from, ::replays).
  bool returns_unseen();
  void show_window();
  void start_shown_run();
  void check_replays();
  void show_build_failed(bool failed);

  SDL_Window* window_ = nullptr;
  std::string title_;  // the window's own, kept for the build-failed note
  // The X display's connection; null on another window system, where SDL
  // reads events every retrace.
  _XDisplay* display_ = nullptr;
  uint64_t pumped_ns_ = 0;
  std::unique_ptr<Presenter> presenter_;
  const char* presenter_name_ = "none";
  bool video_ = false;
  uint8_t screen_[kScreenBytes] = {};
  ChangedRows rows_;
  uint32_t colours_[kDacRegisters] = {};
  bool redraw_all_ = true;
  int windowed_w_ = 0, windowed_h_ = 0;
  RetraceClock clock_;
  RetraceStats stats_;
  // A time per retrace is 560 bytes a second for as long as the intro runs:
  // only a --stats run, which reports on them, keeps them.
  bool keep_returns_ = false;
  KeyQueue keys_;
  bool ending_ = false;
  std::string error_;
  int exit_code_ = 1;

  // Retraces before from_ in a run are played at once and not shown.
  uint32_t from_ = 1;
  uint32_t run_retraces_ = 0;
  bool shown_ = false;
  ReplayFeed* replays_ = nullptr;
  // A rebuilt block waiting while the run it interrupts hurries to its end,
  // silently: waits return at once, a key always seems waiting, and the
  // text mode, message and exit are skipped.
  std::unique_ptr<IntroData> next_block_;
  uint32_t next_from_ = 1;
  bool replaying_ = false;
  bool build_failed_shown_ = false;
};

// Set from SIGINT and SIGTERM; the platform ends the intro when it sees it.
void request_end_from_signal();

}  // namespace retrace
