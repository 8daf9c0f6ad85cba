// Draws the stored content of the built-in intro "Glimmerwork" (Ostrel /
// Zephyrantillion): the opening palette, the two banners, the ball strip, the
// ball word, the closing picture, its scroll text and the tune.  Everything is computed
// from fixed parameters, so running it again gives byte-identical files.
//
//   g++ -O2 -std=c++17 make_content.cpp -lpng -o make_content
//   ./make_content ../../content

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Palettes are designed in VGA DAC units (0..63) so every colour survives the
// trip to 8-bit files and back without rounding.

struct Rgb6 {
  int r = 0, g = 0, b = 0;
};

int to8(int c) { return (c * 255 + 31) / 63; }

int clamp6(double v) {
  const int c = static_cast<int>(std::lround(v));
  return std::clamp(c, 0, 63);
}

Rgb6 rgb6(double r, double g, double b) { return {clamp6(r), clamp6(g), clamp6(b)}; }

struct Stop {
  double t;
  double r, g, b;
};

// Piecewise-linear colour ramp through stops given in DAC units.
Rgb6 ramp(const std::vector<Stop>& stops, double t) {
  t = std::clamp(t, stops.front().t, stops.back().t);
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t <= stops[i].t) {
      const Stop& a = stops[i - 1];
      const Stop& b = stops[i];
      const double u = (b.t > a.t) ? (t - a.t) / (b.t - a.t) : 0.0;
      return rgb6(a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u);
    }
  }
  const Stop& s = stops.back();
  return rgb6(s.r, s.g, s.b);
}

using Palette = std::vector<Rgb6>;

struct Indexed {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Indexed(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), 0) {}
  uint8_t& at(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
  uint8_t at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "make_content: %s\n", msg.c_str());
  std::exit(1);
}

// With `transparent_zero`, colour 0 is marked transparent (the balls).
void write_png(const std::string& path, const Indexed& img, const Palette& pal,
               bool transparent_zero = false) {
  if (pal.empty() || pal.size() > 256) die("bad palette size for " + path);
  for (uint8_t v : img.px)
    if (v >= pal.size()) die("pixel outside palette in " + path);

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) die("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) die("libpng init failed");
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    die("libpng failed writing " + path);
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(img.w), png_uint_32(img.h), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> plte(pal.size());
  for (size_t i = 0; i < pal.size(); ++i) {
    plte[i].red = png_byte(to8(pal[i].r));
    plte[i].green = png_byte(to8(pal[i].g));
    plte[i].blue = png_byte(to8(pal[i].b));
  }
  png_set_PLTE(png, info, plte.data(), int(plte.size()));
  png_byte transparent = 0;
  if (transparent_zero) png_set_tRNS(png, info, &transparent, 1, nullptr);
  png_write_info(png, info);
  for (int y = 0; y < img.h; ++y) png_write_row(png, img.px.data() + size_t(y) * size_t(img.w));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) die("cannot finish " + path);
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) die("cannot write " + path);
}

// ---------------------------------------------------------------------------
// Opening palette (112 entries).

constexpr int kOpeningColours = 112;
constexpr int kBallFirst = 1, kBallLast = 62;
constexpr int kTitleShadow = 66, kTitleOutline = 67, kTitleFill = 68, kTitleLast = 95;
constexpr int kCreditShadow = 96, kCreditOutline = 97, kCreditFill = 98, kCreditLast = 110;

Palette opening_palette() {
  Palette p(kOpeningColours);
  // Ball ramp: deep violet shadow through electric blue and cyan to a white
  // highlight top, so one index ramp shades the whole sphere.
  const std::vector<Stop> ball = {
      {0.00, 2, 0, 8},    {0.22, 8, 4, 30},   {0.45, 8, 20, 50},  {0.66, 10, 40, 60},
      {0.80, 26, 56, 63}, {0.90, 46, 62, 63}, {1.00, 63, 63, 63},
  };
  for (int i = kBallFirst; i <= kBallLast; ++i)
    p[size_t(i)] = ramp(ball, double(i - kBallFirst) / double(kBallLast - kBallFirst));

  // Spare entries: dim violets, harmless if anything ever shows them.
  p[63] = {6, 2, 14};
  p[64] = {12, 4, 24};
  p[65] = {20, 8, 34};
  p[111] = {28, 8, 40};

  // Title: chrome lettering - sky-white top, dark horizon line, warm ground.
  p[kTitleShadow] = {9, 2, 18};
  p[kTitleOutline] = {36, 10, 44};
  const std::vector<Stop> chrome = {
      {0.00, 62, 63, 63}, {0.18, 48, 56, 63}, {0.40, 22, 32, 58}, {0.50, 10, 12, 34},
      {0.52, 34, 14, 22}, {0.70, 58, 32, 16}, {0.88, 63, 52, 24}, {1.00, 63, 63, 50},
  };
  const int title_n = kTitleLast - kTitleFill + 1;
  for (int i = 0; i < title_n; ++i)
    p[size_t(kTitleFill + i)] = ramp(chrome, double(i) / double(title_n - 1));

  // Credit: sunset gold to hot pink.
  p[kCreditShadow] = {8, 2, 12};
  p[kCreditOutline] = {30, 6, 26};
  const std::vector<Stop> sunset = {
      {0.00, 63, 62, 36},
      {0.35, 63, 46, 14},
      {0.70, 63, 24, 22},
      {1.00, 58, 10, 44},
  };
  const int credit_n = kCreditLast - kCreditFill + 1;
  for (int i = 0; i < credit_n; ++i)
    p[size_t(kCreditFill + i)] = ramp(sunset, double(i) / double(credit_n - 1));
  // Each colour once: an image tool that renumbers a banner's palette
  // leaves only the colours, and the build finds each one's index by it.
  for (size_t i = 0; i < p.size(); ++i)
    for (size_t j = i + 1; j < p.size(); ++j)
      if (p[i].r == p[j].r && p[i].g == p[j].g && p[i].b == p[j].b)
        die("opening colours " + std::to_string(i) + " and " + std::to_string(j) + " are the same");
  return p;
}

// ---------------------------------------------------------------------------
// Lettering.  Glyphs are hand-set pixel art; '#' is ink.

struct Glyph {
  char ch;
  std::vector<std::string> rows;
};

// Bold face for the title: 10 rows, 3-pixel stems, 2-pixel bars.
const std::vector<Glyph>& title_font() {
  static const std::vector<Glyph> font = {
      {'G',
       {"..##########", ".###########", "###.........", "###.........", "###...######",
        "###...######", "###......###", "###......###", ".###########", "..#########."}},
      {'L',
       {"###........", "###........", "###........", "###........", "###........", "###........",
        "###........", "###........", "###########", "###########"}},
      {'I', {"###", "###", "###", "###", "###", "###", "###", "###", "###", "###"}},
      {'M',
       {"####.....####", "#####...#####", "######.######", "###.#####.###", "###..###..###",
        "###...#...###", "###.......###", "###.......###", "###.......###", "###.......###"}},
      {'E',
       {"###########", "###########", "###........", "###........", "#########..", "#########..",
        "###........", "###........", "###########", "###########"}},
      {'R',
       {"##########..", "###########.", "###......###", "###......###", "###########.",
        "##########..", "###...###...", "###....###..", "###.....###.", "###......###"}},
      {'W',
       {"###.......###", "###.......###", "###.......###", "###.......###", "###...#...###",
        "###..###..###", "###.#####.###", "######.######", "#####...#####", "####.....####"}},
      {'O',
       {"..########..", ".##########.", "###......###", "###......###", "###......###",
        "###......###", "###......###", "###......###", ".##########.", "..########.."}},
      {'K',
       {"###.....###.", "###....###..", "###...###...", "###..###....", "#######.....",
        "#######.....", "###..###....", "###...###...", "###....###..", "###.....###."}},
  };
  return font;
}

// Lighter face for the credit: 10 rows, 2-pixel stems.
const std::vector<Glyph>& credit_font() {
  static const std::vector<Glyph> font = {
      {'B',
       {"########.", "#########", "##.....##", "##.....##", "########.", "########.", "##.....##",
        "##.....##", "#########", "########."}},
      {'Y',
       {"##......##", "##......##", ".##....##.", "..##..##..", "...####...", "....##....",
        "....##....", "....##....", "....##....", "....##...."}},
      {'O',
       {".#######.", "#########", "##.....##", "##.....##", "##.....##", "##.....##", "##.....##",
        "##.....##", "#########", ".#######."}},
      {'S',
       {".########", "#########", "##.......", "##.......", "########.", ".########", ".......##",
        ".......##", "#########", "########."}},
      {'T',
       {"##########", "##########", "....##....", "....##....", "....##....", "....##....",
        "....##....", "....##....", "....##....", "....##...."}},
      {'R',
       {"########.", "#########", "##.....##", "##.....##", "#########", "########.", "##...##..",
        "##....##.", "##.....##", "##.....##"}},
      {'E',
       {"########", "########", "##......", "##......", "#######.", "#######.", "##......",
        "##......", "########", "########"}},
      {'L',
       {"##......", "##......", "##......", "##......", "##......", "##......", "##......",
        "##......", "########", "########"}},
  };
  return font;
}

const Glyph& find_glyph(const std::vector<Glyph>& font, char c) {
  for (const Glyph& g : font)
    if (g.ch == c) return g;
  die(std::string("no glyph for '") + c + "'");
}

int glyph_width(const Glyph& g) { return int(g.rows.front().size()); }

// Ink mask of a text line; spaces advance by `space`, letters by width + gap.
struct Mask {
  int w = 0, h = 0;
  std::vector<uint8_t> m;
  Mask(int width, int height) : w(width), h(height), m(size_t(width) * size_t(height), 0) {}
  bool get(int x, int y) const {
    return x >= 0 && y >= 0 && x < w && y < h && m[size_t(y) * size_t(w) + size_t(x)];
  }
  void set(int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) m[size_t(y) * size_t(w) + size_t(x)] = 1;
  }
};

int text_width(const std::vector<Glyph>& font, const std::string& s, int gap, int space) {
  int w = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    w += (s[i] == ' ') ? space : glyph_width(find_glyph(font, s[i]));
    if (i + 1 < s.size() && s[i] != ' ' && s[i + 1] != ' ') w += gap;
  }
  return w;
}

void stamp_text(Mask& mask, const std::vector<Glyph>& font, const std::string& s, int x0, int y0,
                int gap, int space) {
  int x = x0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == ' ') {
      x += space;
      continue;
    }
    const Glyph& g = find_glyph(font, s[i]);
    for (size_t row = 0; row < g.rows.size(); ++row)
      for (size_t col = 0; col < g.rows[row].size(); ++col)
        if (g.rows[row][col] == '#') mask.set(x + int(col), y0 + int(row));
    x += glyph_width(g);
    if (i + 1 < s.size() && s[i + 1] != ' ') x += gap;
  }
}

// Banner: gradient ink, a one-pixel outline and a drop shadow below-right.
// `fill(x, y)` gives the ink index at a pixel.
template <class Fill>
Indexed draw_banner(int w, int h, const std::vector<Glyph>& font, const std::string& text, int gap,
                    int space, int shadow_depth, int outline_idx, int shadow_idx, Fill fill) {
  const int body_h = int(font.front().rows.size());
  const int tw = text_width(font, text, gap, space);
  const int full_w = tw + 2 + shadow_depth;
  const int full_h = body_h + 2 + shadow_depth;
  if (full_w > w || full_h > h) die("banner text does not fit: " + text);
  const int x0 = 1 + (w - full_w) / 2;
  const int y0 = 1 + (h - full_h) / 2;

  Mask ink(w, h);
  stamp_text(ink, font, text, x0, y0, gap, space);
  Mask outline(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = ink.get(x + dx, y + dy);
      if (near) outline.set(x, y);
    }

  Indexed img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (ink.get(x, y)) {
        img.at(x, y) = uint8_t(fill(x - x0, y - y0, tw, body_h));
      } else if (outline.get(x, y)) {
        img.at(x, y) = uint8_t(outline_idx);
      } else {
        for (int d = 1; d <= shadow_depth; ++d)
          if (outline.get(x - d, y - d)) img.at(x, y) = uint8_t(shadow_idx);
      }
    }
  return img;
}

Indexed draw_title() {
  const int n = kTitleLast - kTitleFill + 1;
  return draw_banner(187, 14, title_font(), "GLIMMERWORK", 5, 0, 2, kTitleOutline, kTitleShadow,
                     [n](int x, int y, int tw, int th) {
                       // Mostly vertical chrome, leaning slightly so the
                       // horizon line runs down to the right.
                       const double t = (y + 0.5) / th * 0.9 + double(x) / tw * 0.1;
                       const int k = int(t * (n - 1) + 0.5);
                       return kTitleFill + std::clamp(k, 0, n - 1);
                     });
}

Indexed draw_credit() {
  const int n = kCreditLast - kCreditFill + 1;
  return draw_banner(116, 13, credit_font(), "BY OSTREL", 3, 9, 1, kCreditOutline, kCreditShadow,
                     [n](int, int y, int, int th) {
                       const double t = (y + 0.5) / th;
                       const int k = int(t * (n - 1) + 0.5);
                       return kCreditFill + std::clamp(k, 0, n - 1);
                     });
}

// ---------------------------------------------------------------------------
// Balls: six shaded spheres, 29x28 each, largest first.

constexpr int kBallW = 29, kBallH = 28, kBallImages = 6;

struct V3 {
  double x, y, z;
};
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 normalized(V3 v) {
  const double l = std::sqrt(dot(v, v));
  return {v.x / l, v.y / l, v.z / l};
}

Indexed draw_balls() {
  const double diameters[kBallImages] = {27.0, 23.4, 19.8, 16.2, 12.8, 10.0};
  const V3 light = normalized({-0.55, -0.65, 0.75});
  const V3 bounce = normalized({0.6, 0.75, 0.1});  // faint reflected light, lower right
  const V3 half = normalized({light.x, light.y, light.z + 1.0});
  const int ss = 8;  // sub-samples per axis for edge coverage
  const int n = kBallLast - kBallFirst + 1;

  Indexed img(kBallW * kBallImages, kBallH);
  for (int b = 0; b < kBallImages; ++b) {
    const double r = diameters[b] / 2.0;
    const double cx = kBallW / 2.0, cy = kBallH / 2.0;
    for (int y = 0; y < kBallH; ++y)
      for (int x = 0; x < kBallW; ++x) {
        double sum = 0.0;
        int inside = 0;
        for (int sy = 0; sy < ss; ++sy)
          for (int sx = 0; sx < ss; ++sx) {
            const double px = x + (sx + 0.5) / ss, py = y + (sy + 0.5) / ss;
            const double nx = (px - cx) / r, ny = (py - cy) / r;
            const double rr = nx * nx + ny * ny;
            if (rr >= 1.0) continue;
            const V3 nrm = {nx, ny, std::sqrt(1.0 - rr)};
            const double diff = std::max(0.0, dot(nrm, light));
            const double shine = std::pow(std::max(0.0, dot(nrm, half)), 28.0);
            const double rim = 0.22 * std::pow(1.0 - nrm.z, 2.0) * std::max(0.0, dot(nrm, bounce));
            const double level = 0.06 + 0.74 * diff + rim + 0.45 * shine;
            sum += std::min(1.0, level);
            ++inside;
          }
        const double cover = double(inside) / (ss * ss);
        if (cover < 0.3) continue;  // stays transparent
        // Edge pixels fade toward the dark end: shading-only
        // anti-aliasing against the black opening screen.
        const double t = (sum / inside) * std::sqrt(cover);
        const int k = std::clamp(int(t * (n - 1) + 0.5), 0, n - 1);
        img.at(b * kBallW + x, y) = uint8_t(kBallFirst + k);
      }
  }
  return img;
}

// ---------------------------------------------------------------------------
// Ball word: "ZEP" for Zephyrantillion, ten balls per letter.

struct Pt {
  int x, y;
};

std::vector<Pt> word_positions() {
  const int top = 47;
  // Letter-local top-left corners; rows span 0..76, so the word covers
  // screen rows 47..150.
  const std::vector<Pt> z = {{0, 0},   {18, 0}, {37, 0},  {55, 0},  {37, 25},
                             {18, 51}, {0, 76}, {18, 76}, {37, 76}, {55, 76}};
  const std::vector<Pt> e = {{0, 0},  {0, 25},  {0, 51},  {0, 76},  {22, 0},
                             {44, 0}, {21, 38}, {40, 38}, {22, 76}, {44, 76}};
  const std::vector<Pt> p = {{0, 0},  {0, 19}, {0, 38},  {0, 57},  {0, 76},
                             {20, 0}, {39, 3}, {52, 19}, {39, 35}, {20, 38}};
  // Z starts at column 0, P ends at column 293; E sits centred between.
  const int z_x = 0;
  const int p_x = 293 - (kBallW - 1) - 52;
  const int z_right = z_x + 55 + kBallW;
  const int e_x = z_right + (p_x - z_right - (44 + kBallW)) / 2;
  std::vector<Pt> out;
  for (const Pt& q : z) out.push_back({z_x + q.x, top + q.y});
  for (const Pt& q : e) out.push_back({e_x + q.x, top + q.y});
  for (const Pt& q : p) out.push_back({p_x + q.x, top + q.y});
  return out;
}

std::string positions_toml(const std::vector<Pt>& pts) {
  std::ostringstream s;
  s << "# Top-left corners of the 29x28 balls spelling \"ZEP\"; later balls draw over earlier.\n";
  s << "positions = [\n";
  for (size_t i = 0; i < pts.size(); ++i) {
    if (i % 5 == 0) s << "  ";
    s << "[" << pts[i].x << ", " << pts[i].y << "]";
    if (i + 1 < pts.size()) s << ",";
    s << ((i % 5 == 4 || i + 1 == pts.size()) ? "\n" : " ");
  }
  s << "]\n";
  return s.str();
}

// ---------------------------------------------------------------------------
// Closing picture: a synthwave dusk - starry gradient sky, striped sun, two
// ranges of faceted mountains and a glowing perspective grid.  Rendered in
// true colour with supersampling, then reduced to 142 colours.

constexpr int kPicW = 320, kPicH = 200;
constexpr int kPicColours = 143;  // indices 0..142
constexpr int kTextIndex = 12;
constexpr double kHorizon = 128.0;
constexpr double kSunX = 160.0, kSunY = 88.0, kSunR = 56.0;

struct C3 {
  double r = 0, g = 0, b = 0;  // DAC units, 0..63
};
C3 operator+(C3 a, C3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
C3 operator*(C3 a, double k) { return {a.r * k, a.g * k, a.b * k}; }
C3 mix(C3 a, C3 b, double t) { return a * (1.0 - t) + b * t; }

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Small fixed-seed generator so the picture never changes between runs.
struct Lcg {
  uint32_t s;
  explicit Lcg(uint32_t seed) : s(seed) {}
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  double uniform() { return double(next() & 0xFFFFFF) / double(0x1000000); }
};

C3 csky(const std::vector<Stop>& st, double y) {
  y = std::clamp(y, st.front().t, st.back().t);
  for (size_t i = 1; i < st.size(); ++i)
    if (y <= st[i].t) {
      const double u = (y - st[i - 1].t) / (st[i].t - st[i - 1].t);
      return mix({st[i - 1].r, st[i - 1].g, st[i - 1].b}, {st[i].r, st[i].g, st[i].b}, u);
    }
  return {st.back().r, st.back().g, st.back().b};
}

// A mountain range: ridge height per column plus facet creases for shading.
struct Range {
  std::vector<double> ridge;  // height above the horizon, per 1/4 column
  struct Peak {
    double x, h, left, right, lean;
  };
  std::vector<Peak> peaks;
  double height_at(double x) const {
    const double fx = std::clamp(x * 4.0, 0.0, double(ridge.size() - 2));
    const int i = int(fx);
    const double u = fx - i;
    return ridge[size_t(i)] * (1 - u) + ridge[size_t(i) + 1] * u;
  }
};

Range make_range(uint32_t seed, const std::vector<std::array<double, 3>>& peaks, double rough) {
  Range r;
  const int n = kPicW * 4 + 1;
  r.ridge.assign(size_t(n), 0.0);
  for (const auto& pk : peaks) {
    // pk: centre x, height, half-width; slightly uneven flanks.
    Range::Peak p{pk[0], pk[1], pk[0] - pk[2] * 0.9, pk[0] + pk[2] * 1.1, 0.0};
    r.peaks.push_back(p);
  }
  Lcg rng(seed);
  for (auto& p : r.peaks) p.lean = (rng.uniform() - 0.5) * 0.5;
  for (int i = 0; i < n; ++i) {
    const double x = i / 4.0;
    double h = 0.0;
    for (const auto& p : r.peaks) {
      double v;
      if (x <= p.x)
        v = p.h * (x - p.left) / (p.x - p.left);
      else
        v = p.h * (p.right - x) / (p.right - p.x);
      h = std::max(h, v);
    }
    r.ridge[size_t(i)] = h;
  }
  // Midpoint-displacement roughness on top of the clean facets.
  std::vector<double> noise(size_t(n), 0.0);
  int step = 256;
  double amp = rough;
  while (step >= 1) {
    for (int i = step; i < n; i += 2 * step) {
      const int a = i - step, b = std::min(i + step, n - 1);
      noise[size_t(i)] = (noise[size_t(a)] + noise[size_t(b)]) / 2 + (rng.uniform() - 0.5) * amp;
    }
    step /= 2;
    amp *= 0.58;
  }
  for (int i = 0; i < n; ++i)
    if (r.ridge[size_t(i)] > 0.5) r.ridge[size_t(i)] += noise[size_t(i)];
  return r;
}

// Which peak's facet a point belongs to and whether it faces the sun.
double facet_light(const Range& rg, double x, double height) {
  const Range::Peak* best = nullptr;
  double best_h = -1e9;
  for (const auto& p : rg.peaks) {
    double v;
    if (x <= p.x)
      v = p.h * (x - p.left) / (p.x - p.left);
    else
      v = p.h * (p.right - x) / (p.right - p.x);
    if (v > best_h) {
      best_h = v;
      best = &p;
    }
  }
  if (!best) return 0.0;
  // The crease runs from the summit down to the foot, leaning a little.
  const double depth = std::max(0.0, best->h - height);
  const double crease = best->x + depth * best->lean;
  const bool right_face = x > crease;
  const bool sun_side = (best->x < kSunX) ? right_face : !right_face;
  return sun_side ? 1.0 : 0.0;
}

struct Scene {
  Range far_range, near_range;
  std::vector<std::array<double, 4>> stars;  // x, y, brightness, size
  std::vector<Stop> sky;
  std::vector<std::array<double, 2>> stripes;  // cut-out top, height
  std::vector<std::array<double, 4>> clouds;   // centre x, y, half length, half height
};

Scene make_scene() {
  Scene s;
  s.sky = {
      {0, 0, 0, 0},      {30, 4, 1, 18},    {62, 14, 3, 32},   {90, 32, 6, 40},
      {108, 48, 12, 40}, {120, 60, 24, 36}, {128, 63, 40, 34},
  };
  s.far_range = make_range(7u,
                           {{20, 30, 44},
                            {62, 42, 46},
                            {104, 24, 34},
                            {138, 14, 26},
                            {182, 12, 24},
                            {214, 26, 34},
                            {256, 44, 48},
                            {300, 32, 42}},
                           7.0);
  s.near_range = make_range(
      19u, {{-6, 62, 58}, {42, 40, 44}, {86, 18, 34}, {236, 20, 36}, {280, 46, 46}, {326, 66, 60}},
      9.0);
  Lcg rng(2026u);
  for (int i = 0; i < 150; ++i) {
    const double x = rng.uniform() * kPicW;
    const double y = std::pow(rng.uniform(), 1.4) * 110.0;
    const double b = 0.35 + 0.65 * rng.uniform();
    const double size = (rng.uniform() < 0.08) ? 1.0 : 0.0;
    s.stars.push_back({x, y, b, size});
  }
  s.clouds = {{92, 58, 58, 1.6}, {236, 70, 52, 1.9}, {150, 106, 84, 1.4}, {48, 96, 34, 1.1}};
  // Stripes widen toward the horizon.
  double y = kSunY - 6.0;
  double hgt = 1.2;
  while (y < kHorizon) {
    s.stripes.push_back({y, hgt});
    const double gap = std::max(2.5, 8.0 - hgt * 1.3);
    y += hgt + gap;
    hgt += 0.9;
  }
  return s;
}

// Smooth value noise in 0..1 on an integer lattice, hashed so it needs no table.
double lattice(int x, int y) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

double value_noise(double x, double y) {
  const int ix = int(std::floor(x)), iy = int(std::floor(y));
  const double fx = x - ix, fy = y - iy;
  const double ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
  const double a = lattice(ix, iy), b = lattice(ix + 1, iy);
  const double c = lattice(ix, iy + 1), d = lattice(ix + 1, iy + 1);
  return (a * (1 - ux) + b * ux) * (1 - uy) + (c * (1 - ux) + d * ux) * uy;
}

// Rock texture: long horizontal strata broken up by a finer layer.
double strata(double x, double y) {
  return 0.6 * value_noise(x / 9.0, y / 2.5) + 0.4 * value_noise(x / 3.0 + 50.0, y / 1.5);
}

// Colour of one sample point (fractional pixel coordinates).
C3 shade(const Scene& s, double x, double y) {
  const C3 glow_col = {63, 26, 40};
  const double dx = x - kSunX, dy = y - kSunY;
  const double dsun = std::sqrt(dx * dx + dy * dy);

  if (y < kHorizon) {
    C3 c = csky(s.sky, y);
    // Broad warm haze around the sun.
    c = c + glow_col * (0.55 * std::exp(-std::max(0.0, dsun - kSunR) / 26.0));

    bool in_sun = dsun < kSunR;
    if (in_sun)
      for (const auto& st : s.stripes)
        if (y >= st[0] && y < st[0] + st[1]) in_sun = false;
    if (in_sun) {
      const double v = (y - (kSunY - kSunR)) / (kHorizon - (kSunY - kSunR));
      const std::vector<Stop> sun = {
          {0.0, 63, 62, 30}, {0.35, 63, 48, 18}, {0.7, 63, 26, 26}, {1.0, 60, 12, 46}};
      c = csky(sun, v);
    }

    // Thin streaks of cloud, lit from below by the low sun.
    for (const auto& cl : s.clouds) {
      const double u = (x - cl[0]) / cl[2];
      if (std::abs(u) >= 1.0) continue;
      const double half = cl[3] * std::pow(1.0 - u * u, 0.7);
      const double off = y - cl[1];
      if (std::abs(off) >= half) continue;
      const double lower = std::clamp((off + half) / (2.0 * half), 0.0, 1.0);
      C3 body = mix(C3{20, 4, 32}, C3{44, 12, 44}, lower * lower);
      if (half - off < 0.9) body = C3{63, 36, 44};  // bright underside
      c = mix(c, body, 0.9);
    }

    // Far range: hazy lilac, lit faces catch the sunset.
    const double hf = s.far_range.height_at(x);
    const double top_far = kHorizon - hf;
    const double hn = s.near_range.height_at(x);
    const double top_near = kHorizon - hn;
    if (y >= top_near && hn > 0.3) {
      const double height = kHorizon - y;
      const double lit = facet_light(s.near_range, x, height);
      C3 base = mix(C3{5, 1, 12}, C3{16, 4, 26}, lit);
      const double up = std::clamp(height / 60.0, 0.0, 1.0);
      base = mix(base, base * 0.55, 1.0 - up);  // darker toward the foot
      base = base * (0.8 + 0.4 * strata(x, y));
      // Bright rim right under the ridge line.
      const double edge = y - top_near;
      const double rim = std::exp(-edge / 1.2) * (0.45 + 0.55 * lit);
      c = base + C3{60, 22, 50} * (0.55 * rim);
    } else if (y >= top_far && hf > 0.3) {
      const double height = kHorizon - y;
      const double lit = facet_light(s.far_range, x, height);
      C3 base = mix(C3{16, 6, 30}, C3{34, 12, 42}, lit);
      base = base * (0.8 + 0.4 * strata(x + 400.0, y));
      // Haze at the foot toward the horizon glow.
      const double haze = smoothstep(14.0, 0.0, height);
      base = mix(base, C3{46, 18, 40}, 0.55 * haze);
      const double edge = y - top_far;
      const double rim = std::exp(-edge / 1.0) * (0.3 + 0.7 * lit);
      c = base + C3{63, 40, 40} * (0.5 * rim);
    } else if (!in_sun && dsun > kSunR + 1.0) {
      // Stars only in open sky, fading where the sky warms up.
      const double fade = 1.0 - smoothstep(40.0, 105.0, y);
      for (const auto& st : s.stars) {
        const double sx = x - (std::floor(st[0]) + 0.5), sy = y - (std::floor(st[1]) + 0.5);
        const double ax = std::abs(sx), ay = std::abs(sy);
        double v = 0.0;
        if (ax < 0.5 && ay < 0.5) v = 1.0;
        if (st[3] > 0.5) {
          if ((ax < 0.5 && ay < 2.5) || (ay < 0.5 && ax < 2.5))
            v = std::max(v, 0.55 * (1.0 - (ax + ay) / 3.0));
        }
        if (v > 0.0) c = mix(c, C3{58, 58, 63}, std::min(1.0, v * st[2] * fade));
      }
      // One shooting star with a fading tail.
      const double ax = 38.0, ay = 16.0, bx = 84.0, by = 32.0;
      const double lx = bx - ax, ly = by - ay;
      const double t = ((x - ax) * lx + (y - ay) * ly) / (lx * lx + ly * ly);
      if (t > 0.0 && t < 1.0) {
        const double px = ax + t * lx - x, py = ay + t * ly - y;
        const double dist = std::sqrt(px * px + py * py);
        if (dist < 0.6) c = mix(c, C3{60, 58, 63}, std::pow(t, 1.6));
      }
    }
    // Hot line along the horizon.
    c = c + C3{63, 30, 50} * (0.5 * std::exp(-(kHorizon - y) / 1.3) *
                              (0.4 + 0.6 * std::exp(-std::abs(dx) / 90.0)));
    return c;
  }

  // Floor: perspective grid fading into the horizon haze.
  const double d = y - kHorizon;             // rows below the horizon
  const double cam = 7200.0;                 // depth scale
  const double z = cam / std::max(d, 0.05);  // depth of this row
  const double wx = dx * z / 160.0;          // world x
  C3 c = mix(C3{22, 5, 30}, C3{4, 1, 12}, smoothstep(0.0, 22.0, d));
  c = c +
      C3{63, 30, 50} * (0.5 * std::exp(-d / 1.3) * (0.4 + 0.6 * std::exp(-std::abs(dx) / 90.0)));
  // Sun sheen on the floor.
  c = c + glow_col * (0.45 * std::exp(-std::abs(dx) / 46.0) * std::exp(-d / 12.0));
  // Line widths in world units, so they thin out with distance.
  const double cell = 22.0;
  const double lwx = 0.55, lwz = 1.6;
  const double fz = std::abs(std::fmod(z + 1e6 * cell, cell) - cell / 2.0);
  const double fx = std::abs(std::fmod(wx + 1e6 * cell + cell / 2.0, cell) - cell / 2.0);
  const double pix_z = cam / (d * d);  // world depth per screen row
  const double pix_x = z / 160.0;      // world x per screen column
  const double dz_px = (cell / 2.0 - fz) / pix_z;
  const double dx_px = fx / pix_x;
  double line = 0.0;
  line = std::max(line, (fx < lwx) ? 1.0 : 0.0);
  line = std::max(line, (cell / 2.0 - fz < lwz) ? 1.0 : 0.0);
  const double glow = std::exp(-std::max(0.0, dx_px - lwx / pix_x) / 1.6) * 0.35 +
                      std::exp(-std::max(0.0, dz_px - lwz / pix_z) / 1.6) * 0.35;
  const double strength = std::max(line, std::min(0.6, glow));
  // Distance fog near the horizon, and calmer toward the bottom rows
  // where text runs over the picture.
  const double fog = smoothstep(0.0, 16.0, d);
  const double calm = 1.0 - 0.62 * smoothstep(170.0 - kHorizon, 186.0 - kHorizon, d);
  const C3 line_col = mix(C3{63, 30, 56}, C3{40, 20, 63}, smoothstep(10.0, 60.0, d));
  c = mix(c, line_col, std::clamp(strength * (0.25 + 0.75 * fog) * calm, 0.0, 1.0));
  if (d > 52.0) c = c * (1.0 - 0.35 * smoothstep(52.0, 66.0, d));
  return c;
}

std::vector<C3> render_picture() {
  const Scene s = make_scene();
  std::vector<C3> img(size_t(kPicW) * kPicH);
  const int ss = 4;
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kPicW; ++x) {
      C3 acc;
      for (int sy = 0; sy < ss; ++sy)
        for (int sx = 0; sx < ss; ++sx)
          acc = acc + shade(s, x + (sx + 0.5) / ss, y + (sy + 0.5) / ss);
      C3 c = acc * (1.0 / (ss * ss));
      c.r = std::clamp(c.r, 0.0, 63.0);
      c.g = std::clamp(c.g, 0.0, 63.0);
      c.b = std::clamp(c.b, 0.0, 63.0);
      img[size_t(y) * kPicW + size_t(x)] = c;
    }
  return img;
}

double dist2(const C3& a, const C3& b) {
  // Green counts most, blue least, roughly as the eye weighs them.
  const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 3.0 * dr * dr + 4.0 * dg * dg + 2.0 * db * db;
}

// Median cut for a start, then k-means; deterministic throughout.
std::vector<C3> choose_colours(const std::vector<C3>& pixels, int count) {
  std::vector<std::vector<C3>> boxes = {pixels};
  while (int(boxes.size()) < count) {
    size_t pick = 0;
    double best = -1;
    int axis = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].size() < 2) continue;
      double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
      for (const C3& c : boxes[i]) {
        const double v[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], v[k]);
          hi[k] = std::max(hi[k], v[k]);
        }
      }
      const double wgt[3] = {3, 4, 2};
      for (int k = 0; k < 3; ++k) {
        const double score =
            (hi[k] - lo[k]) * (hi[k] - lo[k]) * wgt[k] * std::sqrt(double(boxes[i].size()));
        if (score > best) {
          best = score;
          pick = i;
          axis = k;
        }
      }
    }
    if (best <= 0) break;
    std::vector<C3> box = std::move(boxes[pick]);
    std::sort(box.begin(), box.end(), [axis](const C3& a, const C3& b) {
      const double va = axis == 0 ? a.r : axis == 1 ? a.g : a.b;
      const double vb = axis == 0 ? b.r : axis == 1 ? b.g : b.b;
      if (va != vb) return va < vb;
      if (a.r != b.r) return a.r < b.r;
      if (a.g != b.g) return a.g < b.g;
      return a.b < b.b;
    });
    const size_t mid = box.size() / 2;
    boxes[pick] = std::vector<C3>(box.begin(), box.begin() + long(mid));
    boxes.push_back(std::vector<C3>(box.begin() + long(mid), box.end()));
  }
  std::vector<C3> centres;
  for (const auto& b : boxes) {
    C3 m;
    for (const C3& c : b) m = m + c;
    centres.push_back(m * (1.0 / double(b.size())));
  }
  for (int iter = 0; iter < 16; ++iter) {
    std::vector<C3> sum(centres.size());
    std::vector<size_t> n(centres.size(), 0);
    for (const C3& p : pixels) {
      size_t bi = 0;
      double bd = 1e18;
      for (size_t i = 0; i < centres.size(); ++i) {
        const double dd = dist2(p, centres[i]);
        if (dd < bd) {
          bd = dd;
          bi = i;
        }
      }
      sum[bi] = sum[bi] + p;
      ++n[bi];
    }
    for (size_t i = 0; i < centres.size(); ++i)
      if (n[i]) centres[i] = sum[i] * (1.0 / double(n[i]));
  }
  return centres;
}

double luma(const Rgb6& c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

void make_picture(Indexed& out, Palette& pal) {
  const std::vector<C3> img = render_picture();
  const Rgb6 text_colour = {63, 60, 34};  // warm near-white, reads on the dark floor

  // 0 is black and 12 is the text colour; the scene gets the other 141.
  std::vector<C3> centres = choose_colours(img, kPicColours - 2);
  std::vector<Rgb6> chosen;
  for (const C3& c : centres) chosen.push_back(rgb6(c.r, c.g, c.b));
  std::sort(chosen.begin(), chosen.end(), [](const Rgb6& a, const Rgb6& b) {
    if (luma(a) != luma(b)) return luma(a) < luma(b);
    if (a.r != b.r) return a.r < b.r;
    if (a.g != b.g) return a.g < b.g;
    return a.b < b.b;
  });
  pal.assign(256, Rgb6{0, 0, 0});
  std::vector<int> scene_indices;
  size_t next = 0;
  for (int i = 1; i < kPicColours; ++i) {
    if (i == kTextIndex) continue;
    pal[size_t(i)] = chosen[next++];
    scene_indices.push_back(i);
  }
  pal[kTextIndex] = text_colour;
  // Black and the text colour are drawn in the picture too: image tools drop
  // the colours no pixel uses, and keep the first pixel's colour first.
  scene_indices.push_back(0);

  // Ordered dithering keeps gradients smooth with a period look.
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const double amp = 2.2;
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kPicW; ++x) {
      const double off = (bayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5;
      C3 c = img[size_t(y) * kPicW + size_t(x)];
      c = c + C3{off * amp, off * amp, off * amp};
      int bi = 0;
      double bd = 1e18;
      for (int idx : scene_indices) {
        const Rgb6& q = pal[size_t(idx)];
        const double dd = dist2(c, C3{double(q.r), double(q.g), double(q.b)});
        if (dd < bd) {
          bd = dd;
          bi = idx;
        }
      }
      out.at(x, y) = uint8_t(bi);
    }
  // The large stars' cores shine in the text colour.
  for (const auto& st : make_scene().stars) {
    if (st[3] > 0.5 && st[1] < 40.0) out.at(int(st[0]), int(st[1])) = uint8_t(kTextIndex);
  }
  bool text_used = false;
  for (uint8_t v : out.px) text_used = text_used || v == kTextIndex;
  if (out.at(0, 0) != 0 || !text_used) die("the picture must start black and use the text colour");
}

// ---------------------------------------------------------------------------

std::string scroll_text() {
  std::string t =
      "Welcome to Glimmerwork, a tiny intro by Ostrel of Zephyrantillion!   "
      "Greetings fly out to Nullbloom, Quartz Lagoon, Velvet Static, Ferromoth, "
      "Hexwren and Driftpixel...  Keep the retrace alive, see you at the next party!";
  const size_t len = 225;
  if (t.size() > len) die("scroll text too long: " + std::to_string(t.size()));
  t.append(len - t.size(), ' ');
  for (char c : t)
    if (c < 0x20 || c > 0x7E) die("scroll text must be printable ASCII");
  return t;
}

// ---------------------------------------------------------------------------
// The tune: an 8-channel XM module, every sample synthesised here in whole
// numbers (no floating point, so every machine writes the same bytes) and
// every pattern written out below. It starts with the wipe, at 112 bpm and
// 6 ticks a row (134 ms): one bar of 16 rows covers the wipe and the reveal
// (150 retraces, 2.14 s; the downbeat after it comes 2.6 ms into the
// scroller), then two patterns of three bars loop, one pass of the text
// each time round.

struct XmSample {
  std::string name;
  std::vector<int16_t> data;                 // 16-bit
  uint32_t loop_start = 0, loop_length = 0;  // in samples; length 0: no loop
  int volume = 64;
  int relative_note = 0;  // semitones from C-4 = 8,363 Hz
  int panning = 128;
};

struct XmInstrument {
  std::string name;
  XmSample sample;
  // Volume envelope points (tick, 0..64), with a sustain point; none: off.
  std::vector<std::pair<int, int>> envelope;
  int sustain = 0;
  int fadeout = 0;
  int vibrato_depth = 0, vibrato_rate = 0, vibrato_sweep = 0;
};

struct XmCell {
  int note = 0;  // 1..96 (C-0..B-7), 97 key off, 0 none
  int instrument = 0;
  int volume = 0;  // the volume column: 0 none, 0x10..0x50 set 0..64
  int effect = 0, param = 0;
};

constexpr int kChannels = 8;
using XmPattern = std::vector<std::array<XmCell, kChannels>>;

// Whole-number sine: one turn is 65,536, the result -32,767..32,767
// (Bhaskara's approximation, within 0.2 %).
int isin(uint32_t phase) {
  phase &= 0xFFFF;
  const bool negative = phase >= 0x8000;
  const int64_t x = phase & 0x7FFF;   // 0..pi as 0..32,768
  const int64_t p = x * (32768 - x);  // x (pi - x)
  const int64_t v = 4 * p * 32767 / (5 * 32768LL * 32768 / 4 - p);
  return static_cast<int>(negative ? -v : v);
}

// The noise every drum shares: a 32-bit linear congruential generator.
struct Noise {
  uint32_t state;
  int next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 16) - 32768;
  }
};

int16_t clip16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32767, 32767)); }

// One cycle of 32 samples plays C-4 at 8,363 Hz (261 Hz).
std::vector<int16_t> saw_cycle() {
  std::vector<int16_t> s(32);
  for (int i = 0; i < 32; ++i) s[i] = clip16((i * 2 - 31) * 900);
  return s;
}

std::vector<int16_t> pulse_cycle(int high) {
  std::vector<int16_t> s(32);
  for (int i = 0; i < 32; ++i) s[i] = i < high ? 18000 : -18000;
  return s;
}

// Two saws 64 and 65 cycles to a 2,048-sample loop: the pitch of one
// 32-sample cycle, with a slow beating between them.
std::vector<int16_t> pad_loop() {
  std::vector<int16_t> s(2048);
  for (int i = 0; i < 2048; ++i) {
    const int a = (i * 64) % 2048, b = (i * 65) % 2048;
    // Each saw softened: a sine's first harmonics mixed in.
    const int64_t saw = (a - 1024) + (b - 1024);
    const int64_t sine = isin(static_cast<uint32_t>(i * 64 * 32)) / 24;
    s[i] = clip16(saw * 7 + sine);
  }
  return s;
}

// Drums at 16,726 Hz (one octave up from C-4's rate).
constexpr int kDrumRate = 16726;

std::vector<int16_t> kick() {
  const int n = kDrumRate / 4;
  std::vector<int16_t> s(n);
  uint32_t phase = 0;
  for (int i = 0; i < n; ++i) {
    // 150 Hz falling to 45 Hz, and a falling level.
    const int64_t hz = 45 + 105 * (n - i) * (n - i) / (static_cast<int64_t>(n) * n);
    phase += static_cast<uint32_t>(hz * 65536 / kDrumRate);
    const int64_t level = 32767 * (n - i) / n;
    s[i] = clip16(isin(phase) * level / 32767);
  }
  return s;
}

std::vector<int16_t> snare() {
  const int n = kDrumRate / 5;
  std::vector<int16_t> s(n);
  Noise noise{12345};
  uint32_t phase = 0;
  for (int i = 0; i < n; ++i) {
    phase += 190 * 65536 / kDrumRate;
    const int64_t fall = static_cast<int64_t>(n - i) * (n - i) / n;  // quadratic decay
    const int64_t v = noise.next() * 3 / 4 + isin(phase) / 2;
    s[i] = clip16(v * fall / n);
  }
  return s;
}

std::vector<int16_t> hat() {
  const int n = kDrumRate / 20;
  std::vector<int16_t> s(n);
  Noise noise{777};
  int last = 0;
  for (int i = 0; i < n; ++i) {
    const int v = noise.next();
    const int high = (v - last) / 2;  // the noise's top end
    last = v;
    s[i] = clip16(static_cast<int64_t>(high) * (n - i) / n);
  }
  return s;
}

// XM notes: C-0 is 1, so octave o's semitone k is 12 o + k + 1.
constexpr int note(int octave, int semitone) { return 12 * octave + semitone + 1; }
constexpr int kKeyOff = 97;
enum Semitone {
  C = 0,
  Cs = 1,
  D = 2,
  Ds = 3,
  E = 4,
  F = 5,
  Fs = 6,
  G = 7,
  Gs = 8,
  A = 9,
  As = 10,
  B = 11
};

enum Instrument { kBass = 1, kPad, kArp, kLead, kKick, kSnare, kHat };
enum Channel { kChBass, kChPad1, kChPad2, kChPad3, kChArp, kChLead, kChDrum, kChHat };

struct Chord {
  int root;      // semitone
  int tones[3];  // semitones above C-4's octave, for the pad (may exceed 11)
};

// A minor's Am, F, C and G, then Am, F, G and E.
constexpr Chord kAm{A, {A - 12, C, E}}, kF{F, {F - 12, A - 12, C}}, kC{C, {C, E, G}},
    kG{G, {G - 12, B - 12, D}}, kE{E, {E - 12, Gs - 12, B - 12}};

void put(XmPattern& p, int row, int channel, XmCell c) { p[row][channel] = c; }

// A chord tone `t` semitones from C of `octave` (below it when negative).
constexpr int tone(int octave, int t) { return 12 * octave + t + 1; }

void drums(XmPattern& p, int bar) {
  const int r = bar * 16;
  for (int k : {0, 8}) put(p, r + k, kChDrum, {note(4, C), kKick, 0, 0, 0});
  for (int k : {4, 12}) put(p, r + k, kChDrum, {note(4, C), kSnare, 0x10 + 48, 0, 0});
  for (int k = 2; k < 16; k += 4) put(p, r + k, kChHat, {note(4, C), kHat, 0x10 + 28, 0, 0});
  for (int k = 0; k < 16; k += 4) put(p, r + k, kChHat, {note(4, C), kHat, 0x10 + 12, 0, 0});
}

void bass(XmPattern& p, int bar, const Chord& c) {
  for (int k = 0; k < 16; k += 2)
    put(p, bar * 16 + k, kChBass, {note(k % 4 == 0 ? 2 : 3, c.root), kBass, 0, 0, 0});
}

void pad(XmPattern& p, int bar, const Chord& c) {
  for (int i = 0; i < 3; ++i) {
    const int t = c.tones[i];
    put(p, bar * 16, kChPad1 + i, {tone(4, t), kPad, 0, 0, 0});
  }
}

// Sixteenths up and down the chord, an octave over the pad.
void arpeggio(XmPattern& p, int bar, const Chord& c) {
  const int order[4] = {0, 1, 2, 1};
  for (int k = 0; k < 16; ++k) {
    put(p, bar * 16 + k, kChArp, {tone(k >= 8 ? 6 : 5, c.tones[order[k % 4]]), kArp, 0, 0, 0});
  }
}

struct Step {
  int row, octave, semitone;
};

void melody(XmPattern& p, int bar, std::initializer_list<Step> steps) {
  for (const Step& s : steps)
    put(p, bar * 16 + s.row, kChLead, {note(s.octave, s.semitone), kLead, 0, 0, 0});
}

std::vector<XmPattern> tune_patterns() {
  std::vector<XmPattern> patterns;
  // The wipe and the reveal: the pad comes in, the hats pick up, a fill.
  XmPattern intro(16);
  // The pad swells over the first half: +10 a row.
  for (int i = 0; i < 3; ++i) {
    put(intro, 0, kChPad1 + i, {tone(4, kAm.tones[i]), kPad, 0x10 + 8, 0xA, 0x20});
    for (int k = 1; k < 8; ++k) put(intro, k, kChPad1 + i, {0, 0, 0, 0xA, 0x20});
  }
  put(intro, 0, kChDrum, {note(4, C), kKick, 0, 0, 0});
  for (int k = 8; k < 16; k += 2) put(intro, k, kChHat, {note(4, C), kHat, 0x10 + 24, 0, 0});
  for (int k : {12, 13, 14, 15})
    put(intro, k, kChDrum, {note(4, C), kSnare, 0x10 + 20 + 8 * (k - 12), 0, 0});
  put(intro, 8, kChBass, {note(2, A), kBass, 0x10 + 24, 0, 0});
  patterns.push_back(intro);

  // The loop, as long as one pass of the text (96 rows, 12.86 s against
  // 12.90 s): Am F C under the arpeggio, then G F E under the tune.
  XmPattern first(48), second(48);
  const Chord one[3] = {kAm, kF, kC}, two[3] = {kG, kF, kE};
  for (int bar = 0; bar < 3; ++bar) {
    for (XmPattern* p : {&first, &second}) drums(*p, bar);
    bass(first, bar, one[bar]);
    pad(first, bar, one[bar]);
    arpeggio(first, bar, one[bar]);
    bass(second, bar, two[bar]);
    pad(second, bar, two[bar]);
  }
  melody(second, 0, {{0, 5, D}, {6, 4, B}, {8, 4, G}, {12, 4, B}});
  melody(second, 1, {{0, 4, A}, {4, 5, C}, {8, 5, F}, {14, 5, E}});
  melody(second, 2, {{0, 4, Gs}, {4, 4, B}, {8, 5, E}, {12, 5, D}});
  second[47][kChLead] = {kKeyOff, 0, 0, 0, 0};
  patterns.push_back(first);
  patterns.push_back(second);
  return patterns;
}

std::vector<XmInstrument> tune_instruments() {
  std::vector<XmInstrument> in(7);
  in[0] = {"bass", {"saw", saw_cycle(), 0, 32, 48, 0, 128}, {{0, 64}, {6, 40}, {30, 28}}, 2, 800};
  in[1] = {
      "pad", {"two saws", pad_loop(), 0, 2048, 30, 0, 128}, {{0, 0}, {8, 64}, {30, 48}}, 2, 300};
  in[2] = {
      "arpeggio", {"pulse", pulse_cycle(8), 0, 32, 20, 0, 88}, {{0, 64}, {4, 20}, {12, 0}}, 2, 0};
  in[3] = {
      "lead", {"square", pulse_cycle(16), 0, 32, 40, 0, 168}, {{0, 64}, {10, 48}}, 1, 400, 6, 10,
      40};
  in[4] = {"kick", {"kick", kick(), 0, 0, 64, 12, 128}, {}, 0, 0};
  in[5] = {"snare", {"snare", snare(), 0, 0, 56, 12, 136}, {}, 0, 0};
  in[6] = {"hat", {"hat", hat(), 0, 0, 40, 12, 112}, {}, 0, 0};
  return in;
}

void put16(std::string& out, int v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<int>(v & 0xFFFF));
  put16(out, static_cast<int>(v >> 16));
}
void put_text(std::string& out, const std::string& text, size_t size) {
  std::string t = text.substr(0, size);
  t.resize(size, '\0');
  out += t;
}

std::string write_xm(const std::string& title, const std::vector<XmPattern>& patterns,
                     const std::vector<int>& orders, int restart,
                     const std::vector<XmInstrument>& instruments) {
  std::string out = "Extended Module: ";
  put_text(out, title, 20);
  out.push_back('\x1a');
  put_text(out, "make_content", 20);
  put16(out, 0x0104);
  put32(out, 276);  // the header from here on
  put16(out, static_cast<int>(orders.size()));
  put16(out, restart);
  put16(out, kChannels);
  put16(out, static_cast<int>(patterns.size()));
  put16(out, static_cast<int>(instruments.size()));
  put16(out, 1);    // linear frequencies
  put16(out, 6);    // speed
  put16(out, 112);  // bpm
  for (int i = 0; i < 256; ++i)
    out.push_back(static_cast<char>(i < static_cast<int>(orders.size()) ? orders[i] : 0));
  for (const XmPattern& p : patterns) {
    std::string data;
    for (const auto& row : p) {
      for (const XmCell& c : row) {
        // Packed: a mark saying which of the five bytes follow.
        uint8_t mark = 0x80;
        if (c.note) mark |= 1;
        if (c.instrument) mark |= 2;
        if (c.volume) mark |= 4;
        if (c.effect) mark |= 8;
        if (c.param) mark |= 16;
        data.push_back(static_cast<char>(mark));
        if (c.note) data.push_back(static_cast<char>(c.note));
        if (c.instrument) data.push_back(static_cast<char>(c.instrument));
        if (c.volume) data.push_back(static_cast<char>(c.volume));
        if (c.effect) data.push_back(static_cast<char>(c.effect));
        if (c.param) data.push_back(static_cast<char>(c.param));
      }
    }
    put32(out, 9);
    out.push_back(0);
    put16(out, static_cast<int>(p.size()));
    put16(out, static_cast<int>(data.size()));
    out += data;
  }
  for (const XmInstrument& in : instruments) {
    put32(out, 263);
    put_text(out, in.name, 22);
    out.push_back(0);
    put16(out, 1);         // one sample
    put32(out, 40);        // its header's size
    out.append(96, '\0');  // every note plays sample 0
    std::string env;
    for (size_t i = 0; i < 12; ++i) {
      put16(env, i < in.envelope.size() ? in.envelope[i].first : 0);
      put16(env, i < in.envelope.size() ? in.envelope[i].second : 0);
    }
    out += env;
    out.append(48, '\0');  // no panning envelope
    out.push_back(static_cast<char>(in.envelope.size()));
    out.push_back(0);
    out.push_back(static_cast<char>(in.sustain));
    out.push_back(0);
    out.push_back(0);
    out.append(3, '\0');
    out.push_back(static_cast<char>(in.envelope.empty() ? 0 : 3));  // on, with sustain
    out.push_back(0);
    out.push_back(0);  // vibrato: sine
    out.push_back(static_cast<char>(in.vibrato_sweep));
    out.push_back(static_cast<char>(in.vibrato_depth));
    out.push_back(static_cast<char>(in.vibrato_rate));
    put16(out, in.fadeout);
    out.append(22, '\0');
    const XmSample& s = in.sample;
    put32(out, static_cast<uint32_t>(s.data.size() * 2));
    put32(out, s.loop_start * 2);
    put32(out, s.loop_length * 2);
    out.push_back(static_cast<char>(s.volume));
    out.push_back(0);                                                  // finetune
    out.push_back(static_cast<char>((s.loop_length ? 1 : 0) | 0x10));  // forward loop, 16-bit
    out.push_back(static_cast<char>(s.panning));
    out.push_back(static_cast<char>(static_cast<int8_t>(s.relative_note)));
    out.push_back(0);
    put_text(out, s.name, 22);
    // Stored as the difference from the sample before.
    int16_t last = 0;
    for (int16_t v : s.data) {
      put16(out, static_cast<uint16_t>(v - last));
      last = v;
    }
  }
  return out;
}

std::string make_tune() {
  return write_xm("Glimmerwork", tune_patterns(), {0, 1, 2}, 1, tune_instruments());
}

std::string jasc_pal(const Palette& p) {
  std::ostringstream s;
  s << "JASC-PAL\r\n0100\r\n" << p.size() << "\r\n";
  for (const Rgb6& c : p) s << to8(c.r) << ' ' << to8(c.g) << ' ' << to8(c.b) << "\r\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_content OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";

  const Palette opening = opening_palette();
  write_text(dir + "opening.pal", jasc_pal(opening));
  write_png(dir + "title.png", draw_title(), opening);
  write_png(dir + "credit.png", draw_credit(), opening);
  write_png(dir + "balls.png", draw_balls(), opening, true);
  // The positions live in intro.toml beside the other settings; print them
  // in its form so a change to the word can be pasted into [opening].
  std::fputs(positions_toml(word_positions()).c_str(), stdout);

  Indexed picture(kPicW, kPicH);
  Palette picture_pal;
  make_picture(picture, picture_pal);
  write_png(dir + "picture.png", picture, picture_pal);

  write_text(dir + "scroll.txt", scroll_text());
  write_text(dir + "tune.xm", make_tune());
  return 0;
}
