/*
 * Places an intro's music on its timeline and renders the samples for a span of retraces. The
 * intro_music overloads read the module and work out the retrace it starts at; render_span then
 * turns that start into leading silence or a seek, and streams fixed-size pieces to a sink.
 * music_samples is the same stream gathered into one vector.
 */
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
  // A start that does not parse falls back to the default Moment, the same one a recording without
  // --from begins at.
  if (!parse_moment(source->start, moment, error)) moment = Moment{};
  return IntroMusic{std::move(*module), source->path, source->start,
                    moment_retrace(moment, timeline)};
}

std::optional<IntroMusic> intro_music(const std::optional<MusicSource>& source,
                                      const IntroData& block) {
  if (!source) return std::nullopt;
  return intro_music(source, intro_timeline(block));
}

bool render_span(const IntroMusic& m, uint32_t first, uint32_t last, bool ends,
                 const std::function<bool(const int16_t* samples, size_t frames)>& sink) {
  // Both ends are included: retraces 1 to 70 give first_sample(70) frames. The subtraction is
  // unsigned, so `last` must not lie before `first`.
  const uint64_t total = music::first_sample(last + 1 - first);
  // Silence before the music's first sample, which plays at the start of
  // its retrace; or the music from where it stands at `first`.
  uint64_t silent = 0;
  music::Renderer r(m.module);
  if (m.retrace >= first) {
    // Capped at the span, so music that starts after `last` gives silence throughout and total -
    // silent stays at 0.
    silent = std::min(total, music::first_sample(m.retrace - first));
  } else {
    r.seek(music::first_sample(first - m.retrace));
  }
  // The end is given in the renderer's own sample count, which after a seek does not start at 0;
  // hence the current position plus the music frames left in this span.
  if (ends) r.end_at(r.sample() + (total - silent));
  constexpr size_t kPiece = 4800;  // 0.1 s
  std::vector<int16_t> piece(kPiece * music::kChannels, 0);
  for (uint64_t done = 0; done < total;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, total - done));
    // With 6000 silent frames, the first piece is all quiet and the second has 1200 quiet frames,
    // then 3600 of music. The comparison keeps the unsigned difference from wrapping once the
    // silence is over.
    const size_t quiet =
        static_cast<size_t>(std::min<uint64_t>(n, silent > done ? silent - done : 0));
    std::fill(piece.begin(), piece.begin() + quiet * music::kChannels, int16_t{0});
    if (quiet < n) r.render(piece.data() + quiet * music::kChannels, n - quiet);
    // The buffer is reused for the next piece, so a sink that keeps samples must copy them.
    if (!sink(piece.data(), n)) return false;
    done += n;
  }
  return true;
}

std::vector<int16_t> music_samples(const IntroMusic& m, uint32_t first, uint32_t last, bool ends) {
  std::vector<int16_t> out;
  render_span(m, first, last, ends, [&](const int16_t* s, size_t frames) {
    out.insert(out.end(), s, s + frames * music::kChannels);
    return true;
  });
  return out;
}

}  // namespace retrace
