#pragma once
// The music in step with the retraces, on a sound device that keeps its own
// clock. The retrace clock is the master: music frame n (48,000 a second)
// is due to be heard at `zero` + n / 48,000 s, where `zero` is the moment of
// the retrace the music starts at. The device asks for frames at its own
// pace, which drifts from the monotonic clock (by a few hundred parts in a
// million on real hardware, by a percent with SDL's disk writer); AudioSync
// decides which music frames each request gets:
//  - It estimates when the device will play each frame it hands over: the
//    device's frame count against the monotonic clock, followed as a line
//    (offset and drift) through the requests' own lateness, so that one
//    request that comes a little late moves nothing. A jump of that offset by more than kStepNs
//    (the device ran dry while the machine was busy, or it was paused) is taken at once.
//  - It compares the music frame it would hand over next with the one due
//    at that frame's estimated time. Within kJumpFrames it takes back the
//    device's drift and a quarter of the difference per request, doubling
//    or dropping frames spread evenly over the request (nearest-neighbour,
//    at most 1 in 32);
//    beyond, it skips ahead or holds silence at once. A missed retrace on
//    the player's side does not enter here at all: only the clock does.
// No locks, no threads, no allocation after construction: the backend calls
// fill() from its device's thread under the same lock as the other calls.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace retrace {

inline constexpr uint32_t kMusicRate = 48000;  // frames a second, stereo S16

// The music as a stream of frames from some position on (it loops as the
// module does, so it never ends).
class MusicStream {
 public:
  // The next `frames` frames, left and right interleaved.
  virtual void render(int16_t* out, size_t frames) = 0;
  // Passes over the next `frames` frames.
  virtual void skip(uint64_t frames) = 0;

 protected:
  ~MusicStream() = default;
};

// The time of `retraces` retraces (negative: before), to the nanosecond below.
int64_t retraces_ns(int64_t retraces);

// The music frame due at `ns` after the music's start (negative: before it).
int64_t music_frame_at(int64_t ns);

struct AudioSyncStats {
  uint64_t doubled = 0;  // frames played twice to let the clock catch up
  uint64_t dropped = 0;  // frames left out to catch up with the clock
  uint64_t jumps = 0;    // skips ahead or silences held after the start
  // The largest difference between the frame handed over and the one due,
  // after the music began, in frames (as estimated here).
  uint64_t max_error = 0;
};

class AudioSync {
 public:
  static constexpr int64_t kStepNs = 20'000'000;
  static constexpr int64_t kJumpFrames = kMusicRate / 200;   // 5 ms
  static constexpr uint32_t kFadeFrames = kMusicRate / 200;  // 5 ms

  // `max_frames`: the most frames one request may ask for.
  explicit AudioSync(size_t max_frames);

  // Steady (the default): the device plays at a pace of its own, and a
  // request that comes late is only late in asking (a sound card). Not
  // steady: it plays each request when it makes it, so a late request is
  // late music (SDL's disk writer). Set before the first request.
  void set_steady(bool steady) { steady_ = steady; }

  // The music to play from now on, whose next frame is `position`, and the
  // monotonic time at which its frame 0 is due. The stream is the caller's
  // and must outlive its use here.
  void start(MusicStream* music, uint64_t position, int64_t zero_ns);
  // Silence from the next request on, at once (a replay's new music follows
  // with start()).
  void stop();
  // Fades out over kFadeFrames, then silence.
  void fade_out();
  // True once the fade's last frame has been handed over (or nothing played).
  bool faded() const { return music_ == nullptr || (fading_ && gain_ == 0); }

  // The device asks for `frames` frames at monotonic time `now_ns`; the
  // first of them will be heard after the `pending` frames it already holds.
  void fill(int16_t* out, size_t frames, int64_t now_ns, uint64_t pending);

  const AudioSyncStats& stats() const { return stats_; }

 private:
  void render_corrected(int16_t* out, size_t frames, int64_t correction);

  bool steady_ = true;
  MusicStream* music_ = nullptr;
  int64_t zero_ns_ = 0;
  uint64_t position_ = 0;  // the stream's next frame
  bool begun_ = false;
  // Frames handed to the device so far; the estimated offset (ns) between
  // the time a frame is heard and its count at the nominal rate, as of frame
  // offset_at_, and how fast that offset grows per nominal nanosecond.
  uint64_t handed_ = 0;
  uint64_t observed_ = 0;  // requests since the line (re)started
  double offset_ns_ = 0;
  uint64_t offset_at_ = 0;
  double drift_ = 0;
  double early_ns_ = 0;  // the earliest requests against that line
  double carry_ = 0;     // the fraction of a frame the last correction left over
  bool fading_ = false;
  uint32_t gain_ = kFadeFrames;  // of kFadeFrames
  std::vector<int16_t> scratch_;
  size_t max_frames_;
  AudioSyncStats stats_;
};

}  // namespace retrace
