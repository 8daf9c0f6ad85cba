#pragma once
// Small ProTracker modules (4 channels, M.K.) made in the tests, so that no
// test depends on music from elsewhere: one looped square-wave sample, and
// patterns whose notes tell them apart.
#include <cstdint>
#include <string>
#include <vector>

namespace retrace {

struct TestModule {
  std::string title = "test tune";
  int patterns = 2;  // played in order, once each, then from the start again
  int speed = 6;     // ticks a row (F0x on the first row)
  int bpm = 125;     // ticks at bpm * 2 / 5 a second (Fxx on the first row)
  // A note (C-2 and up, in semitones) every `every` rows on channel 1,
  // pattern p's row r at semitone (p * 5 + r / every) % 24.
  int every = 4;
};

std::vector<uint8_t> test_module(const TestModule& m = {});

}  // namespace retrace
