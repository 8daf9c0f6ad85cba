#pragma once
// A PulseAudio server of a test's own (Debian's pulseaudio, no sound card:
// a null sink at 48,000 Hz that plays to nowhere, on a socket in the test's
// folder), and a recording of what that sink plays with when each frame was
// heard: the timing a real sound server gives, end to end.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace retrace::testing {

class PulseServer {
 public:
  // In a folder of its own, gone with it; the server answers once ok().
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  bool ok() const { return ok_; }
  // As PULSE_SERVER takes it.
  const std::string& address() const { return address_; }
  // What went wrong, for the test's message.
  const std::string& problem() const { return problem_; }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
  std::string folder_, address_, problem_;
};

// Records the server's sink from construction to finish().
class PulseRecording {
 public:
  explicit PulseRecording(const std::string& address);
  ~PulseRecording() { finish(); }
  PulseRecording(const PulseRecording&) = delete;
  PulseRecording& operator=(const PulseRecording&) = delete;
  void finish();
  bool ok() const { return ok_; }
  // An idle sink plays in blocks of seconds: the first frames come only
  // when its block in hand ends. Waits for them, and a little more; false
  // if they never come.
  bool wait_until_steady();
  // Stereo S16, as the sink played it.
  const std::vector<int16_t>& frames() const { return frames_; }
  // When frame `frame` was heard (the monotonic clock, ns); -1 if never.
  int64_t heard_ns(uint64_t frame) const;

 private:
  struct Read {
    uint64_t end;    // frames recorded after this read
    int64_t end_ns;  // when the last of them was heard
  };
  std::atomic<bool> stop_{false};
  std::atomic<bool> reading_{false};
  bool ok_ = false;
  std::vector<int16_t> frames_;
  std::vector<Read> reads_;
  std::thread thread_;
};

}  // namespace retrace::testing
