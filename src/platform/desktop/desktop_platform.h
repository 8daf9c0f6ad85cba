#pragma once
// The player's machine on a desktop, whatever the window system: screen
// memory shown through the 256 DAC colours, only the rows that changed since
// the last refresh, retraces at 70.086 Hz on absolute deadlines, the BIOS
// keyboard queue, and the intro's end (a close, Ctrl+C, a failure) as a key
// that is always waiting. A window backend (sdl/, win32/) supplies only what
// differs between window systems: the window, its events, its clock and
// sleep, and drawing the rows; and the text screen.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/music.h"
#include "platform/changed_rows.h"
#include "platform/desktop/desktop_music.h"
#include "platform/platform.h"
#include "platform/retrace_clock.h"
#include "platform/vga.h"

namespace retrace {

// What a player loop around the machine (the kit's --from and --watch) may
// ask of its window, and nothing more.
class WindowControls {
 public:
  // The window's title (UTF-8).
  virtual void set_title(const std::string& title) = 0;
  // Off: graphics mode clears the machine but leaves the last picture up
  // and the clock stopped, for retraces played unseen. On again: the whole
  // picture is drawn at the next retrace and the clock starts now; the next
  // wait returns at retrace `next` as trace counts them (the music plays
  // from there).
  virtual void set_presenting(bool on, uint32_t next = 1) = 0;
  // The music of the runs from the next clock start on (none: silence),
  // starting at retrace `start`; a run that plays ends its own first.
  virtual void set_music(const std::optional<music::Module>& module, uint32_t start) = 0;
  // Takes what the window system sent (keys, a close) without waiting.
  virtual void take_events() = 0;
  // True once the window was closed, a signal asked to end or the window
  // failed: the intro is ending for good.
  virtual bool ending() const = 0;

 protected:
  ~WindowControls() = default;
};

struct RetraceStats {
  uint64_t shown = 0;                 // waits that returned at a retrace
  uint64_t skipped = 0;               // retraces passed over because the player was late
  std::vector<uint64_t> returns_ns;   // when each wait returned (kept only on request)
  std::vector<uint64_t> lateness_ns;  // how long after its deadline (the same)
  uint64_t max_lateness_ns = 0;
};

class DesktopPlatform : public Platform, public WindowControls {
 public:
  DesktopPlatform(const DesktopPlatform&) = delete;
  DesktopPlatform& operator=(const DesktopPlatform&) = delete;

  void set_graphics_mode() final;
  void load_palette(uint16_t first, uint16_t count, const uint8_t* entries) final;
  uint8_t* screen() final { return screen_; }
  void wait_for_retrace() final;
  bool key_waiting() final;
  void read_key() final { keys_.take(); }
  const uint8_t* font_8x8() final;
  void exit_program(uint8_t code) final { exit_code_ = code; }
  // The music fades out; then the backend's text screen.
  void set_text_mode() final;
  // print_message is the backend's.

  void set_presenting(bool on, uint32_t next = 1) final;
  void set_music(const std::optional<music::Module>& module, uint32_t start) final;
  bool ending() const final { return ending_; }
  // set_title and take_events are the backend's.

  // From a signal handler or another thread (Ctrl+C, SIGTERM, a closing
  // console): the intro ends the normal way at the next look.
  static void request_end() { end_requested_.store(true, std::memory_order_relaxed); }

  // The player's status, 1 until it exits.
  int exit_code() const { return exit_code_; }
  // Why the window gave up, when it did.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  const RetraceStats& stats() const { return stats_; }
  // Keeps the time of every retrace in stats() (560 bytes a second).
  void keep_retrace_times() { keep_returns_ = true; }
  // Whether music played through a device, and how it kept to the clock.
  bool music_played() const { return music_played_; }
  const AudioSyncStats& music_stats() const { return music_stats_; }
  // What played it ("PulseAudio", "SDL's alsa", "waveOut").
  const std::string& music_device() const { return music_device_; }
  // When the first run's music frame 0 was due, on the monotonic clock.
  int64_t music_zero_ns() const { return music_zero_ns_; }
  // Ends the music, waiting until its fade is heard, and closes its device
  // (the backend's destructor does, before its window system goes). Text
  // mode only starts the fade: the window does not wait for the sound
  // device's latency.
  void stop_music();

 protected:
  DesktopPlatform() = default;
  ~DesktopPlatform() = default;

  // The backend's part.
  // As each graphics mode begins (a replay sets it again): shows the window.
  virtual void show_window() = 0;
  // The monotonic clock, in nanoseconds.
  virtual uint64_t now_ns() = 0;
  // Sleeps until `due_ns` or until the intro is ending, taking the window's
  // events; returns the clock as it woke.
  virtual uint64_t wait_until(uint64_t due_ns) = 0;
  // Draws rows().shown() with `colours` (256 ARGB8888): the rows flagged in
  // rows().flags(), or the whole window when `all`. False when nothing was
  // drawn (no window, or it failed: then fail() was called).
  virtual bool show_rows(const uint32_t* colours, bool all) = 0;
  // The 80 x 25 text screen, after the window's graphics.
  virtual void show_text_screen() = 0;
  // The sound device, asked for the first time there is music; null: none.
  virtual std::unique_ptr<AudioOutput> make_audio() = 0;

  // For the backend's events.
  bool press_key() { return keys_.press(); }
  void end() { ending_ = true; }
  void fail(const std::string& error) {
    error_ = error;
    ending_ = true;
  }
  void redraw_all() { redraw_all_ = true; }
  // Takes a pending request_end().
  void check_end_request() {
    if (end_requested_.load(std::memory_order_relaxed)) ending_ = true;
  }
  const ChangedRows& rows() const { return rows_; }

 private:
  // What the player wrote since the last retrace goes to the window.
  void present();
  // The retrace schedule starts now, and the music with it: everything that
  // keeps time with the picture starts here and follows the clock.
  void start_clock();
  void start_music();

  static inline std::atomic<bool> end_requested_{false};

  uint8_t screen_[kScreenBytes] = {};
  ChangedRows rows_;
  uint32_t colours_[kDacRegisters] = {};  // ARGB8888
  bool redraw_all_ = true;
  bool presenting_ = true;
  RetraceClock clock_;
  RetraceStats stats_;
  bool keep_returns_ = false;
  KeyQueue keys_;
  // The music: the runs' module, and the machine that plays it once there
  // is one (silent intros never open a device).
  std::optional<music::Module> module_;
  uint32_t music_start_ = 1;
  uint32_t next_retrace_ = 1;
  bool music_due_ = false;  // at the next wait
  uint32_t music_from_ = 1;
  std::unique_ptr<DesktopMusic> music_;
  bool music_played_ = false;
  AudioSyncStats music_stats_;
  std::string music_device_;
  int64_t music_zero_ns_ = -1;
  bool ending_ = false;
  std::string error_;
  int exit_code_ = 1;
};

}  // namespace retrace
