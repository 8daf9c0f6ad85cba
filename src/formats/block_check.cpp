/*
 * Copies raw bytes into an IntroData once their size is right, then runs a checker for each group
 * of fields over that copy. The checkers append to one shared list and do not stop at the first
 * problem, so a single run reports everything found, and an empty list is the verdict that the
 * block is valid. The size test has to come first, because the copy and the checkers read the
 * whole struct. The length helpers look for an end mark and fall back to the field's capacity when
 * there is none.
 */
#include "formats/block_check.h"

#include <cstring>

#include "core/block_limits.h"
#include "formats/number_text.h"

namespace retrace {

namespace {

// "name (0xOFFS)"
std::string field(const std::string& name, size_t offset) {
  return name + " (" + hex_text(static_cast<unsigned>(offset), 4) + ")";
}

// Measures the byte distance from the start of b, so it works for array elements picked at run
// time as well as for named fields. The member must be a reference into b itself; a copy of the
// value would give a meaningless offset.
template <typename T>
size_t offset_in(const IntroData& b, const T& member) {
  return static_cast<size_t>(reinterpret_cast<const uint8_t*>(&member) -
                             reinterpret_cast<const uint8_t*>(&b));
}

void check_message(const IntroData& b, std::vector<std::string>& out) {
  if (std::memchr(b.message, kMessageEnd, kMessageBytes) == nullptr) {
    out.push_back(field("message", offset_in(b, b.message)) + ": no \"$\" in its " +
                  std::to_string(kMessageBytes) +
                  " bytes; the message must end with \"$\" inside the field");
  }
}

// There is one slot more than there may be balls, so that a full list still has room for its end
// mark. Slots after the first end mark are not examined.
void check_positions(const IntroData& b, std::vector<std::string>& out) {
  size_t i = 0;
  for (; i < kMaxBalls + 1; ++i) {
    const uint16_t offset = b.positions[i].get();
    if (offset == kPositionsEnd) break;
    // The last slot may hold only the end mark, so it is never judged as a ball. Leaving here
    // keeps i at kMaxBalls, and the test after the loop reports the slot.
    if (i == kMaxBalls) break;
    // An offset counts pixels row by row. With a width of 320, for example, offset 32010 is x 10,
    // y 100.
    const unsigned x = offset % kScreenWidth;
    const unsigned y = offset / kScreenWidth;
    const std::string name =
        field("positions[" + std::to_string(i) + "]", offset_in(b, b.positions[i]));
    const std::string at = name + ": offset " + std::to_string(offset) + " (" + point_text(x, y) +
                           ") puts the ball's ";
    if (y < kMinBallY || y > kMaxBallY) {
      out.push_back(at + "rows " + range_text(y, y + kBallHeight - 1) +
                    " outside the middle band " + range_text(kMiddleTop, kMiddleBottom) +
                    "; y must be " + range_text(kMinBallY, kMaxBallY));
    }
    // Tested apart from the rows, so one ball can give two lines. A ball too far right would run
    // over the end of its row into the next.
    if (x > kMaxBallX) {
      out.push_back(at + "columns " + range_text(x, x + kBallWidth - 1) +
                    " past the screen's width; x must be at most " + std::to_string(kMaxBallX));
    }
  }
  if (i == kMaxBalls && b.positions[kMaxBalls].get() != kPositionsEnd) {
    out.push_back(field("positions[" + std::to_string(kMaxBalls) + "]",
                        offset_in(b, b.positions[kMaxBalls])) +
                  ": " + hex_text(b.positions[kMaxBalls].get(), 4) + ", must be the end mark " +
                  hex_text(kPositionsEnd, 4) + "; at most " + std::to_string(kMaxBalls) + " balls");
  }
}

// Any direction byte other than kRising counts as falling and is held to the falling frames.
void check_ball_state(const IntroData& b, std::vector<std::string>& out) {
  const uint16_t frame = b.ball_frame.get();
  const bool rising = b.ball_direction == kRising;
  const FrameRange frames = rising ? kRisingFrames : kFallingFrames;
  if (frame < frames.low || frame > frames.high) {
    out.push_back(field("ball_frame", offset_in(b, b.ball_frame)) + ": " + std::to_string(frame) +
                  " with ball_direction " + hex_text(b.ball_direction, 2) +
                  (rising ? " (\"U\", rising)" : " (falling)") + ", must be " +
                  range_text(frames.low, frames.high));
  }
}

void check_scroller(const IntroData& b, std::vector<std::string>& out) {
  const unsigned words = b.shift_words;
  const unsigned speed = b.scroll_speed.get();
  // The sum must match exactly, so the two fields can only be changed together: one more shift
  // word needs a speed lower by 2.
  if (2 * words + speed != kStripWidth) {
    out.push_back(field("shift_words", offset_in(b, b.shift_words)) + " and " +
                  field("scroll_speed", offset_in(b, b.scroll_speed)) + ": " +
                  std::to_string(words) + " and " + std::to_string(speed) +
                  ", 2 * shift_words + scroll_speed must be " + std::to_string(kStripWidth));
  }
  if (b.scroll_row > kMaxScrollRow) {
    out.push_back(field("scroll_row", offset_in(b, b.scroll_row)) + ": " +
                  std::to_string(b.scroll_row) + ", must be at most " +
                  std::to_string(kMaxScrollRow));
  }
  // A result equal to the field's size means no mark was found, since a mark's index is always
  // smaller. The byte check below then covers the whole field.
  const size_t length = text_length(b);
  if (length == kTextBytes) {
    out.push_back(field("scroll_text", offset_in(b, b.scroll_text)) + ": no end mark " +
                  hex_text(kTextEnd, 2) + " in its " + std::to_string(kTextBytes) +
                  " bytes; at most " + std::to_string(kMaxTextLength) + " text bytes");
  }
  // Bytes after the end mark are not text and may hold anything.
  for (size_t i = 0; i < length; ++i) {
    if (b.scroll_text[i] > kMaxTextByte) {
      out.push_back(
          field("scroll_text[" + std::to_string(i) + "]", offset_in(b, b.scroll_text[i])) + ": " +
          hex_text(b.scroll_text[i], 2) + ", text bytes must be " + range_text(0, kMaxTextByte));
    }
  }
  // The next letter is read at text_index + 1, which must not pass the end mark.
  const uint16_t index = b.text_index.get();
  // With a length of 10 the mark is at 10, so index 9 is the last allowed: its next read meets the
  // mark, while 10 would read past it. An empty text allows only kNoTextYet. Without an end mark
  // there is no real length to compare with, so the test is skipped.
  if (index != kNoTextYet && length < kTextBytes && index >= length) {
    out.push_back(field("text_index", offset_in(b, b.text_index)) + ": " + std::to_string(index) +
                  ", must be " + hex_text(kNoTextYet, 4) + " or below the text's length " +
                  std::to_string(length));
  }
}

// Three bytes make a colour, so byte 7 is reported as entry 2, green. The entries must point into
// b, because the offset is measured from its start.
void check_palette(const IntroData& b, const uint8_t* entries, size_t count, const char* name,
                   std::vector<std::string>& out) {
  for (size_t i = 0; i < 3 * count; ++i) {
    if (entries[i] > kMaxPaletteComponent) {
      static const char* const kComponent[] = {"red", "green", "blue"};
      out.push_back(
          field(std::string(name) + "[" + std::to_string(i / 3) + "]." + kComponent[i % 3],
                offset_in(b, entries[i])) +
          ": " + std::to_string(entries[i]) + ", palette components must be " +
          range_text(0, kMaxPaletteComponent));
    }
  }
}

}  // namespace

size_t text_length(const IntroData& block) {
  const void* end = std::memchr(block.scroll_text, kTextEnd, sizeof block.scroll_text);
  return end == nullptr ? sizeof block.scroll_text
                        : static_cast<size_t>(static_cast<const uint8_t*>(end) - block.scroll_text);
}

// Judges nothing: without an end mark it stops at kMaxBalls, and the bound is tested before the
// slot is read.
size_t ball_count(const IntroData& block) {
  size_t n = 0;
  while (n < kMaxBalls && block.positions[n].get() != kPositionsEnd) ++n;
  return n;
}

size_t message_length(const IntroData& block) {
  const void* end = std::memchr(block.message, kMessageEnd, sizeof block.message);
  return end == nullptr ? sizeof block.message
                        : static_cast<size_t>(static_cast<const uint8_t*>(end) - block.message);
}

std::vector<std::string> check_block(const uint8_t* bytes, size_t size) {
  std::vector<std::string> out;
  if (size != kIntroDataSize) {
    out.push_back("size: " + std::to_string(size) + " bytes, must be exactly " +
                  std::to_string(kIntroDataSize));
    // With the wrong size no field can be relied on to be where the struct puts it, so this is the
    // only line reported.
    return out;
  }
  // A local copy frees the caller from having to align its bytes for the struct.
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

// Expects a block that check_block has accepted; it checks nothing itself and would give an
// unended text its full field size.
std::string block_summary(const IntroData& b) {
  size_t balls = 0;
  while (balls < kMaxBalls && b.positions[balls].get() != kPositionsEnd) ++balls;
  return "valid intro block: " + std::to_string(balls) + " balls, " + std::to_string(b.turns_left) +
         " turns, " + std::to_string(text_length(b)) + " text bytes at speed " +
         std::to_string(b.scroll_speed.get()) + " on row " + std::to_string(b.scroll_row);
}

}  // namespace retrace
