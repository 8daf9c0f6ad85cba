#pragma once
// Plays a block in a desktop window. No SDL types here: `intro` and the kit
// use this and nothing else of the window platform.
#include <string>

#include "core/intro_data.h"

namespace retrace {

struct WindowOptions {
  bool fullscreen = false;  // start in desktop fullscreen (Alt+Enter toggles)
  bool stats = false;       // print retrace timing on stderr after the end
  // "surface" or "renderer"; empty takes the default, "surface".
  std::string presenter;
  std::string program = "intro";  // names the program in error messages
  std::string title = "Retrace";  // the window's title
};

// Plays `block` (already checked) until a key, a window close, Ctrl+C or
// SIGTERM ends it; returns the exit status: the player's 0, or 1 with one
// line on stderr when the window could not be opened or shown.
int play_in_window(const IntroData& block, const WindowOptions& options);

}  // namespace retrace
