#pragma once
// The Windows player's sound through waveOut (winmm, part of every Windows
// and of Wine): no SDL. No device, or one that will not open, means silence.
#include <memory>

#include "platform/desktop/desktop_music.h"

namespace retrace {

std::unique_ptr<AudioOutput> make_win32_audio();

}  // namespace retrace
