#pragma once
// The opening screen: two still banners, and between them a word of balls
// that all shrink and grow together for a stored number of turns.
#include <stdint.h>

namespace retrace {

struct PlayerState;

// Draws the banners, then animates the balls until the turns are used up or
// a key is pressed (the key is removed).
void show_opening(PlayerState& s);

// Draws the current ball image at a screen offset of the work screen.
void draw_ball(PlayerState& s, uint32_t offset);

// Shows the middle band and empties it in the work screen for the next frame.
void present_middle(PlayerState& s);

}  // namespace retrace
