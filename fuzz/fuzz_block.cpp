// Arbitrary bytes as an intro block. The first 81,028 bytes are the block;
// each further pair of bytes queues one keystroke at the retrace it names.
// Blocks that pass the check are played for a few thousand retraces on a
// platform that enforces its contracts; then the player's copy of the block
// must still match the input outside the working fields, and a run the keys
// ended must have printed the block's message. With an odd number of bytes
// after the block the same run is also made through run_headless (the
// engine of trace and the exports), which must show the same screens.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/run_intro.h"
#include "formats/block_check.h"
#include "fuzz_platform.h"
#include "platform/headless/headless_run.h"

namespace retrace::fuzz {
namespace {

constexpr uint32_t kMaxFrames = 2000;

struct Keys {
  std::vector<uint32_t> at;  // sorted retrace numbers
  size_t next = 0;
  std::string screen_at_limit;  // the screen as the last allowed retrace returned
};

void queue_keys(FuzzPlatform& p, uint32_t frame, void* context) {
  auto& keys = *static_cast<Keys*>(context);
  while (keys.next < keys.at.size() && keys.at[keys.next] <= frame) {
    p.press_key();
    ++keys.next;
  }
  if (frame >= kMaxFrames) {
    keys.screen_at_limit.assign(reinterpret_cast<const char*>(p.screen_bytes()), kScreenBytes);
    p.halt();
  }
}

// The kit's headless engine on the same block and keys.
void compare_with_headless(const IntroData& block, const Keys& keys, const FuzzPlatform& fuzzed) {
  HeadlessRun run;
  run.key_at = keys.at;
  run.max_frames = kMaxFrames;
  std::string at_limit, at_end;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    if (frame == kMaxFrames) at_limit.assign(reinterpret_cast<const char*>(p.screen_bytes()), kScreenBytes);
    return true;
  };
  run.on_final = [&](const HeadlessPlatform& p) {
    at_end.assign(reinterpret_cast<const char*>(p.screen_bytes()), kScreenBytes);
  };
  const HeadlessResult result = run_headless(block, run);
  if (result.frames != fuzzed.retraces()) fail("run_headless counted other retraces");
  if (result.stopped != fuzzed.halted()) fail("run_headless ended the run otherwise");
  if (at_limit != keys.screen_at_limit) fail("run_headless showed another screen at the limit");
  if (at_end != fuzzed.last_graphics_screen()) fail("run_headless showed another last screen");
  if (!result.stopped && result.text != fuzzed.console()) fail("run_headless printed another message");
}

// Byte ranges of the block that the player may change in its own copy.
bool is_working_byte(size_t offset) {
  const size_t working[][2] = {
      {offsetof(IntroData, text_index), 2},    {offsetof(IntroData, step_counter), 2},
      {offsetof(IntroData, ball_frame), 2},    {offsetof(IntroData, ball_direction), 1},
      {offsetof(IntroData, turns_left), 1},
  };
  for (const auto& w : working) {
    if (offset >= w[0] && offset < w[0] + w[1]) return true;
  }
  return false;
}

void play(const IntroData& block, const uint8_t* tail, size_t tail_size) {
  Keys keys;
  for (size_t i = 0; i + 1 < tail_size && keys.at.size() < 64; i += 2) {
    keys.at.push_back((tail[i] | (tail[i + 1] << 8)) % (kMaxFrames + 1));
  }
  std::sort(keys.at.begin(), keys.at.end());

  FuzzPlatform platform;
  platform.on_retrace = queue_keys;
  platform.context = &keys;
  queue_keys(platform, 0, &keys);
  auto state = std::make_unique<PlayerState>();
  run_intro(*state, platform, block);

  if (!platform.exited()) fail("run_intro returned without exit_program");
  const auto* in = reinterpret_cast<const uint8_t*>(&block);
  const auto* kept = reinterpret_cast<const uint8_t*>(&state->data);
  for (size_t i = 0; i < sizeof block; ++i) {
    if (in[i] != kept[i] && !is_working_byte(i)) fail("the player's copy of the block changed");
  }
  if (!platform.halted()) {
    const void* end = std::memchr(block.message, '$', sizeof block.message);
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - block.message);
    if (platform.console().size() != length ||
        std::memcmp(platform.console().data(), block.message, length) != 0) {
      fail("the printed message is not the block's");
    }
  }
  if (tail_size % 2 == 1) compare_with_headless(block, keys, platform);
}

}  // namespace
}  // namespace retrace::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace retrace;
  // Any size but the block's is refused, with one line.
  if (size != kIntroDataSize && check_block(data, size).size() != 1) fuzz::fail("size not refused");
  if (size < kIntroDataSize) return 0;
  if (!check_block(data, kIntroDataSize).empty()) return 0;
  auto block = std::make_unique<IntroData>();
  std::memcpy(block.get(), data, kIntroDataSize);
  fuzz::play(*block, data + kIntroDataSize, size - kIntroDataSize);
  return 0;
}
