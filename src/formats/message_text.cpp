/*
 * Converts text between UTF-8 and code page 437 by looking characters up in kCp437, where the
 * index is the byte and the entry its code point. The way in for a message is strict and stops at
 * the first character it cannot place, while cp437_text carries on and puts '?' there. On the way
 * back, bytes become either a quoted TOML string that survives the round trip or plain UTF-8.
 */
#include "formats/message_text.h"

#include "formats/number_text.h"
#include "host/utf8.h"
#include "platform/cp437.h"

namespace retrace {

namespace {

// What DOS does with the control bytes it acts on.
const char* dos_action(uint8_t byte) {
  switch (byte) {
    case 7:
      return "bell";
    case 8:
      return "backspace";
    case 9:
      return "tab";
    case 10:
      return "line feed";
    default:
      return "carriage return";
  }
}

}  // namespace

// On failure `bytes` keeps what was converted before the bad character, so use it only after true.
bool cp437_from_utf8(const std::string& utf8, std::vector<uint8_t>& bytes, std::string& why) {
  bytes.clear();
  size_t at = 0;
  for (size_t n = 0; at < utf8.size(); ++n) {
    char32_t c = 0;
    if (!next_code_point(utf8, at, c)) {
      why = "character " + std::to_string(n) + " is not UTF-8";
      return false;
    }
    if (c < 0x80) {
      bytes.push_back(static_cast<uint8_t>(c));
      continue;
    }
    // Upper half, or the pictures code page 437 shows for most control
    // bytes (each character is at one byte at most).
    int found = -1;
    for (int b = 1; b < 0x100 && found < 0; ++b) {
      if (kCp437[b] == c) found = b;
    }
    if (found < 0) {
      why = "character " + std::to_string(n) + " is " + code_point_text(c) +
            ", which code page 437 lacks (the text screen shows code page 437 only)";
      return false;
    }
    const auto byte = static_cast<uint8_t>(found);
    if (dos_acts_on(byte)) {
      why = "character " + std::to_string(n) + " is " + code_point_text(c) +
            ", code page 437's picture for byte " + hex_text(byte, 2) + ", which DOS acts on (" +
            dos_action(byte) + ") rather than shows; write \\u" + hex_text(byte, 4).substr(2) +
            " if the " + dos_action(byte) + " is meant";
      return false;
    }
    bytes.push_back(byte);
  }
  return true;
}

std::string cp437_text(const std::string& utf8, size_t& replaced) {
  std::string out;
  size_t at = 0;
  // This loop goes on after a bad sequence, so it depends on next_code_point moving `at` forward
  // even when it returns false.
  while (at < utf8.size()) {
    char32_t c = 0;
    int byte = -1;
    if (next_code_point(utf8, at, c)) {
      if (c >= 0x20 && c < 0x7F) byte = static_cast<int>(c);
      for (int b = 0x80; b < 0x100 && byte < 0 && c >= 0x80; ++b) {
        if (kCp437[b] == c) byte = b;
      }
    }
    if (byte < 0) {
      // Adds to the caller's count without resetting it, so one counter can cover several texts.
      ++replaced;
      byte = '?';
    }
    out += static_cast<char>(byte);
  }
  return out;
}

std::string toml_string_from_cp437(const uint8_t* bytes, size_t size) {
  std::string s = "\"";
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    if (b == '"' || b == '\\') {
      s += '\\';
      s += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      s += static_cast<char>(b);
    } else if (b < 0x20 || b == 0x7F || b == 0xFF) {
      // Controls, and the no-break space that looks like a space.
      s += "\\u" + hex_text(b < 0x80 ? b : kCp437[b], 4).substr(2);
    } else {
      append_utf8(s, kCp437[b]);
    }
  }
  return s + "\"";
}

std::string utf8_from_cp437(const uint8_t* bytes, size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    append_utf8(s, b < 0x20 || b == 0x7F ? char32_t{b} : char32_t{kCp437[b]});
  }
  return s;
}

}  // namespace retrace
