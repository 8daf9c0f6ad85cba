/*
 * Reads and writes JASC-PAL text: two fixed lines, a colour count, then one line of red, green and
 * blue per colour. The parser first cuts the bytes into lines, then reads the count and the
 * colours with the same number scanner, and stops at the first problem with a reason for the user.
 * The writer produces the same layout, but it does not check that the number of colours is one the
 * parser accepts.
 */
#include "formats/palette_file.h"

#include <cctype>
#include <cstdlib>

#include "host/paths.h"

namespace retrace {

namespace {

// Splits into lines, accepting LF or CRLF ends and a last line without one.
std::vector<std::string> split_lines(const std::vector<uint8_t>& text) {
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t c : text) {
    if (c == '\n') {
      // Only a carriage return right before the line feed is dropped; one inside a line stays and
      // counts as part of its text.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (!line.empty()) {
    if (line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Whitespace-separated non-negative decimal numbers; false on anything else.
bool numbers(const std::string& line, std::vector<long>& out) {
  out.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    long v = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
      // Digits past this cap are skipped so that a long run cannot overflow: 12345678 stops at
      // 123456, still too large for the range checks of the caller.
      if (v < 100000) v = v * 10 + (line[i] - '0');
      ++i;
    }
    out.push_back(v);
  }
  return true;
}

}  // namespace

bool parse_jasc_pal(const std::string& name, const std::vector<uint8_t>& text,
                    std::vector<Rgb8>& colours, std::string& error) {
  const std::vector<std::string> lines = split_lines(text);
  auto at = [&](size_t line) { return name + ":" + std::to_string(line + 1) + ": "; };
  if (lines.size() < 3 || lines[0] != "JASC-PAL" || lines[1] != "0100") {
    error = name +
            ": not a JASC-PAL palette file (it must start with the lines \"JASC-PAL\" and"
            " \"0100\"); save the palette from your editor as a JASC/PaintShop .pal file";
    return false;
  }
  std::vector<long> v;
  if (!numbers(lines[2], v) || v.size() != 1 || v[0] < 1 || v[0] > 256) {
    error = at(2) + "colour count '" + escape_controls(lines[2]) + "', must be a number 1..256";
    return false;
  }
  const size_t count = static_cast<size_t>(v[0]);
  // Cleared only once the header is good. A failure further down leaves the colours read so far in
  // place.
  colours.clear();
  for (size_t i = 0; i < count; ++i) {
    const size_t line = 3 + i;
    if (line >= lines.size()) {
      error = name + ": the file ends after " + std::to_string(i) + " colours, its header says " +
              std::to_string(count);
      return false;
    }
    if (!numbers(lines[line], v) || v.size() != 3) {
      error = at(line) + "colour " + std::to_string(i) + " '" + escape_controls(lines[line]) +
              "', must be three numbers: red green blue, each 0..255";
      return false;
    }
    for (int k = 0; k < 3; ++k) {
      if (v[k] > 255) {
        static const char* const kComponent[] = {"red", "green", "blue"};
        error = at(line) + "colour " + std::to_string(i) + " " + kComponent[k] + " " +
                std::to_string(v[k]) + ", must be 0..255";
        return false;
      }
    }
    colours.push_back(
        {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2])});
  }
  // Empty lines after the last colour are allowed. A line holding only spaces is not empty and is
  // refused.
  for (size_t line = 3 + count; line < lines.size(); ++line) {
    if (!lines[line].empty()) {
      error = at(line) + "more colours than the " + std::to_string(count) +
              " the header on line 3 says; correct the count";
      return false;
    }
  }
  return true;
}

std::string format_jasc_pal(const std::vector<Rgb8>& colours) {
  std::string s = "JASC-PAL\r\n0100\r\n" + std::to_string(colours.size()) + "\r\n";
  for (const Rgb8& c : colours) {
    s += std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\r\n";
  }
  return s;
}

}  // namespace retrace
