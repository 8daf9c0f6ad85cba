#pragma once
// Timing what a player plays through SDL's disk writer: a module of clicks
// (a 4 ms burst at the start of every row, 120 ms apart, silence between,
// one pattern looped), a watch on the writer's file that notes when each
// request reached it, and the clicks found there against the same module
// rendered offline.
//
// The disk writer writes each request (2,048 frames, as the platform asks
// of it) when it makes it and sleeps whole milliseconds between them, so it
// runs about 1.6% fast, with the machine's jitter on top: a device with a
// clock of its own, and a poor one. The watch polls the file every half
// millisecond; a request's frames are taken to follow its write at 48,000
// a second. What the timing proves: when each click went out against the
// monotonic clock, within about a millisecond on a quiet machine (the
// tests allow for a busy one: the writer's and the watch's own wake-ups
// come late then). What it cannot: the latency
// of a real sound card (the platform estimates it from the buffer, and
// nothing here measures it), or how the music sounds.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace retrace::testing {

std::vector<uint8_t> click_module();

// A manifest's text without its [music] table, for a test's own.
std::string without_music(const std::string& manifest);

// The frame of each click's onset in `frames` (stereo S16): the first
// frame above a quiet level after 50 ms below it.
std::vector<uint64_t> click_onsets(const std::vector<int16_t>& frames);

// Notes, from construction to finish(), the file's size whenever it grows.
class DiskWatch {
 public:
  explicit DiskWatch(std::string path);
  ~DiskWatch() { finish(); }
  DiskWatch(const DiskWatch&) = delete;
  DiskWatch& operator=(const DiskWatch&) = delete;
  void finish();
  // When frame `frame` went out (the monotonic clock, ns); -1 if never.
  int64_t sent_ns(uint64_t frame) const;

 private:
  struct Seen {
    int64_t ns;
    uint64_t bytes;
  };
  std::string path_;
  std::vector<Seen> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct ClickTiming {
  size_t clicks = 0;      // heard
  double worst_ms = 1e9;  // the largest distance of one from the nearest due
  // The file's frames (stereo S16), as written.
  std::vector<int16_t> frames;
};

// The clicks of the watched file against `module`'s, whose frame 0 was due
// at `zero_ns` on the monotonic clock.
ClickTiming click_timing(const std::string& file, const DiskWatch& watch,
                         const std::vector<uint8_t>& module, int64_t zero_ns);
// The same for `frames` (stereo S16) whose frame n went out at sent_ns(n).
ClickTiming click_timing(std::vector<int16_t> frames,
                         const std::function<int64_t(uint64_t)>& sent_ns,
                         const std::vector<uint8_t>& module, int64_t zero_ns);

// The monotonic clock now, in nanoseconds.
int64_t monotonic_ns();

}  // namespace retrace::testing
