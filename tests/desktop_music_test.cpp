// The desktop's music through real sound devices: SDL's disk writer
// (support/music_clicks.h says what that proves and what it cannot), and a
// PulseAudio server of the test's own, recorded where its sink plays: each
// click must be heard when the retrace clock has it due.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "music/music.h"
#include "platform/desktop/desktop_music.h"
#include "platform/sdl/pulse_audio.h"
#include "platform/sdl/sdl_audio.h"
#include "support/music_clicks.h"
#include "support/pulse_server.h"
#include "support/temp_folder.h"

namespace retrace::testing {
namespace {

class DesktopMusicTest : public TempFolder {
 protected:
  // Plays the clicks on `sound` for 5 s from retrace 10, its clock started
  // a little later than the device (the first wait returning at retrace 1),
  // then ends it: `zero` is when the clicks' frame 0 was due.
  void play_clicks(DesktopMusic& sound, int64_t& zero, AudioSyncStats& stats) {
    std::string reason;
    module_ = music::Module::read(click_module(), reason);
    ASSERT_TRUE(module_) << reason;
    sound.set(&*module_, 10);
    ASSERT_TRUE(sound.playing());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sound.prepare(1);
    const int64_t clock_start = monotonic_ns();
    sound.clock_started(static_cast<uint64_t>(clock_start));
    std::this_thread::sleep_for(std::chrono::seconds(5));
    sound.end();
    stats = sound.stats();
    zero = clock_start + retraces_ns(10);
  }

  static void report(const ClickTiming& t, const AudioSyncStats& stats) {
    std::printf("largest click error %.2f ms; %llu frames doubled, %llu dropped, %llu jumps\n",
                t.worst_ms, static_cast<unsigned long long>(stats.doubled),
                static_cast<unsigned long long>(stats.dropped),
                static_cast<unsigned long long>(stats.jumps));
  }

  std::optional<music::Module> module_;  // outlives the test's player
};

TEST_F(DesktopMusicTest, SdlsDiskWriterGetsEachClickWhenTheRetraceClockHasItDue) {
  const std::string file = path("sound.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  DiskWatch watch(file);
  DesktopMusic sound(make_sdl_audio("test"));
  int64_t zero = 0;
  AudioSyncStats stats;
  ASSERT_NO_FATAL_FAILURE(play_clicks(sound, zero, stats));
  watch.finish();

  const ClickTiming t = click_timing(file, watch, click_module(), zero);
  report(t, stats);
  EXPECT_GE(t.clicks, 38u);  // 5 s at 120 ms
  EXPECT_LT(t.worst_ms, 8.0);
  // It stopped with a fade: the last frames written are silent.
  ASSERT_GT(t.frames.size(), 2u * 1024);
  EXPECT_TRUE(std::all_of(t.frames.end() - 1024, t.frames.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(DesktopMusicTest, APulseAudioServerPlaysEachClickWhenTheRetraceClockHasItDue) {
  PulseServer server;
  ASSERT_TRUE(server.ok()) << server.problem();
  setenv("PULSE_SERVER", server.address().c_str(), 1);
  PulseRecording heard(server.address());
  ASSERT_TRUE(heard.ok());
  ASSERT_TRUE(heard.wait_until_steady());
  DesktopMusic sound(make_pulse_audio("test"));
  int64_t zero = 0;
  AudioSyncStats stats;
  ASSERT_NO_FATAL_FAILURE(play_clicks(sound, zero, stats));
  // The fade heard, and some silence after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  heard.finish();
  unsetenv("PULSE_SERVER");

  const ClickTiming t = click_timing(
      heard.frames(), [&heard](uint64_t frame) { return heard.heard_ns(frame); }, click_module(),
      zero);
  report(t, stats);
  EXPECT_GE(t.clicks, 38u);
  EXPECT_LT(t.worst_ms, 8.0);
  ASSERT_GT(t.frames.size(), 2u * 4800);
  EXPECT_TRUE(std::all_of(t.frames.end() - 4800, t.frames.end(), [](int16_t s) { return s == 0; }));
}

TEST_F(DesktopMusicTest, WhereNoSoundServerAnswersThePulseOutputSaysSoAtOnce) {
  setenv("PULSE_SERVER", ("unix:" + path("nobody")).c_str(), 1);
  AudioSync sync(4096);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(make_pulse_audio("test")->open(sync));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace retrace::testing
