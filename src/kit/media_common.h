#pragma once
// What the picture, GIF and video exports share: which retraces a recording
// covers, the run that records them, crisp 4:3 scaling and a progress bar.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/intro_data.h"
#include "formats/png_io.h"
#include "kit/exporters.h"
#include "kit/timeline.h"
#include "platform/headless/headless_platform.h"
#include "platform/retrace_clock.h"

namespace retrace {

// The retraces a --gif or --video export records, first..last as trace
// numbers them. The first is --from's (1 without it). With --seconds, that
// many seconds of retraces from there; otherwise up to one full cycle of the
// text after the scroller starts (or after the first, when that is later), or to
// where the keys end the intro, however late.
// The timeline comes from playing the block with its --key-at keys. Fails on
// a bad --from, one past the intro's end, or --seconds beyond an hour.
// `timeline`, when given, gets that timeline.
bool recording_frames(const IntroData& block, const ExportOptions& options, uint32_t& first,
                      uint32_t& last, std::string& error, Timeline* timeline = nullptr);

// Plays the block with the export's --key-at keys up to retrace `last`,
// unseen before `first`, and hands each retrace first..last to `record` as
// its wait returns, with a progress bar named `what`. A stop signal, or
// `record` returning false, ends the run there.
void play_recording(const IntroData& block, const ExportOptions& options, uint32_t first,
                    uint32_t last, const char* what,
                    const std::function<bool(const HeadlessPlatform&, uint32_t frame)>& record);

// play_recording without a progress bar of its own: for runs that play at
// once, side by side, and share one.
void play_span(const IntroData& block, const ExportOptions& options, uint32_t first, uint32_t last,
               const std::function<bool(const HeadlessPlatform&, uint32_t frame)>& record);

// first..last cut into `parts` runs in order, as even as can be (the first
// ones a retrace longer), each [first, last]; fewer when there are fewer
// retraces than parts.
std::vector<std::pair<uint32_t, uint32_t>> split_frames(uint32_t first, uint32_t last,
                                                        uint32_t parts);

// The longest run an export plays: an hour of retraces (252,310), for
// --seconds and --frame alike.
inline constexpr uint32_t kMaxExportFrames = (3600 * kRetraceMilliHz + 500) / 1000;

// Fails, saying the limit, on a --frame beyond kMaxExportFrames.
bool frame_in_range(uint32_t frame, std::string& error);

// Nearest-neighbour scaling of a 320 x 200 screen of palette indices to
// width x height: output pixel (x, y) is source (x * 320 / width, y * 200 / height).
void scale_screen(const uint8_t* screen, uint32_t width, uint32_t height, uint8_t* out);

// A screen in 8-bit RGB through the DAC (256 x 6-bit r, g, b), scaled as above.
void screen_rgb(const uint8_t* screen, const uint8_t* dac, uint32_t width, uint32_t height,
                std::vector<uint8_t>& rgb);

// A one-line bar on stderr with frames done, the total and the time left,
// drawn only when stderr is a terminal.
class Progress {
 public:
  Progress(const char* what, uint32_t total);
  ~Progress();
  void update(uint32_t done);
  void finish();  // clears the bar

 private:
  const char* what_;
  uint32_t total_;
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace retrace
