// The music against the retrace clock on a sound device with a clock of its
// own: a simulated device that drifts, asks late, and runs dry while the
// machine is busy; every frame it plays carries its music frame's number,
// so each one's error is measured against when it is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/desktop/audio_sync.h"
#include "platform/retrace_clock.h"

namespace retrace {
namespace {

// Frame n holds n + 1 (so that silence is told apart): low half left.
class CountingStream final : public MusicStream {
 public:
  void render(int16_t* out, size_t frames) override {
    for (size_t i = 0; i < frames; ++i) {
      const uint32_t code = static_cast<uint32_t>(next_++ + 1);
      out[2 * i] = static_cast<int16_t>(code & 0xFFFF);
      out[2 * i + 1] = static_cast<int16_t>(code >> 16);
    }
  }
  void skip(uint64_t frames) override { next_ += frames; }

 private:
  uint64_t next_ = 0;
};

int64_t decode(const int16_t* frame) {
  const uint32_t code = static_cast<uint16_t>(frame[0]) |
                        static_cast<uint32_t>(static_cast<uint16_t>(frame[1])) << 16;
  return static_cast<int64_t>(code) - 1;  // -1: silence
}

struct Device {
  double drift = 0;          // it plays 48,000 x (1 + drift) frames a second
  size_t period = 1024;      // frames per request, one period queued ahead
  double late_ms = 0;        // each request comes up to this much late
  double music_at_s = 0.25;  // frame 0 due this long after the device opens
  double stall_at_s = -1;    // the machine is busy then, for stall_ms
  double stall_ms = 0;
  double seconds = 600;
};

struct Heard {
  double first_error_ms = 1e9;         // of the first music frame heard
  double max_error_ms = 0;             // from one second after the start on, outside the stall
  double max_error_near_stall_ms = 0;  // within the half second after it
  bool silence_inside = false;         // silence after the music began, outside the stall
  AudioSyncStats stats;
};

Heard play(const Device& d, uint32_t seed = 1) {
  const double open_ns = 1e12;
  const double frame_ns = 1e9 / (kMusicRate * (1 + d.drift));
  const double period_ns = static_cast<double>(d.period) * frame_ns;
  const double zero_ns = open_ns + d.music_at_s * 1e9;
  const double stall_from = open_ns + d.stall_at_s * 1e9;
  const double stall_to = stall_from + d.stall_ms * 1e6;
  CountingStream stream;
  AudioSync sync(d.period);
  sync.start(&stream, 0, static_cast<int64_t>(zero_ns));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> late(0, d.late_ms * 1e6);
  std::vector<int16_t> buffer(2 * d.period);
  Heard h;
  bool begun = false;
  double shift = 0;  // how long the device stood dry
  const size_t requests =
      static_cast<size_t>(d.seconds * kMusicRate / static_cast<double>(d.period));
  for (size_t i = 0; i < requests; ++i) {
    const double first_played = open_ns + period_ns + static_cast<double>(i) * period_ns + shift;
    double asked = first_played - period_ns + late(random);
    if (d.stall_at_s >= 0 && asked >= stall_from && asked < stall_to) {
      // Nothing runs until the stall ends; the device plays nothing meanwhile.
      shift += stall_to - asked;
      asked = stall_to;
    }
    const double played = open_ns + period_ns + static_cast<double>(i) * period_ns + shift;
    sync.fill(buffer.data(), d.period, static_cast<int64_t>(asked), d.period);
    for (size_t f = 0; f < d.period; ++f) {
      const double at = played + static_cast<double>(f) * frame_ns;
      const bool near_stall = d.stall_at_s >= 0 && at >= stall_from && at < stall_to + 0.5e9;
      const int64_t n = decode(&buffer[2 * f]);
      if (n < 0) {
        if (begun && !near_stall) h.silence_inside = true;
        continue;
      }
      const double error_ms = (at - (zero_ns + static_cast<double>(n) * 1e9 / kMusicRate)) / 1e6;
      if (!begun) h.first_error_ms = error_ms;
      begun = true;
      if (near_stall) {
        h.max_error_near_stall_ms = std::max(h.max_error_near_stall_ms, std::fabs(error_ms));
      } else if (at > zero_ns + 1e9) {
        h.max_error_ms = std::max(h.max_error_ms, std::fabs(error_ms));
      }
    }
  }
  h.stats = sync.stats();
  return h;
}

TEST(AudioSync, TenMinutesOnDriftingDevicesStayWithinAFewMillisecondsOfTheClock) {
  struct Case {
    const char* what;
    Device device;
  };
  const Case cases[] = {
      {"an exact device", {0, 512, 0}},
      {"a real device, fast", {+300e-6, 512, 2}},
      {"a real device, slow", {-300e-6, 480, 2}},
      {"SDL's disk writer (whole milliseconds of sleep)", {+0.016, 1024, 1}},
      {"a device 2% slow, asking up to 8 ms late", {-0.02, 1024, 8}},
  };
  for (const Case& c : cases) {
    const Heard h = play(c.device);
    SCOPED_TRACE(c.what);
    // The first frame is heard at its moment, give or take the request's lateness.
    EXPECT_LT(std::fabs(h.first_error_ms), 1.0 + c.device.late_ms);
    // Far within one retrace (14.3 ms), all the way; a device that asks late
    // leaves the estimate of its timeline less sure.
    EXPECT_LT(h.max_error_ms, 2.0 + c.device.late_ms / 2);
    std::printf("%s: first frame %.2f ms, largest error %.2f ms, %llu doubled, %llu dropped\n",
                c.what, h.first_error_ms, h.max_error_ms,
                static_cast<unsigned long long>(h.stats.doubled),
                static_cast<unsigned long long>(h.stats.dropped));
    EXPECT_FALSE(h.silence_inside);
    EXPECT_EQ(h.stats.jumps, 0u);
    // A fast device has the music stretched, a slow one shortened, and by
    // about its drift.
    const double corrected = 600 * kMusicRate * c.device.drift / (1 + c.device.drift);
    EXPECT_NEAR(static_cast<double>(h.stats.doubled) - static_cast<double>(h.stats.dropped),
                corrected, std::fabs(corrected) * 0.01 + 100);
  }
}

TEST(AudioSync, ADeviceThatRanDryWhileTheMachineWasBusyDoesNotShiftTheMusic) {
  for (const double stall_ms : {30.0, 250.0, 2000.0}) {
    Device d{+300e-6, 512, 2};
    d.seconds = 120;
    d.stall_at_s = 60;
    d.stall_ms = stall_ms;
    const Heard h = play(d);
    SCOPED_TRACE(stall_ms);
    // What is heard after it is what was due then: the frames of the gap
    // are skipped, at once.
    EXPECT_LT(h.max_error_near_stall_ms, 14.3);
    EXPECT_LT(h.max_error_ms, 2.0);
    EXPECT_FALSE(h.silence_inside);
    EXPECT_GE(h.stats.jumps, 1u);
  }
}

TEST(AudioSync, MusicAlreadyPlayingWhenTheClockStartsBeginsWhereItIsDue) {
  // --from: the music began 90 s before the device opened.
  Device d{+300e-6, 512, 2};
  d.music_at_s = -90;
  d.seconds = 20;
  const Heard h = play(d);
  EXPECT_LT(std::fabs(h.first_error_ms), 3.0);
  EXPECT_LT(h.max_error_ms, 2.0);
}

TEST(AudioSync, FadesOutWithinFiveMillisecondsAndThenIsSilent) {
  class Loud final : public MusicStream {
   public:
    void render(int16_t* out, size_t frames) override {
      for (size_t i = 0; i < 2 * frames; ++i) out[i] = (i % 2) ? -20000 : 20000;
    }
    void skip(uint64_t) override {}
  } loud;
  AudioSync sync(512);
  sync.start(&loud, 0, 0);
  std::vector<int16_t> out(2 * 512);
  int64_t now = 0;
  sync.fill(out.data(), 512, now, 512);
  EXPECT_EQ(out[1000], 20000);
  EXPECT_FALSE(sync.faded());
  sync.fade_out();
  now += 10'666'667;
  sync.fill(out.data(), 512, now, 512);
  EXPECT_TRUE(sync.faded());
  // Down step by step from full, none louder than the one before, silent
  // from frame kFadeFrames on.
  EXPECT_EQ(out[0], 20000);
  for (size_t i = 1; i < 512; ++i) {
    ASSERT_LE(out[2 * i], out[2 * (i - 1)]) << i;
    ASSERT_LE(out[2 * (i - 1)] - out[2 * i], 20000 / static_cast<int>(AudioSync::kFadeFrames) + 1);
    ASSERT_EQ(out[2 * i], -out[2 * i + 1]);
  }
  EXPECT_EQ(out[2 * AudioSync::kFadeFrames], 0);
  sync.fill(out.data(), 512, now + 10'666'667, 512);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

TEST(AudioSync, RetraceAndMusicTimesRoundDownExactly) {
  struct Case {
    int64_t retraces;
    int64_t ns;
  };
  const Case cases[] = {{0, 0}, {1, 14'268'123}, {-1, -14'268'124}, {70'086, 999'995'678'252}};
  for (const Case& c : cases) EXPECT_EQ(retraces_ns(c.retraces), c.ns) << c.retraces;
  RetraceClock clock;
  clock.start(0);
  EXPECT_EQ(retraces_ns(1'000'000'000), static_cast<int64_t>(clock.deadline(1'000'000'000)));
  EXPECT_EQ(music_frame_at(0), 0);
  EXPECT_EQ(music_frame_at(20'833), 0);  // frame 1 is due at 20,833.3 ns
  EXPECT_EQ(music_frame_at(20'834), 1);
  EXPECT_EQ(music_frame_at(-1), -1);
  EXPECT_EQ(music_frame_at(1'000'000'000), 48'000);
  // Retrace K's music frame, as the offline render has it.
  EXPECT_EQ(music_frame_at(retraces_ns(70'086)), 47'999'792);  // 999.9957 s
}

}  // namespace
}  // namespace retrace
