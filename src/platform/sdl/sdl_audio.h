#pragma once
// The window's sound through SDL's audio: whatever device SDL finds (or the
// one SDL_AUDIODRIVER names, such as its disk writer for tests); none means
// silence.
#include <memory>

#include "platform/desktop/desktop_music.h"

namespace retrace {

std::unique_ptr<AudioOutput> make_sdl_audio();

}  // namespace retrace
