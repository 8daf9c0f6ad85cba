#pragma once
// An intro's music where the kit plays or records it: the module of the
// sources' [music], the retrace its first sample plays at, and the samples
// of any span of retraces (music/music.h has the rate and the sync rule).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/manifest.h"
#include "kit/timeline.h"
#include "music/music.h"

namespace retrace {

struct IntroMusic {
  music::Module module;
  std::string file;      // the module's path
  std::string start;     // as the sources give it: "wipe", "1234", ...
  uint32_t retrace = 1;  // the retrace its first sample plays at
};

// The music of `source` on the intro's `timeline` (its keys decide when
// the wipe comes); nothing without [music].
std::optional<IntroMusic> intro_music(const std::optional<MusicSource>& source,
                                      const Timeline& timeline);
// The same where the intro plays with no keys planned (a window, an
// exported player): on the block's own timeline, found only when there is
// music.
std::optional<IntroMusic> intro_music(const std::optional<MusicSource>& source,
                                      const IntroData& block);

// The samples that play from the start of retrace `first` to the start of
// retrace `last` + 1, 2 values each, silence before the music starts:
// first_sample(last + 1 - first) of them, handed to `sink` a piece at a
// time (false from it stops there). `ends`: the intro ends after `last`, so
// the music fades out there.
bool render_span(const IntroMusic& m, uint32_t first, uint32_t last, bool ends,
                 const std::function<bool(const int16_t* samples, size_t frames)>& sink);
// The same, all at once.
std::vector<int16_t> music_samples(const IntroMusic& m, uint32_t first, uint32_t last, bool ends);

}  // namespace retrace
