// The DOS program's music through DOSBox's Sound Blaster, recorded by
// DOSBox's own video capture: its pictures and what the card played, both
// in the machine's time, a new file at each change of video mode (so the
// graphics part is one file, from the first frame in mode 13h to the switch
// back to text). The pictures are matched to the headless frames, which
// places the retraces in the recording; the sound is then timed against
// them: where the music starts, its tempo (against the samples the program
// carries) and its end.
//
// What DOSBox allows: its mixer and its Sound Blaster move in blocks of a
// millisecond, and the DMA position the player reads moves with them, so
// start and tempo are held to 3 ms; the frames to the retrace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "formats/block_file.h"
#include "formats/png_io.h"
#include "platform/dos_music_layout.h"
#include "support/capture.h"
#include "support/command.h"
#include "support/temp_folder.h"
#include "support/test_module.h"
#include "support/text_files.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kFps = 70.086303;  // 25.175 MHz / (800 * 449)
constexpr uint32_t kWaveRate = 44100;
constexpr double kCardRate = 1000000.0 / 45;
constexpr size_t kFrameBytes = kScreenBytes + 1024;  // pal8: the indices, then 256 BGRA

class DosMusic : public TempFolder {
 protected:
  DosMusic() { keep_after_failure_ = true; }

  // Sources from `retrace new` with the test tune, starting at `start`.
  void make_sources(const std::string& start) {
    const std::string cmd = std::string(RETRACE_BIN) + " new " + path("src");
    ASSERT_EQ(run_command(cmd).status, 0);
    std::string manifest = slurp(path("src/intro.toml"));
    const size_t at = manifest.find("\n[music]");
    if (at != std::string::npos) manifest.erase(at, manifest.find("\n[", at + 1) - at);
    manifest += "\n[music]\nfile = \"tune.mod\"\nstart = " + start + "\n";
    spit(path("src/intro.toml"), manifest);
    const std::vector<uint8_t> tune = test_module();
    spit(path("src/tune.mod"), std::string(tune.begin(), tune.end()));
  }

  void kit(const std::string& args) {
    const CommandResult r = run_command(std::string(RETRACE_BIN) + " " + args);
    ASSERT_EQ(r.status, 0) << args << "\n" << r.err;
  }

  // Those sources as INTRO.EXE, and their block.
  void export_intro(const std::string& start, IntroData& block) {
    ASSERT_NO_FATAL_FAILURE(make_sources(start));
    ASSERT_NO_FATAL_FAILURE(kit("export --dos " + path("src") + " -o " + path("INTRO.EXE")));
    ASSERT_NO_FATAL_FAILURE(kit("build " + path("src") + " -o " + path("intro.block")));
    std::string error;
    ASSERT_TRUE(load_block(path("intro.block"), block, error)) << error;
  }

  void run(const std::string& exe, const std::string& env, const std::string& steps) {
    const std::string cmd = env + " " + DOSBOX_RUN + " " + exe + " " + path("run") + " " + steps +
                            " >" + path("run.log") + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(path("run.log"));
  }

  // A recording's sound, mono, and its frames (pal8) when `frames` is given.
  void decode(const std::string& avi, std::vector<int16_t>& sound,
              std::vector<uint8_t>* frames = nullptr) {
    const std::string file = path("run/cap/" + avi);
    ASSERT_TRUE(fs::exists(file)) << "no recording " << avi;
    const std::string ff = "ffmpeg -hide_banner -loglevel error -y -i " + file;
    ASSERT_EQ(std::system((ff + " -vn -ac 1 -ar 44100 -f s16le " + path("sound.raw")).c_str()), 0);
    const std::string s = slurp(path("sound.raw"));
    sound.resize(s.size() / 2);
    std::memcpy(sound.data(), s.data(), sound.size() * 2);
    if (frames == nullptr) return;
    ASSERT_EQ(std::system((ff + " -an -f rawvideo -pix_fmt pal8 " + path("frames.raw")).c_str()),
              0);
    const std::string f = slurp(path("frames.raw"));
    frames->assign(f.begin(), f.end());
  }
};

// Recording frame i is retrace i + offset: the offset most frames agree on,
// a frame counting when exactly one retrace near it shows the same pixels
// (outside the text band, whose letters come from the ROM font) in the
// same colours.
int retrace_offset(const std::vector<uint8_t>& frames, const Capture& c, const IntroData& block,
                   uint32_t& agreeing) {
  const size_t n = std::min<size_t>(frames.size() / kFrameBytes, 300);
  std::map<int, uint32_t> votes;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* f = frames.data() + i * kFrameBytes;
    int found = 0, matches = 0;
    for (uint32_t k = 1; k <= c.retraces && k < i + 40; ++k) {
      const auto it = c.frames.find(k);
      if (it == c.frames.end()) continue;
      bool same = true;
      for (uint32_t y = 0; y < kScreenHeight && same; ++y) {
        if (y >= block.scroll_row && y < block.scroll_row + kStripRows) continue;
        same = std::memcmp(f + y * kScreenWidth, it->second.screen.data() + y * kScreenWidth,
                           kScreenWidth) == 0;
      }
      for (uint32_t e = 0; e < 256 && same; ++e) {
        const uint8_t* bgra = f + kScreenBytes + 4 * e;
        same = bgra[2] >> 2 == it->second.dac[3 * e] && bgra[1] >> 2 == it->second.dac[3 * e + 1] &&
               bgra[0] >> 2 == it->second.dac[3 * e + 2];
      }
      if (same) {
        found = static_cast<int>(k) - static_cast<int>(i);
        ++matches;
      }
    }
    if (matches == 1) ++votes[found];
  }
  int best = 0;
  agreeing = 0;
  for (const auto& [offset, count] : votes)
    if (count > agreeing) best = offset, agreeing = count;
  return best;
}

// The lag (in recording samples, within +-reach) at which the recording
// around `at` best matches `want` (the expected sound at the same rate).
int best_lag(const std::vector<int16_t>& got, const std::vector<double>& want, size_t at,
             size_t span, int reach) {
  double best = -1e300;
  int lag = 0;
  for (int l = -reach; l <= reach; ++l) {
    double sum = 0;
    for (size_t i = at; i < at + span; ++i) sum += got[i + l] * want[i];
    if (sum > best) best = sum, lag = l;
  }
  return lag;
}

TEST_F(DosMusic, TheSoundBlasterPlaysTheMusicFromItsRetraceInTempoUntilTheKey) {
  IntroData block;
  ASSERT_NO_FATAL_FAILURE(export_intro("\"wipe\"", block));
  // The music starts with the wipe; the program carries its samples.
  const std::string exe = slurp(path("INTRO.EXE"));
  const auto word = [&](size_t at) {
    return static_cast<uint32_t>(
        static_cast<uint8_t>(exe[at]) | static_cast<uint8_t>(exe[at + 1]) << 8 |
        static_cast<uint8_t>(exe[at + 2]) << 16 | static_cast<uint8_t>(exe[at + 3]) << 24);
  };
  const size_t trailer = exe.size() - kDosMusicTrailerBytes;
  ASSERT_EQ(exe.substr(trailer + 16), kDosMusicMarker);
  const uint32_t intro = word(trailer), loop = word(trailer + 4), start = word(trailer + 8);
  const std::string pcm = exe.substr(trailer - intro - loop, intro + loop);
  const auto card_sample = [&](double t) {  // the sound due t seconds after the start
    if (t < 0) return 0.0;
    uint64_t j = static_cast<uint64_t>(t * kCardRate);
    if (j >= intro) j = intro + (j - intro) % loop;
    return static_cast<double>(static_cast<uint8_t>(pcm[j])) - 128;
  };

  const CommandResult info = run_command(std::string(RETRACE_BIN) + " info " + path("src"));
  EXPECT_NE(info.out.find("music starts at retrace " + std::to_string(start) + " (wipe)"),
            std::string::npos)
      << info.out;

  // A Sound Blaster 16 and a Pro.
  for (const char* card : {"sb16", "sbpro2"}) {
    SCOPED_TRACE(card);
    fs::remove_all(path("run"));
    // Recording on at the prompt, the program, five seconds, the key that
    // ends it, half a second at the prompt. The recordings: the prompt,
    // the intro, the prompt again.
    run(path("INTRO.EXE"), std::string("DOSBOX_PAUSE=1 DOSBOX_SBTYPE=") + card,
        "1 avi 0.5 key 5 key 0.5 key");
    std::vector<uint8_t> frames;
    std::vector<int16_t> sound, after;
    decode("intro_000.avi", sound, &frames);
    decode("dosbox_001.avi", after);
    ASSERT_FALSE(HasFailure());
    const size_t shown = frames.size() / kFrameBytes;
    ASSERT_GT(shown, 250u);

    const Capture c = capture(block, {}, 400);
    uint32_t agreeing = 0;
    const int offset = retrace_offset(frames, c, block, agreeing);
    ASSERT_GT(agreeing, 50u) << "the recording's frames match too few headless ones";
    // Recording second of retrace k.
    const auto when = [&](double k) { return (k - offset) / kFps; };

    // The start: silence until the start retrace, then the first sound of
    // the samples, at its moment.
    uint32_t heard = 0;
    while (heard < sound.size() && std::abs(sound[heard]) < 256) ++heard;
    uint32_t first = 0;
    while (first < intro && static_cast<uint8_t>(pcm[first]) == 0x80) ++first;
    const double onset = heard / double(kWaveRate);
    const double due = when(start) + first / kCardRate;
    EXPECT_NEAR(onset, due, 0.003) << "retrace " << start << " at " << when(start) << " s";

    // The tempo: the recording against the samples, early and late.
    std::vector<double> want(sound.size());
    for (size_t i = 0; i < sound.size(); ++i)
      want[i] = card_sample(static_cast<double>(i) / kWaveRate - when(start));
    const double last = static_cast<double>(shown - 1) / kFps;
    ASSERT_GT(last - when(start), 3.0);
    // Windows of 0.6 s hold a change of note: a note alone repeats within the reach.
    const size_t span = kWaveRate * 3 / 5, reach = kWaveRate / 100;
    const size_t early = static_cast<size_t>((when(start) + 0.3) * kWaveRate);
    const size_t late = static_cast<size_t>((last - 0.8) * kWaveRate);
    const int lag_early = best_lag(sound, want, early, span, static_cast<int>(reach));
    const int lag_late = best_lag(sound, want, late, span, static_cast<int>(reach));
    EXPECT_LE(std::abs(lag_early), 132) << "samples off 3 ms after the start";
    EXPECT_LE(std::abs(lag_late - lag_early), 132)
        << "drifted " << lag_late - lag_early << " samples over " << (late - early) / kWaveRate
        << " s";

    // The end: music until the key ends the intro, silence from the switch
    // back to text, where the recording of the graphics ends.
    const auto loudness = [&](double from, double to) {
      int peak = 0;
      for (size_t i = static_cast<size_t>(from * kWaveRate);
           i < std::min(sound.size(), static_cast<size_t>(to * kWaveRate)); ++i)
        peak = std::max(peak, std::abs(int{sound[i]}));
      return peak;
    };
    EXPECT_GT(loudness(last - 0.3, last - 0.05), 1000) << "the music should play to the end";
    int peak_after = 0;
    for (int16_t v : after) peak_after = std::max(peak_after, std::abs(int{v}));
    EXPECT_GT(after.size(), kWaveRate / 10);
    EXPECT_LT(peak_after, 256) << "the music should stop with the intro";
  }
}

// No card: the intro plays as it does without music, to the same frames,
// whether BLASTER names none or names one that is not there (the card's
// reset is waited for a bounded time).
TEST_F(DosMusic, WithoutACardTheIntroPlaysSilentlyAsWithoutMusic) {
  IntroData block;
  ASSERT_NO_FATAL_FAILURE(export_intro("\"opening\"", block));
  const Capture c = capture(block, {}, 400);
  const uint8_t* end = std::find(block.message, block.message + sizeof block.message, '$');
  const std::string message(static_cast<const uint8_t*>(block.message), end);
  for (const char* env : {"", "DOSBOX_BLASTER='A220 I7 D1 T6'"}) {
    SCOPED_TRACE(env);
    fs::remove_all(path("run"));
    run(path("INTRO.EXE"), env, "1.5 shot key");
    EXPECT_EQ(slurp(path("run/drive/STATUS.TXT")), "status0\r\n");
    EXPECT_EQ(slurp(path("run/drive/OUT.TXT")), message);
    IndexedImage shot;
    std::string error;
    ASSERT_TRUE(read_indexed_png(path("run/cap/intro_000.png"), shot, error)) << error;
    ASSERT_EQ(shot.pixels.size(), kScreenBytes);
    bool seen = false;
    for (const auto& [k, f] : c.frames) {
      bool same = true;
      for (uint32_t y = 0; y < kScreenHeight && same; ++y) {
        if (y >= block.scroll_row && y < block.scroll_row + kStripRows) continue;
        same = std::memcmp(shot.pixels.data() + y * kScreenWidth,
                           f.screen.data() + y * kScreenWidth, kScreenWidth) == 0;
      }
      seen = seen || same;
    }
    EXPECT_TRUE(seen) << "the screenshot equals no headless frame";
  }
}

}  // namespace
}  // namespace retrace::testing
