#include "formats/block_check.h"

#include <cstdio>
#include <cstring>

namespace retrace {

namespace {

std::string hex(unsigned value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return buf;
}

// "name (0xOFFS)"
std::string field(const char* name, size_t offset) { return std::string(name) + " (" + hex(static_cast<unsigned>(offset), 4) + ")"; }

template <typename T>
size_t offset_in(const IntroData& b, const T& member) {
  return static_cast<size_t>(reinterpret_cast<const uint8_t*>(&member) -
                             reinterpret_cast<const uint8_t*>(&b));
}

void check_message(const IntroData& b, std::vector<std::string>& out) {
  if (std::memchr(b.message, '$', sizeof b.message) == nullptr) {
    out.push_back(field("message", offset_in(b, b.message)) +
                  ": no \"$\" in its 62 bytes; the message must end with \"$\" inside the field");
  }
}

void check_positions(const IntroData& b, std::vector<std::string>& out) {
  size_t i = 0;
  for (; i < kMaxBalls + 1; ++i) {
    const uint16_t offset = b.positions[i].get();
    if (offset == kPositionsEnd) break;
    if (i == kMaxBalls) break;
    const unsigned x = offset % kScreenWidth;
    const unsigned y = offset / kScreenWidth;
    const std::string name = field(("positions[" + std::to_string(i) + "]").c_str(),
                                   offset_in(b, b.positions[i]));
    if (y < 47 || y > 142) {
      out.push_back(name + ": offset " + std::to_string(offset) + " (x " + std::to_string(x) +
                    ", y " + std::to_string(y) + ") puts the ball's rows " + std::to_string(y) +
                    ".." + std::to_string(y + kBallHeight - 1) +
                    " outside the middle band 47..169; y must be 47..142");
    }
    if (x > kScreenWidth - kBallWidth) {
      out.push_back(name + ": offset " + std::to_string(offset) + " (x " + std::to_string(x) +
                    ", y " + std::to_string(y) + ") puts the ball's columns " + std::to_string(x) +
                    ".." + std::to_string(x + kBallWidth - 1) +
                    " past the screen's width; x must be at most 291");
    }
  }
  if (i == kMaxBalls && b.positions[kMaxBalls].get() != kPositionsEnd) {
    out.push_back(field("positions[30]", offset_in(b, b.positions[kMaxBalls])) + ": " +
                  hex(b.positions[kMaxBalls].get(), 4) +
                  ", must be the end mark 0xFFFF; at most 30 balls");
  }
}

void check_ball_state(const IntroData& b, std::vector<std::string>& out) {
  const uint16_t frame = b.ball_frame.get();
  const bool rising = b.ball_direction == kRising;
  const unsigned low = rising ? 0 : 1;
  const unsigned high = rising ? 4 : 5;
  if (frame < low || frame > high) {
    out.push_back(field("ball_frame", offset_in(b, b.ball_frame)) + ": " + std::to_string(frame) +
                  " with ball_direction " + hex(b.ball_direction, 2) +
                  (rising ? " (\"U\", rising)" : " (falling)") + ", must be " +
                  std::to_string(low) + ".." + std::to_string(high));
  }
}

void check_scroller(const IntroData& b, std::vector<std::string>& out) {
  const unsigned words = b.shift_words;
  const unsigned speed = b.scroll_speed.get();
  if (2 * words + speed != kStripWidth) {
    out.push_back(field("shift_words", offset_in(b, b.shift_words)) + " and " +
                  field("scroll_speed", offset_in(b, b.scroll_speed)) + ": " +
                  std::to_string(words) + " and " + std::to_string(speed) +
                  ", 2 * shift_words + scroll_speed must be 328");
  }
  if (b.scroll_row > kScreenHeight - kStripRows) {
    out.push_back(field("scroll_row", offset_in(b, b.scroll_row)) + ": " +
                  std::to_string(b.scroll_row) + ", must be at most 192");
  }
  const size_t length = text_length(b);
  if (length == sizeof b.scroll_text) {
    out.push_back(field("scroll_text", offset_in(b, b.scroll_text)) +
                  ": no end mark 0xE7 in its 4096 bytes; at most 4095 text bytes");
  }
  for (size_t i = 0; i < length; ++i) {
    if (b.scroll_text[i] > 127) {
      out.push_back(field(("scroll_text[" + std::to_string(i) + "]").c_str(),
                          offset_in(b, b.scroll_text[i])) +
                    ": " + hex(b.scroll_text[i], 2) + ", text bytes must be 0..127");
    }
  }
  // The next letter is read at text_index + 1, which must not pass the end mark.
  const uint16_t index = b.text_index.get();
  if (index != kNoTextYet && length < sizeof b.scroll_text && index >= length) {
    out.push_back(field("text_index", offset_in(b, b.text_index)) + ": " + std::to_string(index) +
                  ", must be 0xFFFF or below the text's length " + std::to_string(length));
  }
}

void check_palette(const IntroData& b, const uint8_t* entries, size_t count, const char* name,
                   std::vector<std::string>& out) {
  for (size_t i = 0; i < 3 * count; ++i) {
    if (entries[i] > 63) {
      static const char* const kComponent[] = {"red", "green", "blue"};
      out.push_back(field((std::string(name) + "[" + std::to_string(i / 3) + "]." +
                           kComponent[i % 3]).c_str(),
                          offset_in(b, entries[i])) +
                    ": " + std::to_string(entries[i]) + ", palette components must be 0..63");
    }
  }
}

}  // namespace

size_t text_length(const IntroData& block) {
  const void* end = std::memchr(block.scroll_text, kTextEnd, sizeof block.scroll_text);
  return end == nullptr ? sizeof block.scroll_text
                        : static_cast<size_t>(static_cast<const uint8_t*>(end) - block.scroll_text);
}

std::vector<std::string> check_block(const uint8_t* bytes, size_t size) {
  std::vector<std::string> out;
  if (size != kIntroDataSize) {
    out.push_back("size: " + std::to_string(size) + " bytes, must be exactly 81028");
    return out;
  }
  IntroData b;
  std::memcpy(&b, bytes, sizeof b);
  check_message(b, out);
  check_positions(b, out);
  check_ball_state(b, out);
  check_scroller(b, out);
  check_palette(b, b.opening_palette, kOpeningColours, "opening_palette", out);
  check_palette(b, b.picture_palette, kPictureColours, "picture_palette", out);
  return out;
}

std::string block_summary(const IntroData& b) {
  size_t balls = 0;
  while (balls < kMaxBalls && b.positions[balls].get() != kPositionsEnd) ++balls;
  return "valid intro block: " + std::to_string(balls) + " balls, " +
         std::to_string(b.turns_left) + " turns, " + std::to_string(text_length(b)) +
         " text bytes at speed " + std::to_string(b.scroll_speed.get()) + " on row " +
         std::to_string(b.scroll_row);
}

}  // namespace retrace
