#include "kit/dos_music.h"

#include <algorithm>

#include "platform/dos_music_layout.h"

namespace retrace {

namespace {

// 48,000 Hz to the card's 1,000,000 / 45: 54 samples in for every 25 out.
constexpr uint64_t kIn = music::kSampleRate * kDosRateDen;  // 2,160,000
constexpr uint64_t kOut = kDosRateNum;
static_assert(kIn * 25 == kOut * 54);
static_assert(uint64_t{kDosSamplesNum} * kDosRateDen * kDotClockHz ==
              uint64_t{kDosSamplesDen} * kDosRateNum * kDotsPerFrame);

// Out sample j covers the input from j * kIn / kOut to (j + 1) * kIn / kOut
// and is their mean, left and right together: a box filter, enough against
// aliasing at 8 bits.
class Resampler {
 public:
  explicit Resampler(std::vector<uint8_t>& out) : out_(out) {}

  void add(const int16_t* frames, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      sum_ += frames[2 * i] + frames[2 * i + 1];
      ++count_;
      ++in_;
      if (in_ * kOut >= (out_.size() + 1) * kIn) emit();
    }
  }

  // The out sample that input sample `in` falls in.
  static uint64_t out_at(uint64_t in) { return in * kOut / kIn; }

 private:
  void emit() {
    const int64_t mean = count_ == 0 ? 0 : sum_ / (2 * count_);
    out_.push_back(static_cast<uint8_t>(std::clamp<int64_t>((mean + 128) >> 8, -128, 127) + 128));
    sum_ = 0;
    count_ = 0;
  }

  std::vector<uint8_t>& out_;
  int64_t sum_ = 0;
  int64_t count_ = 0;
  uint64_t in_ = 0;
};

}  // namespace

bool render_dos_music(const music::Module& module, DosMusic& out, std::string& error) {
  music::Renderer r(module);
  std::vector<uint8_t> all;
  Resampler resample(all);
  constexpr size_t kChunk = 4800;
  std::vector<int16_t> buffer(kChunk * music::kChannels);
  // Input samples enough for kDosMaxSamples out, and a chunk over.
  const uint64_t most = (uint64_t{kDosMaxSamples} + 1) * kIn / kOut + kChunk;
  uint64_t first = 0, second = 0;
  while (r.sample() < most) {
    r.render(buffer.data(), kChunk);
    resample.add(buffer.data(), kChunk);
    if (first == 0 && r.loops() >= 1) first = r.loop_sample();
    if (r.loops() >= 2) {
      second = r.loop_sample();
      break;
    }
  }
  if (second != 0 && Resampler::out_at(second) <= kDosMaxSamples) {
    const uint64_t a = Resampler::out_at(first), b = Resampler::out_at(second);
    out.intro.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(a));
    out.loop.assign(all.begin() + static_cast<std::ptrdiff_t>(a),
                    all.begin() + static_cast<std::ptrdiff_t>(b));
    return true;
  }
  if (first != 0) {
    error = "its music takes " +
            std::to_string((second != 0 ? second : r.sample()) / music::kSampleRate) +
            "s or more to come round twice; a DOS program holds " +
            std::to_string(kDosMaxSamples / (kDosRateNum / kDosRateDen)) + "s of it";
    return false;
  }
  // Played through once without coming back: all of it, then silence.
  all.resize(std::min<size_t>(all.size(), kDosMaxSamples - 1024));
  out.intro = std::move(all);
  out.loop.assign(1024, 0x80);
  return true;
}

void append_dos_music(std::vector<uint8_t>& image, const DosMusic& music, uint32_t start) {
  image.insert(image.end(), music.intro.begin(), music.intro.end());
  image.insert(image.end(), music.loop.begin(), music.loop.end());
  const auto word = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  word(static_cast<uint32_t>(music.intro.size()));
  word(static_cast<uint32_t>(music.loop.size()));
  word(start);
  word(0);
  image.insert(image.end(), kDosMusicMarker, kDosMusicMarker + kDosMusicMarkerBytes);
}

}  // namespace retrace
