#pragma once
// Plays in a desktop window. No SDL types here: `intro` and the kit use
// this and nothing else of the window platform.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/intro_data.h"
#include "music/music.h"
#include "platform/desktop/desktop_platform.h"

namespace retrace {

struct WindowOptions {
  bool fullscreen = false;        // start in desktop fullscreen (Alt+Enter toggles)
  bool stats = false;             // print retrace timing on stderr after the end
  std::string program = "intro";  // names the program in error messages
  std::string title = "Retrace";  // the window's title
  // The window's first size: width x height, or 320 x 240 times scale;
  // zeros fit it to the desktop.
  int width = 0, height = 0, scale = 0;
  // The intro's music (checked), and the retrace it starts at as trace
  // counts them; none: silence, and no sound device is opened.
  std::optional<music::Module> music;
  uint32_t music_start = 1;
};

// Plays on the window: runs the player on `window` (once, or again and
// again), and may use `controls`.
using WindowSession = std::function<void(Platform& window, WindowControls& controls)>;

// Opens the window and hands it to `play` until a key, a window close,
// Ctrl+C or SIGTERM ends the intro; returns the exit status: the player's 0,
// or 1 with one line on stderr when the window could not be opened or shown.
int play_in_window(const WindowOptions& options, const WindowSession& play);

// Plays `block` (already checked) once.
int play_in_window(const IntroData& block, const WindowOptions& options);

}  // namespace retrace
