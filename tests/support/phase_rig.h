#pragma once
// One phase of the player driven on its own, as run_intro would call it: a
// zeroed player state on the headless platform, in graphics mode, holding a
// copy of the block when given one. The phase tests and the benchmarks
// share it.
#include <cstring>
#include <memory>

#include "core/intro_data.h"
#include "core/player_state.h"
#include "platform/headless/headless_platform.h"

namespace retrace::testing {

struct PhaseRig {
  HeadlessPlatform platform;
  std::unique_ptr<PlayerState> state = std::make_unique<PlayerState>();

  explicit PhaseRig(const IntroData* block = nullptr) {
    std::memset(state.get(), 0, sizeof *state);
    state->platform = &platform;
    if (block != nullptr) state->data = *block;
    platform.set_graphics_mode();
  }
};

}  // namespace retrace::testing
