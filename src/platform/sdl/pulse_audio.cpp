// The window's music straight into PulseAudio (or PipeWire's stand-in for
// it), below SDL: SDL's stream asks for a few milliseconds at a time and
// does not say how much it holds, so the music's place against the retrace
// clock would be off by up to a request. Here the server says how long a
// frame written now takes to be heard, and the requests can be large: the
// server's thread, ours and the sound server's wake a few dozen times a
// second instead of hundreds.
#include "platform/sdl/pulse_audio.h"

#include <pulse/pulseaudio.h>
#include <time.h>

#include <string>
#include <utility>

#include "platform/sdl/monotonic_clock.h"

namespace retrace {

namespace {

// Requests of 40 ms, 120 ms in the stream: the server and we each wake
// about 25 times a second (with 20 and 60 the server's CPU doubled; with
// two requests in the stream, not three, it rose sevenfold). The fade at
// the end is heard that much later, after the window has gone.
constexpr uint32_t kRequestFrames = kMusicRate / 25;
constexpr uint32_t kTargetFrames = 3 * kRequestFrames;
constexpr uint32_t kFrameBytes = 4;  // stereo S16
// How long the server may take to answer at the start.
constexpr int kConnectMs = 2000;

class PulseAudio final : public AudioOutput {
 public:
  explicit PulseAudio(std::string name) : name_(std::move(name)) {}
  ~PulseAudio() override { close(); }

  bool open(AudioSync& sync) override {
    sync_ = &sync;
    // Null where libpulse is not on this machine.
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name_.c_str());
    if (context_ == nullptr) return fail();
    // No server is no sound, never one started for us.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return fail();
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_unlock(loop_);
      return fail();
    }
    const bool ready = wait_for([this] {
                         const pa_context_state_t s = pa_context_get_state(context_);
                         return s == PA_CONTEXT_READY ? 1 : PA_CONTEXT_IS_GOOD(s) ? 0 : -1;
                       }) &&
                       connect_stream();
    pa_threaded_mainloop_unlock(loop_);
    return ready || fail();
  }

  void lock() override {
    if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
  }
  void unlock() override {
    if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
  }

  uint64_t latency_ns() const override {
    // What the server last said it holds, and a request on top: the frames
    // handed over at the next request are heard after both.
    return (heard_after_ + kRequestFrames) * 1000000000ull / kMusicRate;
  }

  std::string name() const override { return "PulseAudio"; }

  void close() override {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ != nullptr) {
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

 private:
  bool fail() {
    close();
    return false;
  }

  // Under the loop's lock: waits until `state` says 1 (ready) or -1
  // (failed), or the server took too long.
  template <typename State>
  bool wait_for(State&& state) {
    const int64_t give_up = monotonic_ns() + int64_t{kConnectMs} * 1000000;
    for (;;) {
      const int s = state();
      if (s != 0) return s > 0;
      if (monotonic_ns() > give_up) return false;
      // Naps rather than the loop's own wait, which has no limit: a server
      // that took the connection and never answers must not hang the intro.
      pa_threaded_mainloop_unlock(loop_);
      timespec nap{0, 1000000};
      nanosleep(&nap, nullptr);
      pa_threaded_mainloop_lock(loop_);
    }
  }

  bool connect_stream() {
    const pa_sample_spec format{PA_SAMPLE_S16LE, kMusicRate, 2};
    stream_ = pa_stream_new(context_, "music", &format, nullptr);
    if (stream_ == nullptr) return false;
    pa_stream_set_write_callback(stream_, &PulseAudio::pull, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = kTargetFrames * kFrameBytes;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = kRequestFrames * kFrameBytes;
    attr.fragsize = static_cast<uint32_t>(-1);
    // The server sets its own latency to fit ours, and keeps the timing
    // that the latency below comes from up to date.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
      return false;
    return wait_for([this] {
      const pa_stream_state_t s = pa_stream_get_state(stream_);
      return s == PA_STREAM_READY ? 1 : PA_STREAM_IS_GOOD(s) ? 0 : -1;
    });
  }

  // The server has room for `bytes`; on the loop's thread, its lock held.
  static void pull(pa_stream* stream, size_t bytes, void* self) {
    auto* audio = static_cast<PulseAudio*>(self);
    while (bytes >= kFrameBytes) {
      void* data = nullptr;
      size_t size = bytes;
      if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
      const size_t frames = size / kFrameBytes;
      if (frames == 0) {
        pa_stream_cancel_write(stream);
        return;
      }
      audio->sync_->fill(static_cast<int16_t*>(data), frames, monotonic_ns(),
                         audio->pending(stream));
      if (pa_stream_write(stream, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return;
      bytes -= frames * kFrameBytes;
    }
  }

  // Frames a frame written now waits for before it is heard, as the
  // server's timing says (before its first timing, the stream's target).
  uint64_t pending(pa_stream* stream) {
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &usec, &negative) == 0) {
      heard_after_ = negative ? 0 : usec * kMusicRate / 1000000;
    } else if (heard_after_ == 0) {
      heard_after_ = kTargetFrames;
    }
    return heard_after_;
  }

  std::string name_;
  AudioSync* sync_ = nullptr;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  uint64_t heard_after_ = 0;  // frames, as last measured
};

}  // namespace

std::unique_ptr<AudioOutput> make_pulse_audio(const std::string& name) {
  return std::make_unique<PulseAudio>(name);
}

}  // namespace retrace
