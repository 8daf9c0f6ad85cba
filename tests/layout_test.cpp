// The parts of the window platform that need no window: the retrace
// schedule, where the picture goes and how it is scaled, and the text
// screen's conversion of the parting message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/window/layout.h"
#include "platform/window/retrace_clock.h"
#include "platform/sdl/text_console.h"

namespace retrace {
namespace {

constexpr uint64_t kStart = 5'000'000'000ull;

TEST(RetraceClock, DeadlinesComeFromTheStartAndDoNotDrift) {
  RetraceClock clock;
  clock.start(kStart);
  // 14.268123... ms each (70.0863 a second), with no error piling up from
  // adding rounded periods, however long the intro runs.
  EXPECT_EQ(clock.deadline(1) - kStart, 14'268'123u);
  EXPECT_EQ(clock.deadline(70'086) - kStart, 999'995'678'252ull);
  EXPECT_EQ(clock.deadline(1'000'000'000) - kStart, 14'268'123'138'033'763ull);  // 6.5 years
  EXPECT_EQ(clock.deadline(25'175'000) - kStart, 359'200'000'000'000ull);  // 359,200 s
  uint64_t now = kStart;
  for (uint64_t k = 1; k <= 1000; ++k) {
    ASSERT_EQ(clock.next(now), clock.deadline(k));
    now = clock.deadline(k) + 3000;  // each wait returns a little late
  }
  EXPECT_EQ(clock.skipped(), 0u);
}

TEST(RetraceClock, ALatePlayerSkipsToTheNextDueRetraceWithoutABurst) {
  struct Case {
    uint64_t now_after_start;  // when the wait after retrace 1 starts
    uint64_t next_index;
    uint64_t skipped;
  };
  const Case cases[] = {
      {15'000'000, 2, 0},            // on time
      {28'536'246, 3, 1},            // exactly at retrace 2: it has begun, so it is missed
      {28'536'247, 3, 1},            // just after retrace 2
      {100'000'000, 8, 6},           // 7 retraces have passed
      {10'000'000'000ull, 701, 699}  // ten seconds asleep
  };
  for (const Case& c : cases) {
    RetraceClock clock;
    clock.start(kStart);
    clock.next(kStart);
    const uint64_t due = clock.next(kStart + c.now_after_start);
    EXPECT_EQ(clock.index(), c.next_index) << c.now_after_start;
    EXPECT_EQ(due, clock.deadline(c.next_index));
    EXPECT_GT(due, kStart + c.now_after_start);
    EXPECT_LE(due - (kStart + c.now_after_start), 14'268'124u);
    EXPECT_EQ(clock.skipped(), c.skipped) << c.now_after_start;
    // The wait after that one is the next retrace again.
    EXPECT_EQ(clock.next(due + 1000), clock.deadline(c.next_index + 1));
  }
}

TEST(Layout, FourByThreeWithBlackBars) {
  struct Case {
    int w, h;
    Rect r;
  };
  const Case cases[] = {
      {1600, 1200, {0, 0, 1600, 1200}},
      {1920, 1080, {240, 0, 1440, 1080}},
      {1000, 1000, {0, 125, 1000, 750}},
      {320, 240, {0, 0, 320, 240}},
  };
  for (const Case& c : cases) {
    const Rect r = fit_4x3(c.w, c.h);
    EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.w, c.r.w) << c.w << "x" << c.h;
    EXPECT_EQ(r.h, c.r.h) << c.w << "x" << c.h;
  }
  const Rect desk = comfortable_window(1920, 1080);  // 90% of 1080 = 972
  EXPECT_EQ(desk.h, 972);
  EXPECT_EQ(desk.w, 1296);
  const Rect narrow = comfortable_window(1024, 1280);  // width decides
  EXPECT_EQ(narrow.w * 3, narrow.h * 4);
  EXPECT_LE(narrow.w, 1024 * 9 / 10);
  const Rect tiny = comfortable_window(200, 100);
  EXPECT_EQ(tiny.w, 320);
  EXPECT_EQ(tiny.h, 240);
}

TEST(Layout, WholeMultiplesAreExactNearestNeighbour) {
  // 1600 x 1200 is 5 x 6 per pixel: no smoothing anywhere.
  const auto across = sharp_taps(320, 1600);
  for (int i = 0; i < 1600; ++i) {
    ASSERT_EQ(across[i].weight, 0) << i;
    ASSERT_EQ(across[i].s0, i / 5) << i;
  }
  const auto down = sharp_taps(200, 1200);
  for (int i = 0; i < 1200; ++i) {
    ASSERT_EQ(down[i].weight, 0) << i;
    ASSERT_EQ(down[i].s0, i / 6) << i;
  }
}

TEST(Layout, OtherSizesStayCrispAndSmoothOnlyAtPixelEdges) {
  for (const auto& [source, dest] :
       {std::pair{320, 1152}, {200, 864}, {320, 1000}, {200, 750}, {320, 640}, {200, 480}, {320, 2000}}) {
    const auto taps = sharp_taps(source, dest);
    const double per = static_cast<double>(dest) / source;
    std::vector<int> pure(source, 0);
    for (int i = 0; i < dest; ++i) {
      const Tap& t = taps[i];
      // Each output pixel shows the source pixel it lies in, or that one
      // and its neighbour.
      const int home = static_cast<int>((i + 0.5) / per);
      ASSERT_TRUE(t.s0 == home || t.s1 == home) << source << "->" << dest << " at " << i;
      ASSERT_LE(t.s1 - t.s0, 1);
      if (t.weight == 0) ++pure[t.s0];
    }
    // Every source pixel keeps a crisp inside: all but about one of the
    // output pixels it covers show it alone.
    for (int s = 0; s < source; ++s) {
      ASSERT_GE(pure[s], static_cast<int>(per) - 1) << source << "->" << dest << " pixel " << s;
    }
  }
  // Where the window test samples, in the middle of each pixel of a
  // 1152 x 864 window, every output pixel is pure.
  for (const auto& [source, dest] : {std::pair{320, 1152}, {200, 864}}) {
    const auto taps = sharp_taps(source, dest);
    for (int s = 0; s < source; ++s) {
      const Tap& mid = taps[static_cast<int>((s + 0.5) * dest / source)];
      ASSERT_EQ(mid.weight, 0) << source << "->" << dest << " pixel " << s;
      ASSERT_EQ(mid.s0, s);
    }
  }
}

std::string message(const std::string& bytes) { return bytes + "$"; }
const uint8_t* u8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.c_str()); }

TEST(TextConsole, MessageBytesAsTheTerminalShowsThem) {
  struct Case {
    std::string bytes, terminal;
  };
  const Case cases[] = {
      {"Bye!", "Bye!"},
      {"\x80\x81\x82", "\u00C7\u00FC\u00E9"},
      {"\xB0\xC9\xCD\xBB\xDB", "\u2591\u2554\u2550\u2557\u2588"},
      {"\xE1\xE3\xF1\xFE\xFF", "\u00DF\u03C0\u00B1\u25A0\u00A0"},
      {"a\r\nb\tc\x07\x08", "a\r\nb\tc\x07\x08"},
      // No escape sequence reaches the terminal.
      {"\x1B[2Jx\x01\x7F", "\u2190[2Jx\u263A\u2302"},
  };
  for (const Case& c : cases) {
    const std::string m = message(c.bytes);
    EXPECT_EQ(message_for_terminal(u8(m)), c.terminal) << c.bytes;
    EXPECT_EQ(message_bytes(u8(m)), c.bytes);
  }
  // Up to the first "$" only.
  EXPECT_EQ(message_bytes(u8(std::string("one$two$"))), "one");
  EXPECT_EQ(message_for_terminal(u8(std::string("$"))), "");
}

}  // namespace
}  // namespace retrace
