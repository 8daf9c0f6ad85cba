#include "kit/media_common.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "compose/bands.h"
#include "formats/block_check.h"
#include "platform/headless/headless_run.h"
#include "platform/vga.h"

namespace retrace {

namespace {

// With --seconds, no more than an hour.
constexpr double kMaxSeconds = 3600;
// A text that never moves (speed 0) is recorded for this long after the reveal.
constexpr uint32_t kStillTextFrames = 10 * kRetraceMilliHz / 1000;

}  // namespace

bool frame_in_range(uint32_t frame, std::string& error) {
  if (frame <= kMaxExportFrames) return true;
  error = "--frame " + std::to_string(frame) + ": at most " + std::to_string(kMaxExportFrames) +
          " (one hour of retraces)";
  return false;
}

uint32_t first_scroller_frame(const IntroData& block, const std::vector<uint32_t>& key_at) {
  // Palettes do not steer the player, so a copy whose picture palette starts
  // with a colour the opening's cannot show marks the retrace where the
  // reveal begins; the scroller follows its three passes of bands.
  auto marked = std::make_unique<IntroData>(block);
  marked->picture_palette[0] = static_cast<uint8_t>((block.opening_palette[0] + 1) % 64);
  const uint8_t mark[3] = {marked->picture_palette[0], marked->picture_palette[1],
                           marked->picture_palette[2]};
  uint32_t reveal = 0;
  HeadlessRun run;
  run.key_at = key_at;
  run.max_frames = UINT32_MAX;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    if (std::memcmp(p.dac(), mark, 3) != 0) return true;
    reveal = frame;
    return false;
  };
  run_headless(*marked, run);
  return reveal + 3 * kBands;
}

bool recording_frames(const IntroData& block, const ExportOptions& options, uint32_t& frames,
                      std::string& error) {
  if (options.seconds > 0) {
    if (options.seconds > kMaxSeconds) {
      error = "--seconds " + std::to_string(options.seconds) + ": at most 3600 (one hour)";
      return false;
    }
    frames = static_cast<uint32_t>(std::lround(options.seconds * kRetraceMilliHz / 1000.0));
    if (frames == 0) frames = 1;
    return true;
  }
  const uint32_t first = first_scroller_frame(block, options.key_at);
  const uint32_t speed = block.scroll_speed.get();
  if (speed == 0) {
    frames = first + kStillTextFrames;
    return true;
  }
  // A letter is taken once the counter reaches 7, and each step adds the
  // speed, so letters enter every ceil(7 / speed) steps; one cycle is the
  // text and the space that ends it.
  const uint32_t letters = static_cast<uint32_t>(text_length(block)) + 1;
  frames = first + letters * ((7 + speed - 1) / speed);
  return true;
}

void scale_screen(const uint8_t* screen, uint32_t width, uint32_t height, uint8_t* out) {
  std::vector<uint32_t> columns(width);
  for (uint32_t x = 0; x < width; ++x) columns[x] = x * kScreenWidth / width;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = screen + (y * kScreenHeight / height) * kScreenWidth;
    uint8_t* o = out + static_cast<size_t>(y) * width;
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
  for (uint32_t i = 0; i < kDacBytes; ++i) colours[i] = dac_to_8bit(dac[i]);
  std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
  scale_screen(screen, width, height, indices.data());
  rgb.resize(indices.size() * 3);
  for (size_t i = 0; i < indices.size(); ++i) std::memcpy(&rgb[3 * i], &colours[3 * indices[i]], 3);
}

Progress::Progress(const char* what, uint32_t total)
    : what_(what), total_(total), shown_(::isatty(2) == 1) {
  start_ = last_ = std::chrono::steady_clock::now();
}

Progress::~Progress() { finish(); }

void Progress::update(uint32_t done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && done < total_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double left = done > 0 ? elapsed * (total_ - done) / done : 0;
  constexpr int kWidth = 30;
  const int filled =
      total_ > 0 ? static_cast<int>(static_cast<uint64_t>(kWidth) * done / total_) : kWidth;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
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
