// Which window rows the scaler computes again.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/desktop/frame_scaler.h"
#include "platform/desktop/layout.h"
#include "platform/desktop/window_picture.h"

namespace retrace {
namespace {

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
  EXPECT_FALSE(picture.resize(1000, 720));
  const Rect r = picture.rect();
  EXPECT_EQ(r.x, 20);  // 960 x 720, bars at the sides
  EXPECT_EQ(r.w, 960);
  bool dirty[200] = {};
  dirty[100] = dirty[101] = true;
  std::vector<int> drawn;
  picture.paint(screen.data(), colours, dirty, false, [&](int y, const uint32_t* row) {
    drawn.push_back(y);
    EXPECT_EQ(row[0], 0xFF112233u);
    EXPECT_EQ(row[r.w - 1], 0xFF112233u);
  });
  ASSERT_FALSE(drawn.empty());
  // Two neighbouring screen rows: one run of window rows, one band.
  for (size_t i = 1; i < drawn.size(); ++i) EXPECT_EQ(drawn[i], drawn[i - 1] + 1);
  EXPECT_GE(drawn.front(), 100 * 720 / 200 - 1);
  EXPECT_LE(drawn.back(), 102 * 720 / 200);
  ASSERT_EQ(picture.bands().size(), 1u);
  EXPECT_EQ(picture.bands()[0].y, drawn.front());
  EXPECT_EQ(picture.bands()[0].h, static_cast<int>(drawn.size()));
  // Everything: the whole height once.
  drawn.clear();
  picture.paint(screen.data(), colours, dirty, true,
                [&](int y, const uint32_t*) { drawn.push_back(y); });
  EXPECT_EQ(drawn.size(), 720u);
  ASSERT_EQ(picture.bands().size(), 1u);
  EXPECT_EQ(picture.bands()[0].h, 720);
}

TEST(WindowPicture, ShowsPicturesOfOtherSizesAt4x3) {
  // The text screen: 640 x 200 pixels, each 2.4 times as tall as wide.
  std::vector<uint8_t> text(640 * 200, 0);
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

}  // namespace
}  // namespace retrace
