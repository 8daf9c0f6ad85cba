#pragma once
// A player's window under an X server of the test's own: starting programs,
// finding their window, pressing keys through the X test extension as a
// keyboard would, and comparing screenshots with what the window should
// show, each source pixel sampled in its middle after the 4:3 scaling. The
// Linux window tests and the Windows player's tests under Wine share it.
// Timing is generous: these check behaviour, not speed.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/temp_folder.h"

namespace retrace::testing {

// Starts argv[0] (searched in PATH) with stdin from /dev/null and stdout and
// stderr into the files named; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err);

// Runs a short helper command (xdotool, import) to its end; its stdout.
std::string run(const std::vector<std::string>& argv, int* status = nullptr);

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// An X server of our own on a free display, with the given screen size;
// DISPLAY points at it while it runs.
class Xvfb {
 public:
  explicit Xvfb(const char* screen = "1280x1024x24");
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool ok() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// What a window shows, pixel by pixel in the source's own size: the
// 8-bit RGB expected at (x, y), or false where nothing is expected.
using Expected = std::function<bool(uint32_t x, uint32_t y, uint8_t rgb[3])>;

class WindowTest : public TempFolder {
 protected:
  void TearDown() override;

  void start(const std::vector<std::string>& argv);
  bool running();
  // The exit status, or -1 if it has not ended within `limit`.
  int wait_exit(std::chrono::milliseconds limit);

  using Clock = std::chrono::steady_clock;

  // The visible window titled `title`, once it is on screen.
  std::string window(const std::string& title = "Retrace");
  std::string window_name(const std::string& id);
  std::string geometry(const std::string& id);
  bool screenshot(const std::string& id, Image& image);

  // Screenshots until the window shows `expected` (source_w x source_h
  // pixels at 4:3); `why` says what differed last.
  bool shows(const std::string& id, uint32_t source_w, uint32_t source_h, const Expected& expected,
             std::string& why);
  // The same for a headless frame, outside the scroller band from
  // band_top (which moves).
  bool shows(const std::string& id, const Frame& frame, uint32_t band_top, std::string& why);

  void key(const std::string& name);

  // The headless frame of the scroller's phase: the whole picture.
  static Frame picture_frame(const IntroData& block);

  // The frame of `c` that one screenshot shows, whole screen: one from lo
  // on, and no further than a run from retrace k begun at `since` can have
  // got by the time the screenshot is taken; 0 when it shows none of them.
  uint32_t frame_shown(const std::string& id, const Capture& c, uint32_t lo, uint32_t k,
                       Clock::time_point since);

  pid_t pid_ = -1;
  int last_status_ = -1;
};

}  // namespace retrace::testing
