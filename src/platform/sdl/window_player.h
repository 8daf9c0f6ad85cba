#pragma once
// Plays a block in a desktop window. No SDL types here: `intro` and the kit
// use this and nothing else of the window platform.
#include <cstdint>
#include <string>

#include "core/intro_data.h"

namespace retrace {

// Where new blocks come from while a window plays (retrace play --watch).
// The window asks at every retrace; news() must never wait.
class ReplayFeed {
 public:
  enum class News { kNone, kRebuilt, kFailed };
  // kRebuilt: play `block` (checked) in the same window, from retrace
  // `from`. kFailed: the latest change did not build; what plays goes on.
  virtual News news(IntroData& block, uint32_t& from) = 0;

 protected:
  ~ReplayFeed() = default;
};

struct WindowOptions {
  bool fullscreen = false;  // start in desktop fullscreen (Alt+Enter toggles)
  bool stats = false;       // print retrace timing on stderr after the end
  // "surface" or "renderer"; empty takes the default, "surface".
  std::string presenter;
  std::string program = "intro";  // names the program in error messages
  std::string title = "Retrace";  // the window's title
  // The first retrace shown, numbered as trace numbers them: the ones
  // before it are played at once and not shown, and the retrace clock
  // starts there.
  uint32_t from = 1;
  // The window's first size: width x height, or 320 x 240 times scale;
  // zeros fit it to the desktop.
  int width = 0, height = 0, scale = 0;
  ReplayFeed* replays = nullptr;
};

// Plays `block` (already checked) until a key, a window close, Ctrl+C or
// SIGTERM ends it; returns the exit status: the player's 0, or 1 with one
// line on stderr when the window could not be opened or shown. With a feed,
// each rebuilt block ends the run it interrupts silently and plays in the
// same window.
int play_in_window(const IntroData& block, const WindowOptions& options);

}  // namespace retrace
