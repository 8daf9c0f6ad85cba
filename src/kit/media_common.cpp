/*
 * Works out which retraces an export covers, replays the intro to capture them, and turns captured
 * screens into scaled RGB. recording_frames settles first and last; play_span runs the block
 * headless and passes on the retraces in that range, and play_recording wraps it with a Progress
 * bar. split_frames divides a range into consecutive runs, and screen_rgb builds on scale_screen
 * to convert a screen.
 */
#include "kit/media_common.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kit/number_options.h"
#include "kit/outcome.h"
#include "kit/timeline.h"
#include "platform/headless/headless_run.h"
#include "platform/vga.h"

namespace retrace {

namespace {

// A text that never moves (speed 0) is recorded for this long once it shows.
constexpr uint32_t kStillTextFrames = 10 * kRetraceMilliHz / 1000;

}  // namespace

bool frame_in_range(uint32_t frame, std::string& error) {
  if (frame <= kMaxExportFrames) return true;
  error = "--frame " + std::to_string(frame) + ": at most " + std::to_string(kMaxExportFrames) +
          " (one hour of retraces)";
  return false;
}

bool recording_frames(const IntroData& block, const ExportOptions& options, uint32_t& first,
                      uint32_t& last, std::string& error, Timeline* timeline) {
  Moment from;
  if (!options.from.empty() && !parse_moment(options.from, from, error)) return false;
  if (!options.key_at.empty()) {
    // Checked before the timeline is made, since that plays the block with these keys and a
    // far-off key would make for a very long run.
    const uint32_t last_key = *std::max_element(options.key_at.begin(), options.key_at.end());
    if (last_key > kMaxExportFrames) {
      error = "--key-at " + std::to_string(last_key) + " lies past an hour (" +
              std::to_string(kMaxExportFrames) + " retraces), the longest recording";
      return false;
    }
  }
  const Timeline t = intro_timeline(block, options.key_at);
  // Handed over before the remaining checks, so the caller's timeline is set even when one of them
  // fails. The same goes for `first`.
  if (timeline != nullptr) *timeline = t;
  first = moment_retrace(from, t);
  // An end of 0 means that no key ends the intro, so there is no limit to compare with.
  if (t.end != 0 && first > t.end) {
    error = "--from " + options.from + " is retrace " + std::to_string(first) +
            ", but with its --key-at keys the intro ends at retrace " + std::to_string(t.end);
    return false;
  }
  if (options.seconds > 0) {
    if (options.seconds > kMaxSeconds) {
      error = "--seconds " + std::to_string(options.seconds) + ": at most 3600 (one hour)";
      return false;
    }
    const auto frames =
        static_cast<uint32_t>(std::lround(options.seconds * kRetraceMilliHz / 1000.0));
    // At least one retrace is recorded, however short the time: 0.001 s rounds to 0 and is raised
    // to 1, which makes last equal to first. Ten seconds from retrace 1 are 701 retraces, so last
    // is 701.
    last = first - 1 + std::max<uint32_t>(frames, 1);
    return true;
  }
  // Up to one full cycle of the text after the scroller starts, or after
  // --from when that is later; keys that end the intro end the recording
  // there, however late.
  const uint32_t from_scroll = std::max(first, t.scroller);
  // With the scroller at 500 and a text pass of 2000, last is 2500; --from at retrace 800 moves it
  // to 2800. Text that stands still has a pass of 0 and gets the fixed length instead.
  last = t.end != 0 ? t.end : from_scroll + (t.text_pass > 0 ? t.text_pass : kStillTextFrames);
  if (last > kMaxExportFrames) {
    error = "the keys end the intro after " + std::to_string(last) +
            " retraces, past an hour, the longest recording";
    return false;
  }
  return true;
}

void play_span(const IntroData& block, const ExportOptions& options, uint32_t first, uint32_t last,
               const std::function<bool(const HeadlessPlatform&, uint32_t frame)>& record) {
  HeadlessRun run;
  run.key_at = options.key_at;
  run.max_frames = last;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    // Tested before the range check, so a stop signal also ends the unrecorded stretch before
    // `first`.
    if (stop_asked()) return false;
    // The run starts from the beginning even for a late `first`, because the screen at a retrace
    // comes from playing all those before it.
    if (frame < first) return true;
    return record(p, frame);
  };
  run_headless(block, run);
}

void play_recording(const IntroData& block, const ExportOptions& options, uint32_t first,
                    uint32_t last, const char* what,
                    const std::function<bool(const HeadlessPlatform&, uint32_t frame)>& record) {
  Progress progress(what, last - first + 1);
  play_span(block, options, first, last, [&](const HeadlessPlatform& p, uint32_t frame) {
    if (!record(p, frame)) return false;
    // Counted from `first`, after the frame was recorded, so the last frame brings the bar to
    // exactly its total.
    progress.update(frame - first + 1);
    return true;
  });
  progress.finish();
}

std::vector<std::pair<uint32_t, uint32_t>> split_frames(uint32_t first, uint32_t last,
                                                        uint32_t parts) {
  const uint32_t total = last - first + 1;
  // Zero parts becomes one, and more parts than retraces are cut down so that no run is empty. The
  // range must hold at least one retrace.
  parts = std::clamp<uint32_t>(parts, 1, total);
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  uint32_t at = first;
  for (uint32_t k = 0; k < parts; ++k) {
    // The remainder goes to the first runs, one each: 1 to 10 in 3 parts gives 1-4, 5-7 and 8-10.
    const uint32_t n = total / parts + (k < total % parts ? 1 : 0);
    runs.emplace_back(at, at + n - 1);
    at += n;
  }
  return runs;
}

void scale_screen(const uint8_t* screen, uint32_t width, uint32_t height, uint8_t* out) {
  std::vector<uint32_t> columns(width);
  // The source column for each x is the same in every row, so the divisions are done once. At
  // width 960, x = 0, 1 and 2 all read column 0.
  for (uint32_t x = 0; x < width; ++x) columns[x] = x * kScreenWidth / width;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = screen + (y * kScreenHeight / height) * kScreenWidth;
    uint8_t* o = out + static_cast<size_t>(y) * width;
    // When two output rows come from the same source row, the finished one above is copied. At
    // height 400 this covers every second row.
    if (y > 0 && (y * kScreenHeight / height) == ((y - 1) * kScreenHeight / height)) {
      std::memcpy(o, o - width, width);
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) o[x] = row[columns[x]];
  }
}

void screen_rgb(const uint8_t* screen, const uint8_t* dac, uint32_t width, uint32_t height,
                std::vector<uint8_t>& rgb) {
  uint8_t colours[kDacBytes];
  // The palette is widened once, up front, so that each pixel is only a lookup of three bytes at 3
  // * index.
  for (uint32_t i = 0; i < kDacBytes; ++i) colours[i] = dac_to_8bit(dac[i]);
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  scale_screen(screen, width, height, indices.data());
  rgb.resize(indices.size() * 3);
  for (size_t i = 0; i < indices.size(); ++i) std::memcpy(&rgb[3 * i], &colours[3 * indices[i]], 3);
}

// Only the pointer to the name is kept, so the text must outlive the bar.
Progress::Progress(const char* what, uint32_t total)
    : what_(what), total_(total), shown_(::isatty(2) == 1) {
  start_ = last_ = std::chrono::steady_clock::now();
}

// Clears a bar still on screen when the scope is left early. After an explicit finish() this does
// nothing, as drawn_ is already false.
Progress::~Progress() { finish(); }

void Progress::update(uint32_t done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // Redraws at most every 100 ms, except for the first draw and the final count.
  if (drawn_ && done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  // Assumes the pace so far holds: 50 of 200 frames in 5 s leaves 5 * 150 / 50 = 15 s. With
  // nothing done there is no pace yet, and 0 avoids the division.
  const double left = done > 0 ? elapsed * (total_ - done) / done : 0;
  constexpr int kWidth = 30;
  const int filled =
      total_ > 0 ? static_cast<int>(static_cast<uint64_t>(kWidth) * done / total_) : kWidth;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  // The carriage return redraws over the same line, and the closing escape erases what a longer
  // earlier line left behind.
  std::fprintf(stderr, "\r%s [%s] %u/%u frames, %.0f s left \033[K", what_, bar, done, total_,
               left);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace retrace
