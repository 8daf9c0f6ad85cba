#pragma once
// Screen memory in a window's own 32-bit pixels: where the 4:3 picture goes
// in the window, which window rows a change reaches, and those rows scaled.
// Each window platform hands it its pixels and sends on the bands of rows it
// drew, so that only they go to the window system.
#include <cstdint>
#include <vector>

#include "platform/desktop/frame_scaler.h"
#include "platform/desktop/layout.h"
#include "platform/vga.h"

namespace retrace {

// Window rows y .. y + h - 1.
struct RowBand {
  int y = 0, h = 0;
};

class WindowPicture {
 public:
  // Shows pictures of source_w x source_h pixels (the screen, or the text
  // screen).
  explicit WindowPicture(int source_w = kScreenWidth, int source_h = kScreenHeight)
      : scaler_(source_w, source_h) {}

  // For a window of w x h pixels. True when that is a new size: the whole
  // window must then be drawn, bars included.
  bool resize(int w, int h) {
    if (w == width_ && h == height_) return false;
    width_ = w;
    height_ = h;
    rect_ = fit_4x3(w, h);
    scaler_.resize(rect_.w, rect_.h);
    return true;
  }

  // The window's size, as last given to resize().
  int width() const { return width_; }
  int height() const { return height_; }

  // Where the picture stands in the window; black bars around it.
  const Rect& rect() const { return rect_; }

  // Draws the window rows that show the source rows flagged in `dirty`
  // (every row when `all`): draw(y, pixels) gets window row y with
  // rect().w ARGB8888 pixels for columns rect().x onwards. The rows drawn
  // are in bands() afterwards, neighbours joined.
  template <typename Draw>
  void paint(const uint8_t* source, const uint32_t* colours, const bool* dirty, bool all,
             Draw&& draw) {
    bands_.clear();
    if (rect_.w <= 0 || rect_.h <= 0) return;
    scaler_.begin();
    const auto one = [&](int y) {
      const int at = rect_.y + y;
      draw(at, scaler_.row(y, source, colours));
      if (!bands_.empty() && bands_.back().y + bands_.back().h == at) {
        ++bands_.back().h;
      } else {
        bands_.push_back(RowBand{at, 1});
      }
    };
    if (all) {
      for (int y = 0; y < rect_.h; ++y) one(y);
      return;
    }
    // Top to bottom through the changed rows' reach; neighbours share the
    // blended row between them.
    int next = 0;
    for (int r = 0; r < scaler_.source_height(); ++r) {
      if (!dirty[r]) continue;
      const int end = scaler_.end_row(r);
      for (int y = next > scaler_.first_row(r) ? next : scaler_.first_row(r); y < end; ++y) one(y);
      if (end > next) next = end;
    }
  }

  const std::vector<RowBand>& bands() const { return bands_; }

 private:
  FrameScaler scaler_;
  int width_ = -1, height_ = -1;
  Rect rect_;
  std::vector<RowBand> bands_;
};

}  // namespace retrace
