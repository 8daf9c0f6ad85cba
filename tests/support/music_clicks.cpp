/*
 * Builds a module of evenly spaced clicks and measures how far a player's clicks went out from
 * when they were due. A watching thread dates the growth of the output file, and those dates turn
 * a frame number into a time. The same module rendered offline gives the due frames, found by the
 * same onset search as the played ones, so both sides share one definition of a click. The watch
 * has to be finished before its times are read.
 */
#include "support/music_clicks.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/files.h"
#include "music/music.h"

namespace retrace::testing {

std::vector<uint8_t> click_module() {
  // ProTracker, 4 channels (M.K.), one pattern, sample 1 a burst of 32
  // bytes without a loop, C-2 (period 428) on every row of channel 1.
  constexpr size_t kBurst = 32;
  // Header and order table take 1084 bytes, the one pattern 1024 (64 rows of 4 channels, 4 bytes a
  // cell), then the burst. Zero fill leaves the other cells empty and the other samples without
  // length.
  std::vector<uint8_t> out(1084 + 1024 + kBurst, 0);
  const std::string title = "clicks";
  std::copy(title.begin(), title.end(), out.begin());
  const size_t s1 = 20;
  out[s1 + 22] = 0;
  out[s1 + 23] = kBurst / 2;                                                    // length in words
  out[s1 + 25] = 64;                                                            // volume
  for (int i = 0; i < 31; ++i) out[s1 + 30 * static_cast<size_t>(i) + 29] = 1;  // no loop
  out[950] = 1;                                                                 // one position
  out[951] = 127;
  std::copy_n("M.K.", 4, out.begin() + 1080);
  for (size_t r = 0; r < 64; ++r) {
    const size_t row = 1084 + r * 16;
    // Period 428 is 0x1AC: 0x01 goes in the first byte, whose upper half (the sample number's high
    // bits) stays 0, and 0xAC in the second.
    out[row] = 428 >> 8;
    out[row + 1] = 428 & 0xFF;
    out[row + 2] = 0x10;  // sample 1
  }
  // Speed 6 at 125 BPM: 120 ms a row.
  out[1084 + 4 + 2] = 0x0F;
  out[1084 + 4 + 3] = 6;
  out[1084 + 8 + 2] = 0x0F;
  out[1084 + 8 + 3] = 125;
  for (size_t i = 0; i < kBurst; ++i) out[1084 + 1024 + i] = (i % 4 < 2) ? 0x70 : 0x90;
  return out;
}

// The cut runs from the [music] line to the next line that opens with a bracket, or to the end.
// The newline before the table is kept, so the text on either side stays on separate lines. A
// table on the very first line is not matched, having no newline before it.
std::string without_music(const std::string& manifest) {
  const size_t at = manifest.find("\n[music]");
  if (at == std::string::npos) return manifest;
  const size_t next = manifest.find("\n[", at + 1);
  return manifest.substr(0, at + 1) + (next == std::string::npos ? "" : manifest.substr(next + 1));
}

std::vector<uint64_t> click_onsets(const std::vector<int16_t>& frames) {
  constexpr int kQuiet = 150;
  constexpr uint64_t kQuietFrames = 48000 / 20;
  std::vector<uint64_t> onsets;
  // Starting with a full quiet spell (2,400 frames, 50 ms) lets a click on frame 0 count. Later a
  // loud frame resets the count, so the swings within one burst yield a single onset.
  uint64_t quiet = kQuietFrames;
  for (uint64_t f = 0; f < frames.size() / 2; ++f) {
    const int level = std::max(std::abs(frames[2 * f]), std::abs(frames[2 * f + 1]));
    if (level >= kQuiet && quiet >= kQuietFrames) onsets.push_back(f);
    quiet = level < kQuiet ? quiet + 1 : 0;
  }
  return onsets;
}

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

DiskWatch::DiskWatch(std::string path) : path_(std::move(path)) {
  thread_ = std::thread([this] {
    off_t last = -1;
    while (!stop_) {
      struct stat st {};
      // The clock is read before the size, so the time noted is not later than the look that found
      // the growth. A file that does not exist yet is simply tried again.
      const int64_t t = monotonic_ns();
      if (::stat(path_.c_str(), &st) == 0 && st.st_size != last) {
        seen_.push_back({t, static_cast<uint64_t>(st.st_size)});
        last = st.st_size;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
}

// Safe to repeat, as the destructor calls it too. The sizes seen are kept without a lock, so join
// the thread here before asking for times.
void DiskWatch::finish() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

int64_t DiskWatch::sent_ns(uint64_t frame) const {
  // The request holding the frame was written when the file first held its
  // first frame (a write may reach the file in two parts).
  constexpr uint64_t kRequest = 2048;
  // Frame 5000 belongs to the request starting at 4096, so the first size above 16,384 bytes dates
  // that request, and the frame follows 904 frames, about 18.8 ms, later.
  const uint64_t first = frame / kRequest * kRequest;
  for (const Seen& s : seen_) {
    if (s.bytes > first * 4)
      return s.ns + static_cast<int64_t>((frame - first) * 1000000000ull / 48000);
  }
  return -1;
}

ClickTiming click_timing(const std::string& file, const DiskWatch& watch,
                         const std::vector<uint8_t>& module, int64_t zero_ns) {
  std::vector<uint8_t> bytes;
  std::string error;
  // An unreadable file gives no clicks and a worst distance of 1e9, which cannot pass for good
  // timing.
  if (!read_file(file, 256u << 20, bytes, error)) return ClickTiming{};
  std::vector<int16_t> frames(bytes.size() / 4 * 2);
  std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
  return click_timing(
      std::move(frames), [&watch](uint64_t frame) { return watch.sent_ns(frame); }, module,
      zero_ns);
}

ClickTiming click_timing(std::vector<int16_t> frames,
                         const std::function<int64_t(uint64_t)>& sent_ns,
                         const std::vector<uint8_t>& module, int64_t zero_ns) {
  ClickTiming t;
  t.frames = std::move(frames);
  const std::vector<uint64_t> got = click_onsets(t.frames);
  std::string reason;
  const auto m = music::Module::read(module, reason);
  if (!m || got.empty()) return t;
  // Offline, from the music's start to past the last click sent.
  const int64_t last = sent_ns(got.back());
  // Nanoseconds to frames: one second is 1,000,000,000 * 48 / 1,000,000 = 48,000. A last click
  // before the zero time counts as no span, and the extra second rendered below gives it due
  // clicks to compare with.
  const uint64_t span = static_cast<uint64_t>(std::max<int64_t>(0, last - zero_ns)) * 48 / 1000000;
  music::Renderer offline(*m);
  std::vector<int16_t> rendered(2 * (span + 48000));
  offline.render(rendered.data(), rendered.size() / 2);
  const std::vector<uint64_t> due = click_onsets(rendered);
  // Each click sent against the nearest due: a skip after a late request
  // may take a click's start with it.
  t.worst_ms = 0;
  for (const uint64_t frame : got) {
    const int64_t sent = sent_ns(frame);
    if (sent < 0) break;
    double nearest = 1e9;
    for (const uint64_t d : due) {
      const int64_t wanted = zero_ns + static_cast<int64_t>(d * 1000000000ull / 48000);
      nearest = std::min(nearest, std::fabs(static_cast<double>(sent - wanted) / 1e6));
    }
    t.worst_ms = std::max(t.worst_ms, nearest);
    ++t.clicks;
  }
  return t;
}

}  // namespace retrace::testing
