// Arbitrary bytes as an intro block. The first 81,028 bytes are the block;
// each further pair of bytes queues one keystroke at the retrace it names.
// Blocks that pass the check are played for a few thousand retraces on the
// headless platform through CheckedPlatform, which holds the player to every
// rule of the platform contract; then the player's copy of the block must
// still match the input outside the working fields, and a run the keys
// ended must have printed the block's message and exited with status 0.
// With an odd number of bytes after the block the same run is also made
// through run_headless (the engine of trace and the exports), which must
// show the same screens.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/run_intro.h"
#include "formats/block_check.h"
#include "fuzz_check.h"
#include "platform/checked_platform.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/headless_run.h"

namespace retrace::fuzz {
namespace {

constexpr uint32_t kMaxFrames = 2000;

std::string screen_of(const HeadlessPlatform& p) {
  return std::string(reinterpret_cast<const char*>(p.screen_bytes()), kScreenBytes);
}

// Queues the keys as their retraces return and ends the run at the limit.
class Script final : public RetraceObserver {
 public:
  explicit Script(std::vector<uint32_t> keys) : at(std::move(keys)) {}

  void queue_keys(HeadlessPlatform& p, uint32_t frame) {
    while (next_ < at.size() && at[next_] <= frame) {
      p.press_key();
      ++next_;
    }
  }

  void on_retrace(HeadlessPlatform& p, uint32_t frame) override {
    queue_keys(p, frame);
    if (frame >= kMaxFrames) {
      screen_at_limit = screen_of(p);
      p.halt();
    }
  }

  void on_text_mode(HeadlessPlatform& p) override { last_screen = screen_of(p); }

  const std::vector<uint32_t> at;  // sorted retrace numbers
  std::string screen_at_limit;     // as the last allowed retrace returned
  std::string last_screen;         // as text mode was entered (empty if never)

 private:
  size_t next_ = 0;
};

// The kit's headless engine on the same block and keys.
void compare_with_headless(const IntroData& block, const Script& script,
                           const HeadlessPlatform& played) {
  HeadlessRun run;
  run.key_at = script.at;
  run.max_frames = kMaxFrames;
  run.on_broken_contract = fail;
  std::string at_limit, at_end;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    if (frame == kMaxFrames) at_limit = screen_of(p);
    return true;
  };
  run.on_final = [&](const HeadlessPlatform& p) { at_end = screen_of(p); };
  const HeadlessResult result = run_headless(block, run);
  if (result.frames != played.retraces()) fail("run_headless counted other retraces");
  if (result.stopped != played.halted()) fail("run_headless ended the run otherwise");
  if (at_limit != script.screen_at_limit) fail("run_headless showed another screen at the limit");
  if (at_end != script.last_screen) fail("run_headless showed another last screen");
  if (!result.stopped && result.text != played.console())
    fail("run_headless printed another message");
}

// Byte ranges of the block that the player may change in its own copy.
bool is_working_byte(size_t offset) {
  const size_t working[][2] = {
      {offsetof(IntroData, text_index), 2}, {offsetof(IntroData, step_counter), 2},
      {offsetof(IntroData, ball_frame), 2}, {offsetof(IntroData, ball_direction), 1},
      {offsetof(IntroData, turns_left), 1},
  };
  for (const auto& w : working) {
    if (offset >= w[0] && offset < w[0] + w[1]) return true;
  }
  return false;
}

void play(const IntroData& block, const uint8_t* tail, size_t tail_size) {
  std::vector<uint32_t> keys;
  for (size_t i = 0; i + 1 < tail_size && keys.size() < 64; i += 2) {
    keys.push_back((tail[i] | (tail[i + 1] << 8)) % (kMaxFrames + 1));
  }
  std::sort(keys.begin(), keys.end());

  Script script(std::move(keys));
  HeadlessPlatform platform(&script);
  CheckedPlatform checked(platform, fail);
  script.queue_keys(platform, 0);
  auto state = std::make_unique<PlayerState>();
  run_intro(*state, checked, block);

  if (!platform.exited()) fail("run_intro returned without exit_program");
  if (platform.exit_code() != 0) fail("exit_program with a code other than 0");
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
  if (tail_size % 2 == 1) compare_with_headless(block, script, platform);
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
