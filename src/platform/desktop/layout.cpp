/*
 * Turns a requested size, a scale or the desktop's size into a window, and fits the 4:3 picture
 * inside it. One axis at a time, it also works out which source pixels each output pixel mixes.
 * Nothing is kept between calls.
 */
#include "platform/desktop/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace retrace {

Rect fit_4x3(int w, int h) {
  Rect r;
  if (static_cast<int64_t>(w) * 3 >= static_cast<int64_t>(h) * 4) {
    r.h = h;
    r.w = h * 4 / 3;
  } else {
    r.w = w;
    r.h = w * 3 / 4;
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

Rect comfortable_window(int desktop_w, int desktop_h) {
  int h = std::min(desktop_h * 9 / 10, desktop_w * 9 / 10 * 3 / 4);
  // A multiple of 3 makes h * 4 / 3 exact; the minimum, 240, is one too.
  h -= h % 3;
  h = std::max(h, kMinWindowH);
  Rect r;
  r.h = h;
  r.w = h * 4 / 3;
  return r;
}

Rect scaled_window(int n) {
  Rect r;
  r.w = kMinWindowW * n;
  r.h = kMinWindowH * n;
  return r;
}

bool parse_window_size(const char* text, int& w, int& h) {
  int a = 0, b = 0, used = 0;
  // %n does not count towards the 2; it leaves used just past the match, so trailing text is
  // refused.
  if (std::sscanf(text, "%5d x %5d%n", &a, &b, &used) != 2 || text[used] != '\0') return false;
  if (a < kMinWindowW || b < kMinWindowH || a > kMaxWindowSide || b > kMaxWindowSide) return false;
  w = a;
  h = b;
  return true;
}

Rect first_window(int desktop_w, int desktop_h, int w, int h, int scale) {
  if (w > 0 && h > 0) {
    Rect r;
    r.w = w;
    r.h = h;
    return r;
  }
  if (scale > 0) return scaled_window(scale);
  return comfortable_window(desktop_w, desktop_h);
}

std::vector<Tap> sharp_taps(int source, int dest) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(dest, 0)));
  if (source <= 0 || dest <= 0) return taps;
  const int k = whole_multiple(source, dest) / source;
  const int m = source * k;
  for (int i = 0; i < dest; ++i) {
    // The output pixel's centre in the intermediate picture.
    const double u = (i + 0.5) * m / dest - 0.5;
    // For 320 to 800, k is 3 and m is 960: output pixel 2 has u = 2.5, so a = 2 and b = 3 give
    // source pixels 0 and 1 at weight 128.
    const double j0 = std::floor(u);
    const int a = std::clamp(static_cast<int>(j0), 0, m - 1);
    const int b = std::clamp(static_cast<int>(j0) + 1, 0, m - 1);
    Tap& t = taps[static_cast<size_t>(i)];
    t.s0 = static_cast<uint16_t>(a / k);
    t.s1 = static_cast<uint16_t>(b / k);
    const int weight = static_cast<int>(std::lround((u - j0) * 256));
    t.weight = t.s0 == t.s1 ? 0 : static_cast<uint16_t>(std::clamp(weight, 0, 256));
    // Rounding can reach 256, the second pixel alone; as weight 0 it needs no blend.
    if (t.weight == 256) {
      t.s0 = t.s1;
      t.weight = 0;
    }
    if (t.weight == 0) t.s1 = t.s0;
  }
  return taps;
}

}  // namespace retrace
