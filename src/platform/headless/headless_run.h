#pragma once
// Plays a block on the headless platform with keys at given retraces, and
// shows each retrace's frame to a callback. Shared by trace and the exports.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/intro_data.h"
#include "platform/headless/headless_platform.h"

namespace retrace {

struct HeadlessRun {
  // Retrace numbers at which one keystroke is queued as that wait returns
  // (0: waiting before the start); a number given twice queues two keys.
  std::vector<uint32_t> key_at;
  // The run stops as this retrace returns, if the player has not ended.
  uint32_t max_frames = 100000;
  // Called as each retrace wait returns, before the player writes after it.
  // Returning false stops the run there.
  std::function<bool(const HeadlessPlatform&, uint32_t frame)> on_frame;
  // Called as text mode is entered, with the last graphics frame.
  std::function<void(const HeadlessPlatform&)> on_final;
  // Called as each palette load begins, before it changes the DAC; the
  // retraces counted so far tell where in the intro it comes.
  std::function<void(const HeadlessPlatform&)> on_palette;
  // When set, the player plays through a CheckedPlatform that reports each
  // rule of the platform contract it breaks here (the tests and fuzzers).
  std::function<void(const char* rule)> on_broken_contract;
};

struct HeadlessResult {
  bool stopped = false;  // ended by max_frames or on_frame, not by the player
  uint32_t frames = 0;   // retraces counted
  std::string text;      // what print_message wrote
  int exit_code = -1;
};

HeadlessResult run_headless(const IntroData& block, const HeadlessRun& run);

}  // namespace retrace
