// The music of the page with music: the module the page carries, rendered
// by src/music (libxmp's small build) for music.js, which plays it in step
// with the retraces. Built only into that page.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/music.h"

namespace {

constexpr uint32_t kChunkFrames = 4096;

std::vector<uint8_t> bytes;
std::optional<retrace::music::Module> module;
std::unique_ptr<retrace::music::Renderer> renderer;
int16_t chunk[kChunkFrames * retrace::music::kChannels];

}  // namespace

// Room for the module's bytes, which the page copies in before opening it.
extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* retrace_music_room(uint32_t size) {
  bytes.assign(size, 0);
  return bytes.data();
}

// 1 when the module can be played (export checked it; this is for a page
// whose text was changed since).
extern "C" EMSCRIPTEN_KEEPALIVE int retrace_music_open() {
  std::string reason;
  module = retrace::music::Module::read(bytes, reason);
  if (!module) return 0;
  renderer = std::make_unique<retrace::music::Renderer>(*module);
  return 1;
}

// The next `frames` (at most retrace_music_chunk_frames()) samples, left
// and right interleaved, from the module's start on.
extern "C" EMSCRIPTEN_KEEPALIVE const int16_t* retrace_music_render(uint32_t frames) {
  if (frames > kChunkFrames) frames = kChunkFrames;
  renderer->render(chunk, frames);
  return chunk;
}

extern "C" EMSCRIPTEN_KEEPALIVE uint32_t retrace_music_chunk_frames() { return kChunkFrames; }

// The first sample that plays at or after retrace k of the music (music.h),
// as a double: exact below 2^53.
extern "C" EMSCRIPTEN_KEEPALIVE double retrace_music_first_sample(double k) {
  return static_cast<double>(retrace::music::first_sample(static_cast<uint64_t>(k)));
}
