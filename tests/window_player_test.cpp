// The player in a real window: each test starts its own Xvfb, runs intro,
// `retrace play` or an exported player in it, presses keys through the X
// test extension as a keyboard would, and compares screenshots with the
// headless frames (support/x_window.h).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/player_image.h"
#include "host/files.h"
#include "platform/vga.h"
#include "support/test_block.h"
#include "support/text_files.h"
#include "support/x_window.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using Window = WindowTest;

std::unique_ptr<IntroData> block_with_message(const std::string& message) {
  auto b = make_test_block();
  set_message(*b, message);
  return b;
}

// The block intro carries, read out of its program file.
std::unique_ptr<IntroData> intro_block() {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(read_file(INTRO_BIN, 64u << 20, image, error)) << error;
  auto b = std::make_unique<IntroData>();
  EXPECT_TRUE(take_block(image, RoomEncoding::raw, *b, error)) << error;
  return b;
}

TEST_F(Window, IntroShowsThePictureAsHeadlessAndOnlyARealKeyEndsIt) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  const auto block = intro_block();
  const Frame picture = picture_frame(*block);
  start({INTRO_BIN, "--these", "arguments", "are", "ignored"});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture, block->scroll_row, why)) << why;

  // Modifiers alone and Alt+Enter (the host's) put no keystroke in the queue.
  for (const char* k : {"shift", "Shift_R", "ctrl", "alt", "super", "alt+Return"}) key(k);
  std::this_thread::sleep_for(800ms);
  ASSERT_TRUE(running()) << "a modifier or Alt+Enter ended the intro";
  // Back from fullscreen (which, with no window manager under Xvfb, never
  // really filled the screen), the picture is as before.
  key("alt+Return");
  ASSERT_TRUE(shows(id, picture, block->scroll_row, why)) << why;

  key("a");
  EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
  std::string message(reinterpret_cast<const char*>(block->message));
  message.resize(message.find('$'));
  EXPECT_EQ(slurp(path("stdout")), message);  // not a terminal: the bytes, no line break
  EXPECT_EQ(slurp(path("stderr")), "");
}

TEST_F(Window, PlayEndsOnAnArrowKeyWithTheMessageOnly) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const auto block = block_with_message(
      "Arrow \x81"
      "ber alles");
  const Frame picture = picture_frame(*block);
  start({RETRACE_BIN, "play", write_block(*block, "arrow.block"), "--stats"});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture, block->scroll_row, why)) << why;
  key("Right");
  EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")),
            "Arrow \x81"
            "ber alles");
  // --stats: the figures, on stderr, after the end.
  const std::string err = slurp(path("stderr"));
  for (const char* line : {"retraces shown: ", "interval: median ", "99th percentile ",
                           "largest lateness: ", "retraces skipped: ", "cpu time: "}) {
    EXPECT_NE(err.find(line), std::string::npos) << line << " missing from:\n" << err;
  }
  unsigned long long shown = 0;
  ASSERT_EQ(std::sscanf(err.c_str(), "retraces shown: %llu", &shown), 1) << err;
  EXPECT_GT(shown, 190u);  // at least the opening, wipe and reveal
}

TEST_F(Window, LocksAddNoKeystrokeExtendedKeysOneEach) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  auto block = block_with_message("Two keys.");
  block->turns_left = 250;  // an opening of a minute or so
  start({RETRACE_BIN, "play", write_block(*block, "keys.block")});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  // Locks and AltGr alone add nothing, F5 ends the opening: afterwards the
  // text scrolls with no keystroke waiting. (Had a lock counted, it would
  // have ended the opening and F5 the intro.)
  for (const char* k : {"Caps_Lock", "Caps_Lock", "Num_Lock", "Num_Lock", "ISO_Level3_Shift", "F5"})
    key(k);
  std::this_thread::sleep_for(4s);  // wipe and reveal: 150 retraces
  ASSERT_TRUE(running()) << "a lock key or AltGr put a keystroke in the queue";
  // (Had F5 not counted, this would only end the opening.)
  key("KP_Enter");
  EXPECT_EQ(wait_exit(5s), 0) << "F5 or keypad Enter added no keystroke; " << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")), "Two keys.");
}

TEST_F(Window, CloseAndSignalsEndTheIntroAtOnceTheSameWay) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const auto block = block_with_message("Closed.");
  const std::string file = write_block(*block, "close.block");
  for (const char* how : {"close", "SIGTERM", "SIGINT"}) {
    SCOPED_TRACE(how);
    start({RETRACE_BIN, "play", file, "--stats"});
    const std::string id = window();
    ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
    std::this_thread::sleep_for(500ms);  // in the opening
    const auto asked = Clock::now();
    if (std::string(how) == "close") {
      run({X_CLOSE_BIN, id});
    } else {
      kill(pid_, std::string(how) == "SIGTERM" ? SIGTERM : SIGINT);
    }
    EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
    EXPECT_LT(Clock::now() - asked, 3s);
    EXPECT_EQ(slurp(path("stdout")), "Closed.");
    // At once: the rest of the intro (150 retraces of wipe and reveal at
    // least) is not shown, however busy the machine.
    const std::string err = slurp(path("stderr"));
    unsigned long long shown = 0;
    ASSERT_EQ(std::sscanf(err.c_str(), "retraces shown: %llu", &shown), 1) << err;
    EXPECT_LT(shown, 150u) << err;
  }
}

TEST_F(Window, AnExportedPlayerPlaysItsBlockLikeIntro) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  auto block = block_with_message("Exported and played.");
  // A picture of its own, so that the exported player cannot be showing
  // the intro's.
  for (uint32_t i = 0; i < kScreenBytes; ++i)
    block->picture[i] = static_cast<uint8_t>((i / 320 + i % 320 / 7) % 256);
  const Frame picture = picture_frame(*block);
  int status = 0;
  run({RETRACE_BIN, "export", "--exe", write_block(*block, "mine.block"), "-o", path("player")},
      &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE((fs::status(path("player")).permissions() & fs::perms::owner_exec) !=
              fs::perms::none);
  fs::remove(path("mine.block"));  // it reads no file
  start({path("player"), "ignored"});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture, block->scroll_row, why)) << why;
  key("x");
  EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")), "Exported and played.");
}

TEST_F(Window, FailuresToStartAreOneLineAndNonZero) {
  struct Case {
    std::vector<std::string> argv;
    const char* display;  // nullptr: none set
    std::string says;
  };
  auto bad = make_test_block();
  bad->scroll_row = 199;
  const std::string bad_file = write_block(*bad, "bad.block");
  const std::string good_file = write_block(*make_test_block(), "good.block");
  // A player whose room holds a broken block (export would refuse to
  // write one): it refuses to play it.
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(read_file(PLAYER_IMAGE_BIN, 64u << 20, image, error)) << error;
  ASSERT_TRUE(put_block(image, RoomEncoding::raw, *bad, error)) << error;
  ASSERT_TRUE(save_file(path("broken-player"), image, error)) << error;
  fs::permissions(path("broken-player"), fs::perms::owner_all);
  const Case cases[] = {
      {{INTRO_BIN}, nullptr, "intro: cannot open a window: no display"},
      {{INTRO_BIN}, ":4095", "intro: cannot open a window on the display"},
      {{RETRACE_BIN, "play", good_file}, nullptr, "retrace play: cannot open a window: no display"},
      {{RETRACE_BIN, "play", bad_file}, nullptr, "scroll_row"},
      {{PLAYER_IMAGE_BIN}, nullptr, "window-player-image: this player carries no block"},
      {{path("broken-player")}, ":4095", "broken-player: the block it carries: scroll_row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    if (c.display != nullptr) {
      setenv("DISPLAY", c.display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    unsetenv("WAYLAND_DISPLAY");
    start(c.argv);
    EXPECT_EQ(wait_exit(10s), 1);
    const std::string err = slurp(path("stderr"));
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(slurp(path("stdout")), "");
  }
}

}  // namespace
}  // namespace retrace::testing
