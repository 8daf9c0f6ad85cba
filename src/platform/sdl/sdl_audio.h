#pragma once
// The window's sound: a PulseAudio server directly where one answers, else
// whatever device SDL finds (or only the one SDL_AUDIODRIVER names, such as
// its disk writer for tests); none means silence.
#include <memory>
#include <string>

#include "platform/desktop/desktop_music.h"

namespace retrace {

// `name`: how the sound server lists the player.
std::unique_ptr<AudioOutput> make_sdl_audio(const std::string& name);

}  // namespace retrace
