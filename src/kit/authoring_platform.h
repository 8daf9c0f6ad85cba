#pragma once
// retrace play's authoring loop around any window: --from plays the
// retraces before K unseen, at once, and starts the clock at K; --watch
// replays each rebuilt block in the same window. The window is asked only
// for what WindowControls gives: its title, whether it presents, its events.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/intro_data.h"
#include "music/music.h"
#include "platform/desktop/desktop_platform.h"
#include "platform/platform.h"

namespace retrace {

// Where new blocks come from while the window plays (retrace play --watch).
// Asked at every retrace; news() must never wait.
class ReplayFeed {
 public:
  enum class News { kNone, kRebuilt, kFailed };
  // The build of a change.
  struct Build {
    IntroData block;
    uint32_t from = 1;
    std::string title;
    std::optional<music::Module> music;
    uint32_t music_start = 1;
    std::string why;  // a failed build's first error line (or "")
  };
  // kRebuilt: play `build` (its block and music checked) in the same
  // window, from retrace `from`, under `title`, with its music. kFailed: the
  // latest change did not build; what plays goes on, and `why` gets the
  // build's first error line.
  virtual News news(Build& build) = 0;

 protected:
  ~ReplayFeed() = default;
};

// The window's title for an intro of `name` (the sources' name, or "").
std::string window_title(const std::string& name);

struct AuthoringOptions {
  // The first retrace shown, numbered as trace numbers them.
  uint32_t from = 1;
  std::string title = "Retrace";  // the window's title as it opened
  ReplayFeed* replays = nullptr;  // none: one run
};

class AuthoringPlatform final : public Platform {
 public:
  AuthoringPlatform(Platform& window, WindowControls& controls, const AuthoringOptions& options);

  void set_graphics_mode() override;
  void load_palette(uint16_t first, uint16_t count, const uint8_t* entries) override;
  uint8_t* screen() override;
  void wait_for_retrace() override;
  bool key_waiting() override;
  void read_key() override;
  const uint8_t* font_8x8() override;
  void set_text_mode() override;
  void print_message(const uint8_t* text) override;
  void exit_program(uint8_t code) override;

  // After run_intro returns: true when a rebuilt block ended the run, which
  // is now in `block`; the next run_intro on this platform plays it, from
  // the retrace the feed gave, with no key of the old run waiting.
  bool take_replay(IntroData& block);

 private:
  void check_replays();
  void show_title(const std::string& title, bool failed, const std::string& why = "");
  // A rebuilt block waits while the run it interrupts hurries to its end,
  // silently: waits return at once, a key always seems waiting, and the
  // text mode, message and exit are skipped (unless the window is ending).
  bool hurrying() const { return replaying_ && !controls_.ending(); }

  Platform& window_;
  WindowControls& controls_;
  ReplayFeed* replays_;
  uint32_t from_;
  uint32_t run_retraces_ = 0;
  bool first_run_ = true;
  std::unique_ptr<ReplayFeed::Build> next_ = std::make_unique<ReplayFeed::Build>();
  bool replaying_ = false;
  std::string title_;
  bool failed_shown_ = false;
  std::string why_shown_;
};

// Plays `block` from options.from on the window, and with a feed every
// rebuilt block after it, until the intro ends.
void play_authoring(Platform& window, WindowControls& controls, const IntroData& block,
                    const AuthoringOptions& options);

}  // namespace retrace
