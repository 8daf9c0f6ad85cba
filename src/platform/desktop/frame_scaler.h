#pragma once
// The CPU half of showing the screen in a window, without a window system:
// DAC entries to 8-bit colours, and screen rows through the palette to
// scaled window rows. The window pictures draw with it; the benchmarks time
// it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/desktop/layout.h"
#include "platform/vga.h"

namespace retrace {

class FrameScaler {
 public:
  // Scales pictures of source_w x source_h pixels: the screen's, or the
  // text screen's.
  explicit FrameScaler(int source_w = kScreenWidth, int source_h = kScreenHeight)
      : source_w_(source_w), source_h_(source_h) {}

  // The picture's size in the window; recomputes the taps when it changes.
  void resize(int w, int h);

  // Starts a new picture: rows scaled before are computed again.
  void begin() { ++stamp_; }
  // Whether output row y shows one of the screen rows flagged in `dirty`.
  bool shows(int y, const bool* dirty) const {
    const Tap& t = rows_[static_cast<size_t>(y)];
    return dirty[t.s0] || (t.weight != 0 && dirty[t.s1]);
  }
  // The output rows that show screen row r: first_row(r) up to, not
  // including, end_row(r) (none when equal). Going by these, a frame that
  // changes a few rows looks at their taps only.
  int first_row(int r) const { return reach_[static_cast<size_t>(r)].first; }
  int end_row(int r) const { return reach_[static_cast<size_t>(r)].end; }
  int source_height() const { return source_h_; }
  // Output row y of the picture: its width in ARGB8888 pixels, valid until the
  // next call. `colours` must be opaque (alpha 0xFF, as dac_to_colours makes
  // them); so is every pixel of the row.
  const uint32_t* row(int y, const uint8_t* screen, const uint32_t* colours);

 private:
  const uint32_t* line(const uint8_t* screen, const uint32_t* colours, uint16_t r);

  // Neighbouring window columns with the same tap, as one run: most show
  // one screen pixel each, so a row is filled rather than looked up.
  struct Run {
    Tap tap;
    uint32_t count = 0;
  };

  // The last two screen rows scaled across: a window row blends at most
  // two, and rows are drawn top to bottom, so two are enough (a cache of
  // all 200 would be most of the window's memory).
  struct Line {
    uint16_t row = 0;
    uint64_t stamp = 0;  // 0: never computed
    std::vector<uint32_t> pixels;
  };

  struct Reach {
    int first = 0, end = 0;
  };

  int source_w_, source_h_;
  int width_ = 0, height_ = 0;
  // Each screen pixel as this many whole window columns, or 0 when the
  // columns blend: then the runs below.
  int across_ = 0;
  std::vector<Run> runs_;
  std::vector<Reach> reach_;  // per screen row
  std::vector<Tap> rows_;
  Line lines_[2];
  int last_used_ = 0;
  std::vector<uint32_t> out_;
  uint64_t stamp_ = 1;
};

}  // namespace retrace
