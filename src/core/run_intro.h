#pragma once
// The player: runs the phases of the intro once, in their fixed order.
#include "core/intro_data.h"
#include "core/player_state.h"
#include "platform/platform.h"

namespace retrace {

// Plays `block` on `platform`, using `state` as the player's storage (about
// 148 KB; give it static or heap storage, not a small stack). Returns after
// exit_program where the platform lets it. `block` itself is not changed.
void run_intro(PlayerState& state, Platform& platform, const IntroData& block);

}  // namespace retrace
