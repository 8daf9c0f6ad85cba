#pragma once
// Where the 320 x 200 picture goes in a window, and how it is scaled: shown
// at 4:3 as a VGA monitor showed it (each pixel 1.2 times as tall as wide),
// nearest-neighbour to a whole multiple of the picture, then one smooth step
// to the final size. No SDL here, so the arithmetic can be tested.
#include <cstdint>
#include <vector>

namespace retrace {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The largest 4:3 rectangle inside a w x h window, centred; the rest are
// black bars.
Rect fit_4x3(int w, int h);

// The window's first size: the largest 4:3 size that fits comfortably (nine
// tenths of each side) in the desktop's usable area, at least 320 x 240.
Rect comfortable_window(int desktop_w, int desktop_h);

// The smallest window, and the largest a --size or --scale may ask for.
inline constexpr int kMinWindowW = 320, kMinWindowH = 240;
inline constexpr int kMaxWindowSide = 8192;
inline constexpr int kMaxWindowScale = 16;

// A window of n x the picture at 4:3: 320n x 240n, each VGA pixel n wide
// and 1.2n tall.
Rect scaled_window(int n);

// Whether every pixel of scaled_window(n) is an exact n x 1.2n block (1.2n
// whole: n a multiple of 5); otherwise rows are nearest-neighbour with one
// smooth step at their edges, like any other window size.
inline bool scale_is_exact(int n) { return n > 0 && n % 5 == 0; }

// "WxH" (or "W x H"), each side kMin..kMaxWindowSide; false otherwise.
bool parse_window_size(const char* text, int& w, int& h);

// The window's first size: w x h when given, else scaled_window(scale) when
// scale > 0, else comfortable_window on the desktop.
Rect first_window(int desktop_w, int desktop_h, int w, int h, int scale);

// One output pixel along an axis: the two source pixels it lies between and
// the weight of the second, 0..256. Away from a source pixel's edges both
// are the same pixel and the weight is 0, so the picture stays crisp.
struct Tap {
  uint16_t s0 = 0, s1 = 0;
  uint16_t weight = 0;
};

// The taps of `dest` output pixels showing `source` pixels: nearest-neighbour
// to the first whole multiple of source at least as large as dest, then
// linear down to dest. Scaling down, not up, in the smooth step keeps the
// blend to the edges between source pixels.
std::vector<Tap> sharp_taps(int source, int dest);

// The intermediate size of that first step.
inline int whole_multiple(int source, int dest) {
  const int k = (dest + source - 1) / source;
  return source * (k > 1 ? k : 1);
}

}  // namespace retrace
