// Which window rows the scaler computes again.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/desktop/frame_scaler.h"
#include "platform/desktop/layout.h"
#include "platform/desktop/window_picture.h"

namespace retrace {
namespace {

// Each begin starts a new picture: once pixel 0 changes from colour 1 to colour 2, window row 0
// asked for again must carry the new colour, not the one computed before.
TEST(FrameScaler, ANewPictureRecomputesTheRowsItShows) {
  std::vector<uint8_t> screen(64000, 1);
  uint32_t colours[256] = {};
  colours[1] = 0xFF112233u;
  colours[2] = 0xFF445566u;
  FrameScaler scaler;
  scaler.resize(960, 720);
  scaler.begin();
  EXPECT_EQ(scaler.row(0, screen.data(), colours)[0], 0xFF112233u);
  screen[0] = 2;
  scaler.begin();
  EXPECT_EQ(scaler.row(0, screen.data(), colours)[0], 0xFF445566u);
  // Which window rows a changed screen row reaches: its own, and the
  // blended rows at its edges.
  bool dirty[200] = {};
  dirty[100] = true;
  const std::vector<Tap> down = sharp_taps(200, 720);
  for (int y = 0; y < 720; ++y) {
    // At 720 / 200 = 3.6 window rows to a screen row, row 100 spans 360 to 363.6, so window row
    // 363 straddles its edge with row 101. A tap of weight 0 takes nothing from s1, so an s1 of
    // 100 does not count there.
    const Tap& t = down[static_cast<size_t>(y)];
    EXPECT_EQ(scaler.shows(y, dirty), t.s0 == 100 || (t.weight != 0 && t.s1 == 100)) << y;
  }
}

TEST(WindowPicture, DrawsTheRowsAChangeReachesAndSendsThemAsJoinedBands) {
  std::vector<uint8_t> screen(64000, 1);
  uint32_t colours[256] = {};
  colours[1] = 0xFF112233u;
  WindowPicture picture;
  EXPECT_TRUE(picture.resize(1000, 720));
  // The same size again reports no change.
  EXPECT_FALSE(picture.resize(1000, 720));
  const Rect r = picture.rect();
  EXPECT_EQ(r.x, 20);  // 960 x 720, bars at the sides
  EXPECT_EQ(r.w, 960);
  bool dirty[200] = {};
  dirty[100] = dirty[101] = true;
  std::vector<int> drawn;
  // With false, dirty decides which rows are drawn. Each row starts at the picture's left edge, so
  // index 0 lies 20 pixels into the window.
  picture.paint(screen.data(), colours, dirty, false, [&](int y, const uint32_t* row) {
    drawn.push_back(y);
    EXPECT_EQ(row[0], 0xFF112233u);
    EXPECT_EQ(row[r.w - 1], 0xFF112233u);
  });
  ASSERT_FALSE(drawn.empty());
  // Two neighbouring screen rows: one run of window rows, one band.
  for (size_t i = 1; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], drawn[i - 1] + 1);
  // Screen rows 100 and 101 cover window rows 360 to 367.2. The bounds come to 359, one row of
  // slack, and 367, which straddles the edge with screen row 102.
  EXPECT_GE(drawn.front(), 100 * 720 / 200 - 1);
  EXPECT_LE(drawn.back(), 102 * 720 / 200);
  ASSERT_EQ(picture.bands().size(), 1u);
  EXPECT_EQ(picture.bands()[0].y, drawn.front());
  EXPECT_EQ(picture.bands()[0].h, static_cast<int>(drawn.size()));
  // Everything: the whole height once.
  drawn.clear();
  // With true, every row is drawn although dirty names only two. The single band also shows that
  // the earlier paint's band is not kept.
  picture.paint(screen.data(), colours, dirty, true,
                [&](int y, const uint32_t*) { drawn.push_back(y); });
  EXPECT_EQ(drawn.size(), 720u);
  ASSERT_EQ(picture.bands().size(), 1u);
  EXPECT_EQ(picture.bands()[0].h, 720);
}

TEST(WindowPicture, ShowsPicturesOfOtherSizesAt4x3) {
  // The text screen: 640 x 200 pixels, each 2.4 times as tall as wide.
  std::vector<uint8_t> text(640 * 200, 0);
  // The last pixel of the top row: at 1280 wide it fills columns 1278 and 1279, while 1277 still
  // belongs to pixel 638.
  text[639] = 1;
  const uint32_t colours[2] = {0xFF000000u, 0xFFAAAAAAu};
  WindowPicture picture(640, 200);
  picture.resize(1280, 960);
  std::vector<uint32_t> top;
  picture.paint(text.data(), colours, nullptr, true, [&](int y, const uint32_t* row) {
    if (y == 0) top.assign(row, row + picture.rect().w);
  });
  ASSERT_EQ(top.size(), 1280u);
  EXPECT_EQ(top[1279], 0xFFAAAAAAu);
  EXPECT_EQ(top[1277], 0xFF000000u);
}

// Each channel of a window pixel straight from the taps, both ways.
uint32_t expected_pixel(const std::vector<uint8_t>& screen, const uint32_t* colours,
                        const Tap& across, const Tap& down) {
  // The weight w is b's share in 256ths, rounded down per channel: 255 against 0 at w = 64 gives
  // 255 * 192 >> 8 = 191. At w = 0 the result is exactly a.
  const auto mix = [](uint32_t a, uint32_t b, uint32_t w) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
      out |= ((ca * (256 - w) + cb * w) >> 8) << shift;
    }
    return out;
  };
  const auto at = [&](int row) {
    const uint8_t* line = screen.data() + row * 320;
    return mix(colours[line[across.s0]], colours[line[across.s1]], across.weight);
  };
  // Across first, then down: each step rounds down, so the other order could differ by one and
  // fail the exact comparison.
  return mix(at(down.s0), at(down.s1), down.weight);
}

TEST(WindowPicture, DrawsExactlyTheRowsAChangeReachesWithThePixelsTheTapsGive) {
  std::mt19937 random(7);
  std::vector<uint8_t> screen(64000);
  for (uint8_t& p : screen) p = static_cast<uint8_t>(random());
  uint32_t colours[256];
  for (uint32_t& c : colours) c = 0xFF000000u | (random() & 0xFFFFFFu);
  // Whole multiples across (the usual 960, and others) and blended widths.
  for (const int window_width : {320, 640, 960, 1280, 1000, 1366}) {
    WindowPicture picture;
    // 1366 * 3 / 4 rounds down to 1024, not quite 4:3, so the taps are built from the picture's
    // own size, not the window's.
    picture.resize(window_width, window_width * 3 / 4);
    const int width = picture.rect().w, height = picture.rect().h;
    const std::vector<Tap> across = sharp_taps(320, width), down = sharp_taps(200, height);
    FrameScaler scaler;
    scaler.resize(width, height);
    bool dirty[200] = {};
    // Both ends of the screen, neighbours (57, 58) and a gap of one clean row (59).
    for (const int r : {0, 1, 57, 58, 60, 123, 199}) dirty[r] = true;
    std::vector<int> drawn;
    picture.paint(screen.data(), colours, dirty, false, [&](int y, const uint32_t* row) {
      // Paint reports window rows, while the taps and shows count from the picture's top.
      drawn.push_back(y - picture.rect().y);
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(row[x], expected_pixel(screen, colours, across[static_cast<size_t>(x)],
                                         down[static_cast<size_t>(drawn.back())]))
            << width << " wide, row " << y << ", column " << x;
      }
    });
    std::vector<int> reached;
    for (int y = 0; y < height; ++y) {
      if (scaler.shows(y, dirty)) reached.push_back(y);
    }
    EXPECT_EQ(drawn, reached) << width << " wide";
  }
}

}  // namespace
}  // namespace retrace
