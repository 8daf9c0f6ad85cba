#pragma once
// The music a DOS program carries (platform/dos_music_layout.h): the
// module rendered through src/music and brought to the Sound Blaster's
// rate and format, an intro part and a loop part.
#include <cstdint>
#include <string>
#include <vector>

#include "kit/intro_music.h"

namespace retrace {

struct DosMusic {
  std::vector<uint8_t> intro, loop;  // 8-bit unsigned mono at the card's rate
};

// The intro part runs from the music's start to where the module first
// comes back round to its loop, the loop part from there to where it comes
// back the second time (a module that never comes back: all it plays up to
// kDosMaxSamples, then a short silence loops). Fails, saying why, when the
// two do not fit kDosMaxSamples.
bool render_dos_music(const music::Module& module, DosMusic& out, std::string& error);

// Appends the samples and their trailer to a DOS program's `image`.
void append_dos_music(std::vector<uint8_t>& image, const DosMusic& music, uint32_t start);

}  // namespace retrace
