#pragma once
// UTF-8 one code point at a time, for the text the kit reads from manifests,
// files and command lines and names in its messages.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace retrace {

// The code point starting at `at`, moving `at` past it; false (and `at`
// past one byte) for a byte that starts no well-formed sequence.
inline bool next_code_point(std::string_view s, size_t& at, char32_t& cp) {
  const auto b0 = static_cast<uint8_t>(s[at++]);
  if (b0 < 0x80) {
    cp = b0;
    return true;
  }
  size_t more;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    more = 1, cp = b0 & 0x1Fu, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    more = 2, cp = b0 & 0x0Fu, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    more = 3, cp = b0 & 0x07u, min = 0x10000;
  } else {
    return false;
  }
  if (s.size() - at < more) return false;
  for (size_t i = 0; i < more; ++i) {
    const auto b = static_cast<uint8_t>(s[at + i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = cp << 6 | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  at += more;
  return true;
}

inline void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Controls (C0, DEL, C1) and the invisible characters that steer text (the
// marks and overrides that reorder it among them): never printed raw in a
// message, never in a title.
constexpr bool is_control_or_format(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || c == 0x061C ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

// "U+00E9 'é'", or "U+0007" alone for a character that shows nothing.
inline std::string code_point_text(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  std::string s = buf;
  if (!is_control_or_format(c) && c != 0x20 && c != 0xA0) {
    s += " '";
    append_utf8(s, c);
    s += "'";
  }
  return s;
}

}  // namespace retrace
