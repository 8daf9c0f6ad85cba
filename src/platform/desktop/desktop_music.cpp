#include "platform/desktop/desktop_music.h"

#include <chrono>
#include <thread>

namespace retrace {

DesktopMusic::DesktopMusic(std::unique_ptr<AudioOutput> output) : output_(std::move(output)) {}

DesktopMusic::~DesktopMusic() {
  end();
  if (open_) output_->close();
}

void DesktopMusic::set(const music::Module* module, uint32_t start) {
  if (sounding_) end();
  module_ = module;
  start_ = start;
  stream_.reset();
  if (module_ == nullptr || tried_ || !output_) return;
  // Opened ahead of the clock: a device may take tens of milliseconds to
  // start, which would otherwise cut the music's beginning.
  tried_ = true;
  open_ = output_->open(sync_);
}

void DesktopMusic::prepare(uint32_t from) {
  if (sounding_) end();
  stream_.reset();
  if (module_ == nullptr || !open_) return;
  from_ = from;
  stream_ = std::make_unique<Stream>(*module_);
  // Retrace `from` comes one retrace after the clock's start: the music
  // due then is that of retrace from - 1.
  const int64_t due =
      music_frame_at(retraces_ns(static_cast<int64_t>(from) - 1 - static_cast<int64_t>(start_)));
  if (due > 0) stream_->renderer.seek(static_cast<uint64_t>(due));
}

void DesktopMusic::clock_started(uint64_t clock_start_ns) {
  if (!stream_) return;
  const int64_t zero = static_cast<int64_t>(clock_start_ns) +
                       retraces_ns(static_cast<int64_t>(start_) - static_cast<int64_t>(from_) + 1);
  zero_ns_ = zero;
  output_->lock();
  sync_.start(stream_.get(), stream_->renderer.sample(), zero);
  output_->unlock();
  sounding_ = true;
}

void DesktopMusic::fade() {
  if (!sounding_) return;
  output_->lock();
  sync_.fade_out();
  output_->unlock();
}

void DesktopMusic::end() {
  if (!sounding_) return;
  fade();
  // The fade is handed over within a request or two; then heard after the
  // device's latency. A device that stopped asking is not waited for long.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  for (;;) {
    output_->lock();
    const bool faded = sync_.faded();
    output_->unlock();
    if (faded || std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(output_->latency_ns()));
  output_->lock();
  sync_.stop();
  output_->unlock();
  sounding_ = false;
}

AudioSyncStats DesktopMusic::stats() {
  if (!open_) return {};
  output_->lock();
  const AudioSyncStats s = sync_.stats();
  output_->unlock();
  return s;
}

}  // namespace retrace
