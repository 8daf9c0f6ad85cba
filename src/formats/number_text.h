#pragma once
// Numbers as the kit's messages write them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace retrace {

// "low..high"
inline std::string range_text(int64_t low, int64_t high) {
  return std::to_string(low) + ".." + std::to_string(high);
}

// "width x height"
inline std::string size_text(uint32_t width, uint32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// "x 12, y 47"
inline std::string point_text(int64_t x, int64_t y) {
  return "x " + std::to_string(x) + ", y " + std::to_string(y);
}

// Sorted numbers in runs: "1..62, 64, 66..95"; "none" for none.
inline std::string runs_text(const std::vector<int>& v) {
  std::string s;
  for (size_t i = 0; i < v.size();) {
    size_t j = i;
    while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
    s += (s.empty() ? "" : ", ") + std::to_string(v[i]);
    if (j > i) s += ".." + std::to_string(v[j]);
    i = j + 1;
  }
  return s.empty() ? "none" : s;
}

// The value of a hex digit (either case), or -1 for any other character.
inline int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x0A": `digits` upper-case hex digits at least.
inline std::string hex_text(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

}  // namespace retrace
