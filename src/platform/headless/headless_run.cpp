/*
 * Plays a whole intro in one call, with a driver standing between the platform and the caller's
 * callbacks. The platform tells the driver of retraces, palette loads and the switch to text mode;
 * the driver passes them on, queues the keys that are due and halts the run when it should stop.
 */
#include "platform/headless/headless_run.h"

#include <algorithm>
#include <memory>

#include "core/run_intro.h"
#include "platform/checked_platform.h"

namespace retrace {

namespace {

class Driver final : public RetraceObserver {
 public:
  explicit Driver(const HeadlessRun& run) : run_(run), keys_(run.key_at) {
    std::sort(keys_.begin(), keys_.end());
  }

  void queue_keys(HeadlessPlatform& p, uint32_t frame) {
    // next_ only moves forward, so frames must not go back. Sorted keys 0, 5, 5 queue one at frame
    // 0 and two at frame 5.
    while (next_ < keys_.size() && keys_[next_] <= frame) {
      if (keys_[next_] == frame) p.press_key();
      ++next_;
    }
  }

  void on_retrace(HeadlessPlatform& p, uint32_t frame) override {
    bool go_on = true;
    if (run_.on_frame) go_on = run_.on_frame(p, frame);
    queue_keys(p, frame);
    if (!go_on || frame >= run_.max_frames) {
      stopped_ = true;
      p.halt();
    }
  }

  void on_text_mode(HeadlessPlatform& p) override {
    if (run_.on_final) run_.on_final(p);
  }

  void on_palette(HeadlessPlatform& p) override {
    if (run_.on_palette) run_.on_palette(p);
  }

  bool stopped() const { return stopped_; }

 private:
  const HeadlessRun& run_;
  std::vector<uint32_t> keys_;
  size_t next_ = 0;
  bool stopped_ = false;
};

}  // namespace

HeadlessResult run_headless(const IntroData& block, const HeadlessRun& run) {
  Driver driver(run);
  HeadlessPlatform platform(&driver);
  driver.queue_keys(platform, 0);
  auto state = std::make_unique<PlayerState>();
  if (run.on_broken_contract) {
    CheckedPlatform checked(platform, run.on_broken_contract);
    run_intro(*state, checked, block);
  } else {
    run_intro(*state, platform, block);
  }

  HeadlessResult result;
  result.stopped = driver.stopped();
  result.frames = platform.retraces();
  // A halted player still hurries to its end, so what it prints or returns there is left out.
  if (!result.stopped) {
    result.text = platform.console();
    result.exit_code = platform.exit_code();
  }
  return result;
}

}  // namespace retrace
