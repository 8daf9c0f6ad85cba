// Where the picture goes in a window, and the taps that scale it crisply.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/desktop/layout.h"

namespace retrace {
namespace {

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
  for (const auto& [source, dest] : {std::pair{320, 1152},
                                     {200, 864},
                                     {320, 1000},
                                     {200, 750},
                                     {320, 640},
                                     {200, 480},
                                     {320, 2000}}) {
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
  // Where the window tests sample, in the middle of each pixel of their
  // windows (1152 x 864, --scale 2, --size 800x500), every output pixel is pure.
  for (const auto& [source, dest] :
       {std::pair{320, 1152}, {200, 864}, {320, 640}, {200, 480}, {320, 666}, {200, 500}}) {
    const auto taps = sharp_taps(source, dest);
    for (int s = 0; s < source; ++s) {
      const Tap& mid = taps[static_cast<int>((s + 0.5) * dest / source)];
      ASSERT_EQ(mid.weight, 0) << source << "->" << dest << " pixel " << s;
      ASSERT_EQ(mid.s0, s);
    }
  }
}

TEST(Layout, FirstWindowFromSizeScaleOrDesktop) {
  // --scale N: 320N x 240N, each pixel N wide; N x 1.2N exactly when 1.2N
  // is whole, else rows blend at their edges.
  for (int n = 1; n <= 10; ++n) {
    const Rect r = first_window(1920, 1080, 0, 0, n);
    ASSERT_EQ(r.w, 320 * n);
    ASSERT_EQ(r.h, 240 * n);
    const auto across = sharp_taps(320, r.w);
    for (int i = 0; i < r.w; ++i) ASSERT_TRUE(across[i].weight == 0 && across[i].s0 == i / n);
    const auto down = sharp_taps(200, r.h);
    bool exact = true;
    for (int i = 0; i < r.h; ++i)
      exact = exact && down[i].weight == 0 && down[i].s0 == i * 200 / r.h;
    EXPECT_EQ(exact, scale_is_exact(n)) << n;
    EXPECT_EQ(exact, n % 5 == 0) << n;
  }
  // --size as given; neither: the desktop's comfortable size.
  EXPECT_EQ(first_window(1920, 1080, 800, 500, 3).w, 800);
  EXPECT_EQ(first_window(1920, 1080, 800, 500, 3).h, 500);
  EXPECT_EQ(first_window(1920, 1080, 0, 0, 0).h, comfortable_window(1920, 1080).h);

  const struct {
    const char* text;
    bool ok;
    int w = 0, h = 0;
  } sizes[] = {
      {"640x480", true, 640, 480},
      {"800 x 500", true, 800, 500},
      {"320x240", true, 320, 240},
      {"8192x8192", true, 8192, 8192},
      {"319x240", false},
      {"320x239", false},
      {"8193x600", false},
      {"640", false},
      {"640x", false},
      {"640x480x", false},
      {"-640x480", false},
      {"640X480", false},
      {"", false},
      {"99999999x1", false},
  };
  for (const auto& t : sizes) {
    int w = 0, h = 0;
    EXPECT_EQ(parse_window_size(t.text, w, h), t.ok) << t.text;
    if (t.ok) {
      EXPECT_EQ(std::pair(w, h), std::pair(t.w, t.h)) << t.text;
    }
  }
}

}  // namespace
}  // namespace retrace
