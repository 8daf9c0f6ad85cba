#include "kit/intro_music.h"

#include <algorithm>

namespace retrace {

std::optional<IntroMusic> intro_music(const std::optional<MusicSource>& source,
                                      const Timeline& timeline) {
  if (!source) return std::nullopt;
  std::string reason;
  std::optional<music::Module> module = music::Module::read(source->bytes, reason);
  // The build found it playable; only memory can fail here.
  if (!module) return std::nullopt;
  Moment moment;
  std::string error;
  if (!parse_moment(source->start, moment, error)) moment = Moment{};
  return IntroMusic{std::move(*module), source->path, source->start,
                    moment_retrace(moment, timeline)};
}

std::vector<int16_t> music_samples(const IntroMusic& m, uint32_t first, uint32_t last, bool ends) {
  // Sample j of the span plays first_sample(j-th ...) after retrace `first`.
  const uint64_t total = music::first_sample(last + 1 - first);
  std::vector<int16_t> out(total * music::kChannels, 0);
  if (last + 1 <= m.retrace) return out;
  music::Renderer r(m.module);
  uint64_t into = 0;  // where in `out` the music begins
  if (m.retrace >= first) {
    into = music::first_sample(m.retrace - first);
  } else {
    r.seek(music::first_sample(first - m.retrace));
  }
  if (ends) r.end_at(r.sample() + (total - into));
  r.render(out.data() + into * music::kChannels, total - into);
  return out;
}

}  // namespace retrace
