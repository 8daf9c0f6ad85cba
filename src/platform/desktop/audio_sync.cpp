#include "platform/desktop/audio_sync.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/retrace_clock.h"

namespace retrace {

namespace {

constexpr double kFrameNs = 1e9 / kMusicRate;
// The estimate of the device's timeline: how much of each surprise it takes
// as a change of offset, and how much as a change of rate.
constexpr double kOffsetGain = 0.1;
constexpr double kRateGain = 0.005;
// How fast the earliest lateness seen is forgotten, per request.
constexpr double kEarlyCreepNs = 20'000;
constexpr int64_t kQuietFrames = kMusicRate / 2000;

// value * num / den rounded towards minus infinity, for num / den in lowest
// terms and den * num within 64 bits, at any value.
constexpr int64_t scale_down(int64_t value, int64_t num, int64_t den) {
  int64_t q = value / den;
  int64_t r = value % den;
  if (r < 0) {
    --q;
    r += den;
  }
  return q * num + r * num / den;
}

}  // namespace

int64_t retraces_ns(int64_t retraces) {
  // 800 x 449 dots at 25.175 MHz: 14,368,000,000 / 1007 ns.
  return scale_down(retraces, static_cast<int64_t>(kDotsPerFrame) * 40000, 1007);
}

int64_t music_frame_at(int64_t ns) { return scale_down(ns, 6, 125000); }  // 48,000 / 10^9

AudioSync::AudioSync(size_t max_frames)
    : scratch_(2 * (max_frames + max_frames / 32 + 1)), max_frames_(max_frames) {}

void AudioSync::start(MusicStream* music, uint64_t position, int64_t zero_ns) {
  music_ = music;
  position_ = position;
  zero_ns_ = zero_ns;
  begun_ = false;
  carry_ = 0;
  fading_ = false;
  gain_ = kFadeFrames;
}

void AudioSync::stop() {
  music_ = nullptr;
  begun_ = false;
}

void AudioSync::fade_out() { fading_ = true; }

void AudioSync::fill(int16_t* out, size_t frames, int64_t now_ns, uint64_t pending) {
  while (frames > max_frames_) {
    fill(out, max_frames_, now_ns, pending);
    out += 2 * max_frames_;
    frames -= max_frames_;
    pending += max_frames_;
  }
  // When the first frame of this request will be heard, against the number
  // of frames handed over before it: a line whose slope is the device's
  // drift, followed through its noise.
  const double observed = static_cast<double>(now_ns) + static_cast<double>(pending) * kFrameNs -
                          static_cast<double>(handed_) * kFrameNs;
  ++observed_;
  if (observed_ == 1) {
    offset_ns_ = observed;
  } else {
    const double span = static_cast<double>(handed_ - offset_at_) * kFrameNs;
    const double predicted = offset_ns_ + drift_ * span;
    const double surprise = observed - predicted;
    if (std::fabs(surprise) > kStepNs) {
      // The device's timeline moved (it ran dry, or was paused): the line
      // starts again from here, with the drift it had.
      offset_ns_ = observed;
      observed_ = 1;
      early_ns_ = 0;
    } else {
      // The first requests fit a line through all of them so far; later
      // ones move it by fixed fractions.
      const double n = static_cast<double>(observed_);
      offset_ns_ = predicted + std::max(kOffsetGain, 2 * (2 * n - 1) / (n * (n + 1))) * surprise;
      if (span > 0) drift_ += std::max(kRateGain, 6 / (n * (n + 1))) * surprise / span;
      // Requests come late, never early: the earliest of them, not their
      // average, are the ones on time.
      early_ns_ = std::min(surprise, early_ns_ + kEarlyCreepNs);
      // A device with no clock of its own plays each request when it makes
      // it: the line keeps only its drift.
      if (!steady_) {
        offset_ns_ = observed;
        early_ns_ = 0;
      }
    }
  }
  offset_at_ = handed_;
  const int64_t heard_ns =
      std::llround(offset_ns_ + early_ns_ + static_cast<double>(handed_) * kFrameNs);
  handed_ += frames;

  std::memset(out, 0, frames * 2 * sizeof(int16_t));
  if (music_ == nullptr || (fading_ && gain_ == 0)) return;
  const int64_t due = music_frame_at(heard_ns - zero_ns_);
  const int64_t error = static_cast<int64_t>(position_) - due;  // > 0: the music is ahead
  size_t hold = 0;
  if (!begun_) {
    // Silence until the music's first frame is due, then that frame.
    if (error > 0)
      hold = static_cast<size_t>(std::min<int64_t>(error, static_cast<int64_t>(frames)));
    if (error < 0) {
      music_->skip(static_cast<uint64_t>(-error));
      position_ = static_cast<uint64_t>(due);
    }
    if (hold < frames) begun_ = true;
  } else {
    const uint64_t size = static_cast<uint64_t>(error < 0 ? -error : error);
    stats_.max_error = std::max(stats_.max_error, size);
    // What a device that plays when it asks lost is lost: the music goes on
    // where it is due at once, not over several requests.
    const int64_t jump = steady_ ? kJumpFrames : kJumpFrames / 5;
    if (error < -jump) {
      music_->skip(size);
      position_ += size;
      ++stats_.jumps;
    } else if (error > jump) {
      hold = static_cast<size_t>(std::min<uint64_t>(size, frames));
      ++stats_.jumps;
    } else {
      // Its drift, and a quarter of the error beyond half a millisecond,
      // taken back by as many frames doubled or dropped. Within that the
      // estimate's own noise would only have frames doubled and dropped in
      // turn.
      const int64_t beyond = error > kQuietFrames    ? error - kQuietFrames
                             : error < -kQuietFrames ? error + kQuietFrames
                                                     : 0;
      const double limit = static_cast<double>(frames / 32);
      const double wanted = std::clamp(
          -drift_ * static_cast<double>(frames) + static_cast<double>(beyond) / 4 + carry_, -limit,
          limit);
      const int64_t correction = std::llround(wanted);
      carry_ = wanted - static_cast<double>(correction);
      render_corrected(out, frames, correction);
      hold = frames;
    }
  }
  if (hold < frames) {
    music_->render(out + 2 * hold, frames - hold);
    position_ += frames - hold;
  }
  if (fading_) {
    for (size_t i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c)
        out[2 * i + c] = static_cast<int16_t>(out[2 * i + c] * static_cast<int32_t>(gain_) /
                                              static_cast<int32_t>(kFadeFrames));
      if (gain_ > 0) --gain_;
    }
  }
}

void AudioSync::render_corrected(int16_t* out, size_t frames, int64_t correction) {
  // `correction` frames doubled (> 0) or dropped (< 0), evenly spread.
  const size_t taken = static_cast<size_t>(static_cast<int64_t>(frames) - correction);
  if (taken == frames) {
    music_->render(out, frames);
  } else {
    music_->render(scratch_.data(), taken);
    for (size_t i = 0; i < frames; ++i) {
      const size_t from = i * taken / frames;
      out[2 * i] = scratch_[2 * from];
      out[2 * i + 1] = scratch_[2 * from + 1];
    }
    if (correction > 0) stats_.doubled += static_cast<uint64_t>(correction);
    if (correction < 0) stats_.dropped += static_cast<uint64_t>(-correction);
  }
  position_ += taken;
}

}  // namespace retrace
