#pragma once
// An intro's music: a tracker module (MOD, S3M, XM or IT) checked,
// described and rendered by libxmp, in step with the retraces.
//
// Rendering: 48,000 Hz, stereo, signed 16-bit, left then right. The retrace
// clock is the master: sample n plays n / 48000 s after the music's start,
// and retrace k after that start comes k * kDotsPerFrame / kDotClockHz s
// after it, so the samples that play during retrace k (from its start to
// the next one's) are first_sample(k) .. first_sample(k + 1) - 1. Rendering
// always runs from the module's start, so equal runs give equal samples.
// The music loops until the intro ends; it ends with a fade over the last
// kFadeSamples before its end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/retrace_clock.h"

namespace retrace::music {

inline constexpr uint32_t kSampleRate = 48000;
inline constexpr int kChannels = 2;
inline constexpr uint32_t kFadeSamples = 240;  // 5 ms
// The largest module file the kit takes: 4 MiB.
inline constexpr std::size_t kMaxModuleBytes = 4 * 1024 * 1024;

// The first sample that plays at or after retrace k since the music's
// start: ceil(k * 48000 * kDotsPerFrame / kDotClockHz), exactly
// (689,664 / 1,007 samples a retrace, about 684.9).
inline constexpr uint64_t kSamplesNum = 689664;
inline constexpr uint64_t kSamplesDen = 1007;
static_assert(kSamplesNum * kDotClockHz == kSamplesDen * kSampleRate * kDotsPerFrame);
constexpr uint64_t first_sample(uint64_t k) {
  return k / kSamplesDen * kSamplesNum +
         (k % kSamplesDen * kSamplesNum + kSamplesDen - 1) / kSamplesDen;
}

enum class Format { kMod, kS3m, kXm, kIt };
const char* format_name(Format format);  // "MOD", "S3M", "XM", "IT"

struct ModuleInfo {
  Format format = Format::kMod;
  std::string title;    // as the module stores it; may be empty
  std::string tracker;  // libxmp's name of the format, e.g. "Fast Tracker II"
  int channels = 0;
  int length = 0;  // positions in the order list
  int patterns = 0;
  uint32_t pass_ms = 0;  // one pass through the order list, libxmp's estimate
};

// Where the module is: position in the order list, its pattern and row.
struct Position {
  int order = 0;
  int pattern = 0;
  int row = 0;
};

class Module {
 public:
  // Takes a module file's bytes; nothing when they cannot be played, with
  // the reason, a phrase to follow the file's name ("is empty").
  static std::optional<Module> read(std::span<const uint8_t> bytes, std::string& reason);

  const ModuleInfo& info() const { return info_; }
  std::span<const uint8_t> bytes() const { return *bytes_; }

 private:
  friend class Renderer;
  ModuleInfo info_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

// One playing of a module from its start, sample by sample.
class Renderer {
 public:
  explicit Renderer(const Module& module);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // The next `frames` samples into out (2 values each: left, right).
  void render(int16_t* out, std::size_t frames);
  // Makes `sample` the next one rendered: renders and discards up to it,
  // from the start again if it lies behind.
  void seek(uint64_t sample);
  // The next sample render() gives.
  uint64_t sample() const { return next_; }
  // Where the module is at that sample.
  Position position();
  // How many times the module has come back round to its loop so far (at
  // the end of its order list, or a jump back), and the sample the latest
  // round began at; counted as rendering reaches them.
  int loops() const;
  uint64_t loop_sample() const;
  // The music ends at sample `end`: the kFadeSamples before it fade to
  // silence, and it is silent from there on. No end: it loops for ever.
  void end_at(uint64_t end) { end_ = end; }

 private:
  void restart();
  bool next_tick(uint64_t at);

  struct Xmp;
  std::unique_ptr<Xmp> xmp_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  uint64_t next_ = 0;
  uint64_t end_ = UINT64_MAX;
};

// Where the module is at each of `samples` (in rising order), played from
// its start.
std::vector<Position> positions_at(const Module& module, const std::vector<uint64_t>& samples);

}  // namespace retrace::music
