#include "kit/authoring_platform.h"

#include "core/run_intro.h"
#include "platform/vga.h"

namespace retrace {

namespace {

// During a jump the window's events are taken every this many retraces (a
// fraction of a millisecond apart), so that keys typed meanwhile count.
constexpr uint32_t kEventsEvery = 64;

}  // namespace

std::string window_title(const std::string& name) { return name.empty() ? "Retrace" : name; }

AuthoringPlatform::AuthoringPlatform(Platform& window, WindowControls& controls,
                                     const AuthoringOptions& options)
    : window_(window),
      controls_(controls),
      replays_(options.replays),
      from_(options.from > 0 ? options.from : 1),
      title_(options.title) {}

void AuthoringPlatform::set_graphics_mode() {
  // The window opens on the cleared screen, also while a first run jumps
  // to from_ (so that keys reach it); a replay's jump keeps the last frame
  // up instead. No retrace's frame shows before from_.
  const bool jump = from_ > 1;
  controls_.set_presenting(!jump || first_run_);
  window_.set_graphics_mode();
  if (jump) controls_.set_presenting(false);
  first_run_ = false;
}

void AuthoringPlatform::wait_for_retrace() {
  ++run_retraces_;
  check_replays();
  if (replaying_) return;
  if (run_retraces_ < from_) {
    // At headless speed, but still taking events now and then: keys typed
    // meanwhile count.
    if (run_retraces_ % kEventsEvery == 0) controls_.take_events();
    return;
  }
  if (run_retraces_ == from_ && from_ > 1) controls_.set_presenting(true, from_);
  window_.wait_for_retrace();
}

void AuthoringPlatform::check_replays() {
  if (replays_ == nullptr) return;
  switch (replays_->news(*next_)) {
    case ReplayFeed::News::kRebuilt:
      replaying_ = true;
      show_title(next_->title, false);
      break;
    case ReplayFeed::News::kFailed:
      show_title(title_, true, next_->why);
      break;
    case ReplayFeed::News::kNone:
      break;
  }
}

void AuthoringPlatform::show_title(const std::string& title, bool failed, const std::string& why) {
  if (title == title_ && failed == failed_shown_ && why == why_shown_) return;
  title_ = title;
  failed_shown_ = failed;
  why_shown_ = why;
  controls_.set_title(!failed       ? title_
                      : why.empty() ? title_ + ": the latest save did not build"
                                    : title_ + ": the latest save did not build: " + why);
}

bool AuthoringPlatform::take_replay(IntroData& block) {
  if (!replaying_ || controls_.ending()) return false;
  block = next_->block;
  from_ = next_->from;
  controls_.set_music(next_->music, next_->music_start);
  replaying_ = false;
  run_retraces_ = 0;
  // Keys of the old run stay with it.
  for (uint32_t i = 0; i < KeyQueue::kCapacity && window_.key_waiting(); ++i) window_.read_key();
  return true;
}

void AuthoringPlatform::load_palette(uint16_t first, uint16_t count, const uint8_t* entries) {
  window_.load_palette(first, count, entries);
}

uint8_t* AuthoringPlatform::screen() { return window_.screen(); }

bool AuthoringPlatform::key_waiting() { return window_.key_waiting() || replaying_; }

void AuthoringPlatform::read_key() {
  // A hurrying run's key may be the one that only seems waiting.
  if (!replaying_ || window_.key_waiting()) window_.read_key();
}

const uint8_t* AuthoringPlatform::font_8x8() { return window_.font_8x8(); }

void AuthoringPlatform::set_text_mode() {
  if (!hurrying()) window_.set_text_mode();  // else the window plays on
}

void AuthoringPlatform::print_message(const uint8_t* text) {
  if (!hurrying()) window_.print_message(text);
}

void AuthoringPlatform::exit_program(uint8_t code) {
  if (!hurrying()) window_.exit_program(code);
}

void play_authoring(Platform& window, WindowControls& controls, const IntroData& block,
                    const AuthoringOptions& options) {
  AuthoringPlatform platform(window, controls, options);
  auto state = std::make_unique<PlayerState>();
  auto playing = std::make_unique<IntroData>(block);
  do {
    run_intro(*state, platform, *playing);
  } while (platform.take_replay(*playing));
}

}  // namespace retrace
