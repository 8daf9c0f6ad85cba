/*
 * Shows the opening: two banners drawn once, then balls animated until a key is pressed or the
 * turns run out. Each step draws the balls off screen, and present_middle shows the middle rows
 * and clears them for the next step. The image number, direction and turns left live in s.data.
 */
#include "opening/opening.h"

#include "compose/work_screen.h"
#include "core/bytes.h"
#include "core/player_state.h"

namespace retrace {

namespace {

// Opaque, straight onto the screen, no retrace wait.
void draw_banner(PlayerState& s, const uint8_t* image, uint32_t x, uint32_t y, uint32_t width,
                 uint32_t height) {
  uint8_t* dst = s.platform->screen() + kScreenWidth * y + x;
  for (uint32_t row = 0; row < height; ++row) {
    copy_bytes(dst + kScreenWidth * row, image + width * row, width);
  }
}

void animation_step(PlayerState& s) {
  for (const Le16& position : s.data.positions) {
    const uint16_t offset = position.get();
    // The list may end before the array does.
    if (offset == kPositionsEnd) break;
    draw_ball(s, offset);
  }
  present_middle(s);
}

// One run of steps from one test point to the next: the rising steps follow
// one another untested, the first falling step ends the run.
void steps_to_next_test(PlayerState& s) {
  for (;;) {
    animation_step(s);
    uint16_t frame = s.data.ball_frame.get();
    if (s.data.ball_direction == kRising) {
      s.data.ball_frame.set(++frame);
      if (frame == kBallImages - 1) {
        s.data.ball_direction = kFalling;
        --s.data.turns_left;
      }
      // The top image is still to be drawn, by the falling step that ends the run. With N images,
      // a run rising from image 0 takes N steps, during which no key is looked at.
      continue;
    }
    s.data.ball_frame.set(--frame);
    if (frame == 0) {
      s.data.ball_direction = kRising;
      --s.data.turns_left;
    }
    return;
  }
}

}  // namespace

void draw_ball(PlayerState& s, uint32_t offset) {
  draw_transparent(s, offset, s.data.ball_frames + kBallBytes * s.data.ball_frame.get(), kBallWidth,
                   kBallHeight, kBallWidth);
}

void present_middle(PlayerState& s) {
  present_rows(s, kMiddleTop, kMiddleRows);
  clear_rows(s, kMiddleTop, kMiddleRows);
}

void show_opening(PlayerState& s) {
  draw_banner(s, s.data.title_banner, kTitleX, kTitleY, kTitleWidth, kTitleHeight);
  draw_banner(s, s.data.credit_banner, kCreditX, kCreditY, kCreditWidth, kCreditHeight);
  for (;;) {
    if (s.platform->key_waiting()) {
      // Taken off the queue so that it does not also act on what follows.
      s.platform->read_key();
      return;
    }
    if (s.data.turns_left == 0) return;
    steps_to_next_test(s);
  }
}

}  // namespace retrace
