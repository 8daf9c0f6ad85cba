/*
 * Lays out a module in one zeroed buffer at fixed offsets: title, 31 sample headers, order list,
 * signature, patterns and, at the very end, the sample's data. Whatever is not written stays zero,
 * which makes the other cells empty notes. Values of two bytes are stored high byte first.
 */
#include "support/test_module.h"

#include <algorithm>

namespace retrace {

namespace {

// ProTracker's periods for C-1..B-3; a semitone index counts from C-2.
constexpr uint16_t kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                   428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                   214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

void put16be(std::vector<uint8_t>& out, size_t at, unsigned v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace

std::vector<uint8_t> test_module(const TestModule& m) {
  constexpr int kSampleBytes = 64;  // one period of a square wave, looped
  // The 1084 bytes are 20 of title, 31 * 30 of sample headers, 2 + 128 of orders and 4 of
  // signature. A pattern is 64 rows * 4 channels * 4 bytes = 1024.
  std::vector<uint8_t> out(1084 + static_cast<size_t>(m.patterns) * 1024 + kSampleBytes, 0);
  std::copy_n(m.title.begin(), std::min<size_t>(m.title.size(), 20), out.begin());
  // Sample 1: "square", full volume, looped whole.
  const std::string name = "square";
  std::copy(name.begin(), name.end(), out.begin() + 20);
  // Lengths and loop points count 16-bit words, so 64 bytes are written as 32.
  put16be(out, 20 + 22, kSampleBytes / 2);
  out[20 + 25] = 64;
  put16be(out, 20 + 26, 0);
  put16be(out, 20 + 28, kSampleBytes / 2);
  for (int i = 1; i < 31; ++i) put16be(out, 20 + 30 * i + 28, 1);  // empty, loop length 1 word
  out[950] = static_cast<uint8_t>(m.patterns);
  out[951] = 127;
  // The order list has 128 entries; more patterns than that would run into the signature at 1080.
  for (int p = 0; p < m.patterns; ++p) out[952 + p] = static_cast<uint8_t>(p);
  std::copy_n("M.K.", 4, out.begin() + 1080);
  for (int p = 0; p < m.patterns; ++p) {
    for (int r = 0; r < 64; ++r) {
      const size_t row = 1084 + static_cast<size_t>(p) * 1024 + static_cast<size_t>(r) * 16;
      if (r % m.every == 0) {
        // Index 12 is C-2. With every = 4, pattern 1's row 4 takes 12 + (5 + 1) % 24 = 18, period
        // 302. m.every must not be 0.
        const unsigned period = kPeriods[12 + (p * 5 + r / m.every) % 24];
        out[row] = static_cast<uint8_t>(period >> 8);  // sample 1: high nibble 0
        out[row + 1] = static_cast<uint8_t>(period);
        out[row + 2] = 0x10;  // sample 1, no effect
      }
      // Both settings use command F, which reads values below 32 as speed and higher ones as
      // tempo, so m.speed must stay below 32 and m.bpm must not.
      if (p == 0 && r == 0) {  // speed on channel 2, tempo on channel 3
        out[row + 4 + 2] = 0x0F;
        out[row + 4 + 3] = static_cast<uint8_t>(m.speed);
        out[row + 8 + 2] = 0x0F;
        out[row + 8 + 3] = static_cast<uint8_t>(m.bpm);
      }
    }
  }
  uint8_t* sample = out.data() + out.size() - kSampleBytes;
  // Samples are signed bytes: 0x50 is +80 and 0xB0 is -80, so the wave is centred on zero.
  for (int i = 0; i < kSampleBytes; ++i)
    sample[i] = static_cast<uint8_t>(i < kSampleBytes / 2 ? 0x50 : 0xB0);
  return out;
}

}  // namespace retrace
