#pragma once
// The desktop machine on Windows, with nothing but Win32: a window showing
// the changed rows through the shared 4:3 picture, QueryPerformanceCounter
// and a waitable timer for the retraces' deadlines, the window's key
// messages as key presses, and as the text screen the console the program
// was started from, the file its output goes to, or else the window.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/desktop_platform.h"
#include "platform/desktop/text_screen.h"
#include "platform/desktop/window_picture.h"

namespace retrace {

// Where the parting message goes.
enum class TextTarget {
  kFile,     // standard output is redirected (a file, a pipe, NUL): its exact bytes
  kConsole,  // the console of the command line that started the program
  kWindow,   // no console: the window turns into the 80 x 25 text screen
};

// Chooses the target as the program starts, and gives back a console that
// Windows opened for this program alone (a double click), so that no empty
// console window stays up while the intro plays.
TextTarget take_text_target();

// Writes a line where the user can read it: standard error when there is
// one, else a message box titled `title` (UTF-8).
void report_error(const std::string& title, const std::string& line);

// Sharp pixels at any display scaling: the window counts real pixels.
void become_dpi_aware();

class Win32Platform final : public DesktopPlatform {
 public:
  explicit Win32Platform(TextTarget target) : target_(target) {}
  ~Win32Platform();

  // Opens the (hidden) window, titled `title` (UTF-8); false with one line.
  bool start(const std::string& title, std::string& error);

  void set_title(const std::string& title) override;
  // The window's messages, dispatched.
  void take_events() override;
  // The console, the file standard output goes to, or the window.
  void print_message(const uint8_t* text) override;

  // After the player's end: while the window shows the text screen, waits
  // for a key or a close.
  void linger();

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  void on_key(WPARAM w, LPARAM l);
  void show_window() override;
  void show_text_screen() override;
  std::unique_ptr<AudioOutput> make_audio() override;
  // QueryPerformanceCounter, and a waitable timer that the window's
  // messages wake too.
  uint64_t now_ns() override;
  uint64_t wait_until(uint64_t due_ns) override;
  // Into the canvas, then to the window.
  bool show_rows(const uint32_t* colours, bool all) override;

  // The window's pixels: a DIB section the size of the client area.
  bool fit_canvas();
  void drop_canvas();  // the DIB section, if there is one (the DC stays)
  // Draws into the canvas: the screen picture (changed rows, or `all`), or
  // the text screen. Returns false when there is nothing to draw on.
  bool render(bool all);
  void send_bands(HDC dc);
  // Renders and sends what changed to the window at once.
  void draw(bool all);
  void toggle_fullscreen();
  void close_window();

  TextTarget target_;
  HWND window_ = nullptr;
  HDC canvas_dc_ = nullptr;
  HBITMAP canvas_ = nullptr;
  HGDIOBJ canvas_old_ = nullptr;
  uint32_t* canvas_bits_ = nullptr;
  int canvas_w_ = 0, canvas_h_ = 0;
  int frame_w_ = 0, frame_h_ = 0;  // the window's frame around its client area
  bool sent_all_ = false;          // the last render drew the whole canvas
  WindowPicture picture_;
  WindowPicture text_picture_{TextScreen::kWidth, TextScreen::kHeight};
  bool fullscreen_ = false;
  WINDOWPLACEMENT windowed_{};
  HANDLE timer_ = nullptr;
  int64_t ticks_per_second_ = 1;

  uint32_t shown_colours_[kDacRegisters] = {};  // the colours of rows().shown()
  bool closed_ = false;
  bool text_mode_ = false;
  bool dismissed_ = false;  // a key on the text screen
  TextScreen text_;
  uint8_t text_pixels_[TextScreen::kWidth * TextScreen::kHeight] = {};
};

}  // namespace retrace
