#include "platform/desktop/frame_scaler.h"

namespace retrace {

namespace {

inline uint32_t blend(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = 256 - w;
  const uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w) >> 8) & 0xFF00FFu;
  const uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w) >> 8) & 0x00FF00u;
  return 0xFF000000u | rb | g;
}

}  // namespace

void FrameScaler::resize(int w, int h) {
  if (w == width_ && h == height_ && !rows_.empty()) return;
  width_ = w;
  height_ = h;
  runs_.clear();
  for (const Tap& t : sharp_taps(source_w_, w)) {
    if (!runs_.empty() && runs_.back().tap.s0 == t.s0 && runs_.back().tap.s1 == t.s1 &&
        runs_.back().tap.weight == t.weight) {
      ++runs_.back().count;
    } else {
      runs_.push_back(Run{t, 1});
    }
  }
  // The width a whole multiple of the screen's: no blending across, and no
  // table of runs to read at every line.
  across_ = 0;
  if (source_w_ > 0 && w > 0 && w % source_w_ == 0 &&
      runs_.size() == static_cast<size_t>(source_w_)) {
    across_ = w / source_w_;
    for (size_t x = 0; x < runs_.size() && across_ != 0; ++x) {
      const Run& run = runs_[x];
      if (run.tap.s0 != x || run.tap.weight != 0 || run.count != static_cast<uint32_t>(across_))
        across_ = 0;
    }
  }
  rows_ = sharp_taps(source_h_, h);
  reach_.assign(static_cast<size_t>(source_h_), Reach{});
  for (int y = 0; y < h; ++y) {
    const Tap& t = rows_[static_cast<size_t>(y)];
    for (const uint16_t r : {t.s0, t.s1}) {
      if (r != t.s0 && t.weight == 0) continue;
      Reach& reach = reach_[r];
      if (reach.end == reach.first) reach.first = y;
      reach.end = y + 1;
    }
  }
  for (Line& l : lines_) {
    l.stamp = 0;
    l.pixels.assign(static_cast<size_t>(w), 0);
  }
  out_.assign(static_cast<size_t>(w), 0);
}

const uint32_t* FrameScaler::row(int y, const uint8_t* screen, const uint32_t* colours) {
  const Tap& t = rows_[static_cast<size_t>(y)];
  const uint32_t* a = line(screen, colours, t.s0);
  if (t.weight == 0) return a;
  const uint32_t* b = line(screen, colours, t.s1);
  // blend() one byte at a time: each channel's (a*v + b*w) >> 8 stays below
  // 2^16, so the compiler can do many at once in 16-bit lanes. Alpha too:
  // both are opaque, and (255 * v + 255 * w) >> 8 is 255 again, so no
  // second pass sets it (that pass cost a third of the blending).
  const size_t n = static_cast<size_t>(width_) * 4;
  const uint8_t* __restrict pa = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* __restrict pb = reinterpret_cast<const uint8_t*>(b);
  uint8_t* __restrict po = reinterpret_cast<uint8_t*>(out_.data());
  const uint16_t w = t.weight, v = static_cast<uint16_t>(256 - w);
  for (size_t i = 0; i < n; ++i) po[i] = static_cast<uint8_t>((pa[i] * v + pb[i] * w) >> 8);
  return out_.data();
}

// Source row r scaled across, computed once per picture while it stays
// among the last two asked for.
const uint32_t* FrameScaler::line(const uint8_t* screen, const uint32_t* colours, uint16_t r) {
  for (int i = 0; i < 2; ++i) {
    if (lines_[i].stamp == stamp_ && lines_[i].row == r) {
      last_used_ = i;
      return lines_[i].pixels.data();
    }
  }
  last_used_ = 1 - last_used_;
  Line& l = lines_[last_used_];
  l.row = r;
  l.stamp = stamp_;
  const uint8_t* src = screen + static_cast<size_t>(r) * static_cast<size_t>(source_w_);
  uint32_t* out = l.pixels.data();
  if (across_ == 3) {  // the usual window, 960 wide
    for (int x = 0; x < source_w_; ++x, out += 3) out[0] = out[1] = out[2] = colours[src[x]];
    return l.pixels.data();
  }
  if (across_ != 0) {
    for (int x = 0; x < source_w_; ++x) {
      const uint32_t c = colours[src[x]];
      for (int i = 0; i < across_; ++i) *out++ = c;
    }
    return l.pixels.data();
  }
  for (const Run& run : runs_) {
    const Tap& t = run.tap;
    uint32_t c = colours[src[t.s0]];
    if (t.weight != 0) c = blend(c, colours[src[t.s1]], t.weight);
    for (uint32_t i = 0; i < run.count; ++i) *out++ = c;
  }
  return l.pixels.data();
}

}  // namespace retrace
