#pragma once
// The window's sound straight to a PulseAudio server (PipeWire's included),
// which says how long each frame takes to be heard; open() fails where there
// is none or libpulse is not on the machine.
#include <memory>
#include <string>

#include "platform/desktop/desktop_music.h"

namespace retrace {

// `name`: how the sound server lists the player.
std::unique_ptr<AudioOutput> make_pulse_audio(const std::string& name);

}  // namespace retrace
