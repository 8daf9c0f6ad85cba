// The music in the Linux window, heard through SDL's disk writer under an Xvfb of
// the test's own (support/music_clicks.h says what that proves and what it
// cannot): retrace play and the exported Linux player each play the
// sources' module from its retrace, in tempo with the retrace clock, and
// stop with the intro; with no sound device the intro plays silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/desktop/audio_sync.h"
#include "support/music_clicks.h"
#include "support/text_files.h"
#include "support/x_window.h"

namespace retrace::testing {
namespace {

using namespace std::chrono_literals;

class WindowMusic : public WindowTest {
 protected:
  // Our sources, with the clicks as their music from retrace `start`.
  std::string sources(const std::string& start, const std::string& name = "mine") {
    const std::string dir = path(name);
    int status = 0;
    run({RETRACE_BIN, "new", dir}, &status);
    EXPECT_EQ(status, 0);
    const std::vector<uint8_t> module = click_module();
    spit(dir + "/clicks.mod", std::string(module.begin(), module.end()));
    spit(dir + "/intro.toml", without_music(slurp(dir + "/intro.toml")) +
                                  "\n[music]\nfile = \"clicks.mod\"\nstart = " + start + "\n");
    return dir;
  }

  void hear_into(const std::string& file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  }

  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    WindowTest::TearDown();
  }

  // The number after `before` in --stats' lines; -1 when it is not there.
  static double stat_number(const std::string& err, const std::string& before) {
    const size_t at = err.find(before);
    return at == std::string::npos ? -1 : std::atof(err.c_str() + at + before.size());
  }
};

TEST_F(WindowMusic, PlayStartsTheMusicAtItsRetraceInTempoAndEndsItWithTheIntro) {
  struct Case {
    const char* from;
    int64_t first;  // the first retrace shown
  };
  constexpr int64_t kStart = 60;  // the music's retrace, in the opening
  for (const Case c : {Case{"1", 1}, Case{"250", 250}}) {
    SCOPED_TRACE(c.from);
    Xvfb x;
    ASSERT_TRUE(x.ok());
    const std::string dir = sources(std::to_string(kStart), std::string("from-") + c.from);
    const std::string file = path(std::string("heard-") + c.from + ".raw");
    hear_into(file);
    DiskWatch watch(file);
    start({RETRACE_BIN, "play", dir, "--from", c.from, "--stats"});
    ASSERT_FALSE(window("Glimmerwork").empty()) << slurp(path("stderr"));
    std::this_thread::sleep_for(4s);
    key("a");
    ASSERT_EQ(wait_exit(10s), 0) << slurp(path("stderr"));
    watch.finish();
    const std::string err = slurp(path("stderr"));
    // The music's frame 0 is due where the retrace clock has retrace kStart:
    // from the first wait's return, less its lateness (no more than the
    // largest the window saw).
    EXPECT_NE(err.find("music: through SDL's disk;"), std::string::npos) << err;
    const double first = stat_number(err, "music: first retrace at ");
    const double zero = stat_number(err, "music frame 0 due at ");
    ASSERT_GT(first, 0) << err;
    const double expected = static_cast<double>(retraces_ns(kStart - c.first)) / 1e9;
    EXPECT_LE(zero - first, expected + 0.0001) << err;
    const double late = stat_number(err, "largest lateness: ");
    EXPECT_GE(zero - first, expected - late / 1000 - 0.0001) << err;

    const ClickTiming t =
        click_timing(file, watch, click_module(), static_cast<int64_t>(zero * 1e9));
    EXPECT_GE(t.clicks, 25u);  // 4 s at 120 ms, less the opening before kStart
    EXPECT_LT(t.worst_ms, 8.0) << err;
    // The key ended it with a fade: the last frames written are silent.
    ASSERT_GT(t.frames.size(), 2u * 1024);
    EXPECT_TRUE(
        std::all_of(t.frames.end() - 1024, t.frames.end(), [](int16_t s) { return s == 0; }));
  }
}

TEST_F(WindowMusic, TheExportedPlayerCarriesTheModuleAndPlaysItInTempo) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const std::string dir = sources("\"opening\"");
  const std::string player = path("player");
  int status = 0;
  run({RETRACE_BIN, "export", "--exe", dir, "-o", player}, &status);
  ASSERT_EQ(status, 0);
  // The module travels inside: the sources may go.
  std::filesystem::remove_all(dir);
  const std::string file = path("heard.raw");
  hear_into(file);
  DiskWatch watch(file);
  start({player});
  ASSERT_FALSE(window("Glimmerwork").empty()) << slurp(path("stderr"));
  std::this_thread::sleep_for(3s);
  key("a");
  ASSERT_EQ(wait_exit(10s), 0) << slurp(path("stderr"));
  watch.finish();
  EXPECT_EQ(slurp(path("stderr")), "");
  // With no statistics to say when the music began, the first click says:
  // the rest keep to it.
  ClickTiming t = click_timing(file, watch, click_module(), 0);
  ASSERT_GT(t.clicks, 0u);
  const std::vector<uint64_t> heard = click_onsets(t.frames);
  t = click_timing(file, watch, click_module(), watch.sent_ns(heard.front()));
  EXPECT_GE(t.clicks, 20u);
  EXPECT_LT(t.worst_ms, 8.0);
}

TEST_F(WindowMusic, AnExportedPlayerWhoseMusicWasDamagedSaysSoInOneLine) {
  const std::string dir = sources("\"opening\"");
  const std::string player = path("player");
  int status = 0;
  run({RETRACE_BIN, "export", "--exe", dir, "-o", player}, &status);
  ASSERT_EQ(status, 0);
  std::string bytes = slurp(player);
  const size_t module = click_module().size();
  ASSERT_GT(bytes.size(), module + 32);
  // The module's bytes, just before the 32 of the trailer, made noise.
  std::fill_n(bytes.end() - 32 - static_cast<std::ptrdiff_t>(module), module, '\x5a');
  spit(player, bytes);
  start({player});
  EXPECT_EQ(wait_exit(10s), 1);
  const std::string err = slurp(path("stderr"));
  EXPECT_EQ(err.rfind("player: the music it carries cannot be played: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(WindowMusic, WithNoSoundDeviceTheIntroPlaysSilentlyAsEver) {
  // The dummy driver is none a player picks by itself; "none" names no
  // driver at all, as on a machine without sound.
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const std::string dir = sources("\"opening\"");
  setenv("SDL_AUDIODRIVER", "none", 1);
  start({RETRACE_BIN, "play", dir, "--stats"});
  ASSERT_FALSE(window("Glimmerwork").empty()) << slurp(path("stderr"));
  std::this_thread::sleep_for(1s);
  key("a");
  ASSERT_EQ(wait_exit(10s), 0) << slurp(path("stderr"));
  const std::string err = slurp(path("stderr"));
  EXPECT_NE(err.find("music: no sound device, silent"), std::string::npos) << err;
  EXPECT_EQ(slurp(path("stdout")), "Glimmerwork Coded By Ostrel.  Zephyrantillion Rule The World!");
}

}  // namespace
}  // namespace retrace::testing
