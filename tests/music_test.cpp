/*
 * Checks the sample clock, the module reader and the renderer directly, on modules that
 * test_module() builds in memory. A module is read once, and any number of Renderers then play it,
 * each keeping its own place, so most render tests compare one renderer's output with another's
 * for the same samples. Expected positions are worked out from the tempo: 960 samples a tick, 6
 * ticks a row, 64 rows a pattern.
 */
#include "music/music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_module.h"

namespace retrace::music {
namespace {

Module read_ok(const std::vector<uint8_t>& bytes) {
  std::string reason;
  std::optional<Module> m = Module::read(bytes, reason);
  EXPECT_TRUE(m.has_value()) << reason;
  return *m;
}

// Renders the next `frames` sample frames, one value per channel in each, hence the buffer of
// frames * kChannels. The renderer moves on by that much, so calls in a row give consecutive
// pieces.
std::vector<int16_t> render(Renderer& r, size_t frames) {
  std::vector<int16_t> out(frames * kChannels);
  r.render(out.data(), frames);
  return out;
}

TEST(MusicClock, FirstSampleOfEachRetraceIsExact) {
  EXPECT_EQ(first_sample(0), 0u);
  EXPECT_EQ(first_sample(1), 685u);        // 684.88 rounded up
  EXPECT_EQ(first_sample(1007), 689664u);  // a whole number of samples
  // ceil(k * 48000 / 70.0863...) for a spread of k, against the rate in
  // whole numbers (no rounding of a double on the way).
  for (uint64_t k : {2ull, 999ull, 12345ull, 1000000ull, 1000000000ull}) {
    const uint64_t num = k * kSampleRate * kDotsPerFrame;
    // Adding the divisor less one before the truncating division rounds up: with a divisor of 10,
    // 21 gives 30 / 10 = 3, while 20 stays 2.
    const uint64_t want = (num + kDotClockHz - 1) / kDotClockHz;
    EXPECT_EQ(first_sample(k), want) << k;
  }
}

TEST(MusicRead, RefusesWhatItCannotPlayWithOneReason) {
  const std::vector<uint8_t> good = test_module();
  const std::string text = "Extended module? no: a text file that someone named tune.xm\n";
  std::vector<uint8_t> text_bytes(text.begin(), text.end());
  text_bytes.resize(2000, ' ');
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  // In a 31-sample MOD the patterns start at byte 1084 and a four-channel pattern takes 1024
  // bytes, so 1500 bytes end inside the first one. Sample data comes last, so losing 10 bytes
  // leaves header and patterns whole.
  const Case cases[] = {
      {"empty", {}, "is empty"},
      {"over the limit", std::vector<uint8_t>(kMaxModuleBytes + 1, 0), "over the 4 MiB"},
      {"text", text_bytes, "is not a MOD, S3M, XM or IT module"},
      {"cut in the samples", {good.begin(), good.end() - 10}, "is cut short"},
      {"cut in the patterns", {good.begin(), good.begin() + 1500}, "is cut short"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a reason left by the case before cannot satisfy the search below.
    std::string reason;
    EXPECT_FALSE(Module::read(c.bytes, reason).has_value()) << c.what;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << c.what;
  }
}

TEST(MusicRead, DescribesTheModule) {
  TestModule t;
  t.title = "glint";
  t.patterns = 3;
  const Module m = read_ok(test_module(t));
  EXPECT_EQ(m.info().format, Format::kMod);
  EXPECT_STREQ(format_name(m.info().format), "MOD");
  EXPECT_EQ(m.info().title, "glint");
  EXPECT_EQ(m.info().channels, 4);
  EXPECT_EQ(m.info().length, 3);
  // Three patterns of 64 rows at 6 ticks of 20 ms.
  EXPECT_NEAR(m.info().pass_ms, 3 * 64 * 120, 40u);
}

TEST(MusicRender, IsTheSameInAnyPiecesAndAfterASeek) {
  const Module m = read_ok(test_module());
  Renderer whole(m);
  const std::vector<int16_t> all = render(whole, 100000);
  // Silence would equal silence in every comparison below, so the render must first be shown to
  // hold sound.
  bool sound = false;
  for (int16_t s : all) sound = sound || s != 0;
  EXPECT_TRUE(sound);
  Renderer pieces(m);
  std::vector<int16_t> joined;
  // Sizes just below, at and above a tick of 960 samples, and odd starts, put the joins inside
  // ticks. They add up to 44,250 frames, which are compared with the head of the whole render.
  for (size_t n : {1u, 684u, 685u, 959u, 960u, 961u, 40000u}) {
    const std::vector<int16_t> part = render(pieces, n);
    joined.insert(joined.end(), part.begin(), part.end());
  }
  EXPECT_EQ(joined, std::vector<int16_t>(all.begin(), all.begin() + joined.size()));
  Renderer again(m);
  EXPECT_EQ(render(again, 100000), all);
  // A seek forward, and one back to before where it stands.
  Renderer seeker(m);
  // 70001 is 881 samples into a tick (72 * 960 = 69120), so the seek must land mid-tick. The
  // 29,999 frames after it reach the end of `all`.
  seeker.seek(70001);
  EXPECT_EQ(render(seeker, 29999),
            std::vector<int16_t>(all.begin() + 70001 * kChannels, all.end()));
  seeker.seek(123);
  EXPECT_EQ(seeker.sample(), 123u);
  EXPECT_EQ(render(seeker, 1000),
            std::vector<int16_t>(all.begin() + 123 * kChannels, all.begin() + 1123 * kChannels));
}

TEST(MusicRender, LoopsAndFollowsTheRows) {
  TestModule t;
  t.patterns = 2;
  const Module m = read_ok(test_module(t));
  // 960 samples a tick, 6 ticks a row, 64 rows a pattern.
  const uint64_t row = 960 * 6;
  // The second position is the last sample of row 0 and the third the first of row 1. The song is
  // 128 rows, so row 131 is row 3 of the second pass.
  const std::vector<Position> at =
      positions_at(m, {0, row - 1, row, 64 * row + 5 * row, 128 * row + 3 * row});
  ASSERT_EQ(at.size(), 5u);
  EXPECT_EQ(at[0].order, 0);
  EXPECT_EQ(at[0].row, 0);
  EXPECT_EQ(at[1].row, 0);
  EXPECT_EQ(at[2].row, 1);
  EXPECT_EQ(at[3].order, 1);
  EXPECT_EQ(at[3].row, 5);
  EXPECT_EQ(at[4].order, 0);  // round again
  EXPECT_EQ(at[4].row, 3);
  Renderer r(m);
  r.seek(128 * row + 3 * row);
  bool sound = false;
  for (int16_t s : render(r, 4800)) sound = sound || s != 0;
  EXPECT_TRUE(sound);
  // Each time round is counted at the sample its first row starts, in
  // pieces that do not end there and after a seek alike.
  EXPECT_EQ(r.loops(), 1);
  EXPECT_EQ(r.loop_sample(), 128 * row);
  Renderer pieces(m);
  EXPECT_EQ(pieces.loops(), 0);
  while (pieces.sample() < 2 * 128 * row + 1000) render(pieces, 7777);
  // The second pass ends at sample 1,474,560, which is 4,707 samples into the last piece of 7,777.
  EXPECT_EQ(pieces.loops(), 2);
  EXPECT_EQ(pieces.loop_sample(), 2 * 128 * row);
}

TEST(MusicRender, EndsWithAShortFadeThenSilence) {
  const Module m = read_ok(test_module());
  Renderer plain(m);
  const std::vector<int16_t> all = render(plain, 20000);
  Renderer ending(m);
  const uint64_t end = 10000;
  ending.end_at(end);
  const std::vector<int16_t> faded = render(ending, 20000);
  for (size_t n = 0; n < 20000; ++n) {
    for (int ch = 0; ch < kChannels; ++ch) {
      const size_t i = n * kChannels + ch;
      if (n < end - kFadeSamples) {
        ASSERT_EQ(faded[i], all[i]) << n;
      } else if (n >= end) {
        ASSERT_EQ(faded[i], 0) << n;
      } else {
        // The bound falls in a straight line to the end: 120 samples before it, a sample of 1000
        // may be at most 1000 * 120 / 240 + 1 = 501, the 1 allowing for rounding. The cast keeps
        // the sum signed, as `end - n` is unsigned.
        ASSERT_LE(std::abs(faded[i]), std::abs(all[i]) * static_cast<int>(end - n) / 240 + 1) << n;
      }
    }
  }
}

}  // namespace
}  // namespace retrace::music
