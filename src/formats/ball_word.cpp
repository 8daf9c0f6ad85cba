/*
 * Turns a word into the top-left corners of the balls that spell it. lay_out_word looks up each
 * character's pattern, gathers the marked places on a coarse grid, then picks a column pitch that
 * fits the screen and converts places to pixels centred in the middle band. The ball count and
 * width are checked before any corner is written, so a refused word leaves the list empty.
 */
#include "formats/ball_word.h"

#include <algorithm>

#include "core/block_limits.h"
#include "formats/number_text.h"

namespace retrace {

namespace {

// Five rows of places; "#" is a ball. Most letters are three places wide.
struct Glyph {
  // Letters are stored as capitals, since glyph_of folds small ones before it searches.
  char c;
  const char* rows[5];
};

constexpr Glyph kGlyphs[] = {
    {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
    {'B', {"##.", "#.#", "##.", "#.#", "##."}},
    {'C', {".##", "#..", "#..", "#..", ".##"}},
    {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
    {'E', {"###", "#..", "##.", "#..", "###"}},
    {'F', {"###", "#..", "##.", "#..", "#.."}},
    {'G', {".##", "#..", "#.#", "#.#", ".##"}},
    {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
    {'I', {"###", ".#.", ".#.", ".#.", "###"}},
    {'J', {"..#", "..#", "..#", "#.#", ".#."}},
    {'K', {"#.#", "#.#", "##.", "#.#", "#.#"}},
    {'L', {"#..", "#..", "#..", "#..", "###"}},
    {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
    {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
    {'P', {"##.", "#.#", "##.", "#..", "#.."}},
    {'Q', {".#.", "#.#", "#.#", "##.", ".##"}},
    {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
    {'S', {".##", "#..", ".#.", "..#", "##."}},
    {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
    {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
    {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
    {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
    {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
    {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
    {'Z', {"###", "..#", ".#.", "#..", "###"}},
    {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {".#.", "##.", ".#.", ".#.", "###"}},
    {'2', {"##.", "..#", ".#.", "#..", "###"}},
    {'3', {"##.", "..#", ".#.", "..#", "##."}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "##.", "..#", "##."}},
    {'6', {".##", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", ".#.", ".#.", ".#."}},
    {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'9', {"###", "#.#", "###", "..#", "##."}},
    {'!', {"#", "#", "#", ".", "#"}},
    {'?', {"##.", "..#", ".#.", "...", ".#."}},
    {'.', {".", ".", ".", ".", "#"}},
    {'-', {"...", "...", "###", "...", "..."}},
    {'+', {"...", ".#.", "###", ".#.", "..."}},
    {'=', {"...", "###", "...", "###", "..."}},
    {':', {".", "#", ".", "#", "."}},
    {' ', {".", ".", ".", ".", "."}},
};

// The pointer leads into the constant table, so it stays valid and is not to be freed; null means
// the character has no pattern.
const Glyph* glyph_of(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

// Places are 20 pixels apart across (balls overlap, as in our own
// intro's word) and 23 down: five rows span the band's 95 rows of tops.
constexpr int kPitchX = 20;
constexpr int kPitchY = 23;
// Narrower places when a word is wide, down to this.
constexpr int kMinPitchX = 12;

}  // namespace

// Written by hand, so a glyph added to kGlyphs must be added here too, or the error message will
// leave it out.
std::string ball_alphabet() { return "A..Z (a..z as A..Z), 0..9, space and ! ? . - + = :"; }

bool lay_out_word(const std::string& word, std::vector<std::pair<int, int>>& corners,
                  std::string& error) {
  corners.clear();
  // Each ball as a place (column, row), letters one empty column apart.
  std::vector<std::pair<int, int>> places;
  int column = 0;
  for (size_t i = 0; i < word.size(); ++i) {
    const Glyph* g = glyph_of(word[i]);
    if (g == nullptr) {
      // Unsigned, so that a byte from 0x80 up is not taken as negative; it fails the printable
      // test and is shown in hex.
      const unsigned char c = static_cast<unsigned char>(word[i]);
      error = "character " + std::to_string(i) + " is " +
              (c >= 0x20 && c < 0x7F ? "'" + std::string(1, word[i]) + "'" : hex_text(c, 2)) +
              ", which the balls' alphabet lacks: it has " + ball_alphabet();
      return false;
    }
    // The width comes from the pattern's strings, empty places included: 1 for "!", 3 for "A", 5
    // for "M".
    int width = 0;
    for (const char* row : g->rows)
      width = std::max(width, static_cast<int>(std::char_traits<char>::length(row)));
    for (int r = 0; r < 5; ++r) {
      for (int x = 0; g->rows[r][x] != '\0'; ++x) {
        if (g->rows[r][x] == '#') places.push_back({column + x, r});
      }
    }
    // A space is one column wide, so with the gap on either side it leaves three empty columns
    // between two letters.
    column += width + 1;
  }
  // An empty word and one of spaces alone both end here, which also makes places.front() below
  // valid.
  if (places.empty()) {
    error = "no balls: give at least one letter";
    return false;
  }
  if (places.size() > kMaxBalls) {
    error = std::to_string(places.size()) + " balls, and the player draws at most " +
            std::to_string(kMaxBalls) + ": take a shorter word, or place up to " +
            std::to_string(kMaxBalls) + " balls by hand with positions";
    return false;
  }
  // The first place need not be the leftmost: "A" begins with its tip in column 1. Measuring from
  // the balls themselves also keeps spaces at either end from shifting the word off centre.
  int first = places.front().first, last = first;
  for (const auto& p : places) {
    first = std::min(first, p.first);
    last = std::max(last, p.first);
  }
  const int span = last - first;
  int pitch = kPitchX;
  // The division rounds down, so span * pitch never passes 291 and the last ball stays on the
  // screen. A span of 14 keeps 20, 15 gives 19, 24 gives 12, and 25 gives 11, which is refused. A
  // single column has span 0 and must skip the division.
  if (span > 0) pitch = std::min(pitch, static_cast<int>(kMaxBallX) / span);
  if (pitch < kMinPitchX) {
    error = "too wide: " + std::to_string(span + 1) + " places across, and the screen holds " +
            std::to_string(kMaxBallX / kMinPitchX + 1) + "; take a shorter word";
    return false;
  }
  const int width = span * pitch + static_cast<int>(kBallWidth);
  // "HI" covers columns 0 to 6: its width is 6 * 20 + 29 = 149, so left is 85 and the last column
  // starts at 205.
  const int left = (static_cast<int>(kScreenWidth) - width) / 2;
  const int height = 4 * kPitchY + static_cast<int>(kBallHeight);
  // The height is 92 + 28 = 120, so top is 47 + 3 / 2 = 48 and the lowest balls start at row 140,
  // within the limit of 142.
  const int top = static_cast<int>(kMiddleTop) + (static_cast<int>(kMiddleRows) - height) / 2;
  for (const auto& [x, y] : places) {
    corners.push_back({left + (x - first) * pitch, top + y * kPitchY});
  }
  return true;
}

}  // namespace retrace
