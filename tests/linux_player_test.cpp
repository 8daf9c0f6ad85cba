// The player in a real window: each test starts its own Xvfb, runs intro,
// `retrace play` or an exported player in it, presses keys through the X
// test extension as a keyboard would, and compares screenshots with the
// headless frames (support/x_window.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formats/manifest.h"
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

// The window's title once it leaves the intro's name (or that after 10 s).
std::string title_after(const std::function<std::string()>& title) {
  const auto end = Clock::now() + 10s;
  while (Clock::now() < end && title() == "Glimmerwork") std::this_thread::sleep_for(20ms);
  return title();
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
  // Titled with the stored intro's name, which its room carries.
  const std::string id = window("Glimmerwork");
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
  // Not a terminal: the bytes, no line break.
  EXPECT_EQ(slurp(path("stdout")), message_of(*block));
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
  run({RETRACE_BIN, "export", "--exe", write_block(*block, "mine.block"), "--title",
       "Mine, d\u00E9j\u00E0 vu", "-o", path("player")},
      &status);
  ASSERT_EQ(status, 0);
  EXPECT_TRUE((fs::status(path("player")).permissions() & fs::perms::owner_exec) !=
              fs::perms::none);
  fs::remove(path("mine.block"));  // it reads no file
  start({path("player"), "ignored"});
  const std::string id = window("Mine, d\u00E9j\u00E0 vu");
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture, block->scroll_row, why)) << why;
  key("x");
  EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")), "Exported and played.");
}

// A machine without ALSA's library: the player's stand-ins for it must not
// let SDL open a sound device that is not there (it crashed), and the intro
// plays silently. The library is hidden in a mount namespace of its own.
TEST_F(Window, IntroWithMusicPlaysSilentlyWhereTheSoundLibraryIsMissing) {
  std::error_code e;
  const fs::path alsa = fs::canonical("/usr/lib/x86_64-linux-gnu/libasound.so.2", e);
  if (e || std::system("unshare --mount true 2>/dev/null") != 0)
    GTEST_SKIP() << "no libasound.so.2 here, or no mount namespace for this user";
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const auto block = intro_block();
  start({"unshare", "--mount", "sh", "-c", "mount --bind /dev/null \"$0\" && exec \"$1\"",
         alsa.string(), INTRO_BIN});
  const std::string id = window("Glimmerwork");
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture_frame(*block), block->scroll_row, why)) << why;
  key("a");
  EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")), message_of(*block));
}

TEST_F(Window, PlayFromShowsTraceFrameKFirstThenPlaysOnAsFromTheStart) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const auto block = block_with_message("From here.");
  const std::string file = write_block(*block, "from.block");
  const Capture c = capture(*block, {}, 1100);
  const uint32_t reveal = first_reveal_frame(c, *block);
  ASSERT_GT(reveal, 100u);
  const uint32_t wipe = reveal - 75, scroller = reveal + 75;
  const struct {
    std::string from;
    uint32_t k;
  } cases[] = {
      {"opening", 1},         {"20", 20},
      {"wipe", wipe},         {std::to_string(wipe + 30), wipe + 30},
      {"reveal", reveal},     {std::to_string(reveal + 40), reveal + 40},
      {"scroller", scroller}, {std::to_string(scroller + 200), scroller + 200},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE("--from " + t.from);
    const auto started = Clock::now();
    start({RETRACE_BIN, "play", file, "--from", t.from, "--scale", "2"});
    const std::string id = window();
    ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
    EXPECT_NE(geometry(id).find("Geometry: 640x480"), std::string::npos) << geometry(id);
    // Each screenshot shows a frame of the headless run, from K on and no
    // further than the time since the start allows, in order.
    // The window may map before its first frame is drawn, or be caught
    // mid-update: each screenshot is retried for a moment.
    uint32_t last = t.k;
    for (int shot = 0; shot < 3; ++shot) {
      uint32_t j = 0;
      for (const auto until = Clock::now() + 3s; j == 0 && Clock::now() < until;)
        j = frame_shown(id, c, last, t.k, started);
      ASSERT_NE(j, 0u) << "screenshot " << shot << " shows no frame from " << last;
      last = j;
    }
    kill(pid_, SIGTERM);  // (a key in the opening would only end the opening)
    EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
    EXPECT_EQ(slurp(path("stdout")), "From here.");
  }
  // A key typed during a long jump counts where the jump has got to: in the
  // scroller, it ends the intro before anything is shown.
  start({RETRACE_BIN, "play", file, "--from", "250000", "--stats"});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  key("a");
  EXPECT_EQ(wait_exit(20s), 0) << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")), "From here.");
  const std::string err = slurp(path("stderr"));
  EXPECT_NE(err.find("retraces shown: 0\n"), std::string::npos) << err;
}

// Sources written by the kit, built here as play builds them.
std::unique_ptr<IntroData> built(const std::string& dir) {
  auto b = std::make_unique<IntroData>();
  std::vector<std::string> errors, warnings;
  EXPECT_TRUE(build_from_manifest(dir + "/intro.toml", *b, errors, warnings))
      << (errors.empty() ? "" : errors[0]);
  return b;
}

TEST_F(Window, PlayWatchReplaysEachSaveInTheSameWindowAndKeepsTheLastGoodOne) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const std::string dir = path("mine");
  int status = 0;
  run({RETRACE_BIN, "new", dir}, &status);
  ASSERT_EQ(status, 0);
  static constexpr uint32_t kFrom = 400;  // in the scroller, the text well in
  const std::string manifest = slurp(dir + "/intro.toml");
  start(
      {RETRACE_BIN, "play", dir, "--watch", "--from", std::to_string(kFrom), "--size", "800x500"});
  // The sources name the intro, and the window carries that name.
  const std::string id = window("Glimmerwork");
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  const std::string where = geometry(id);
  EXPECT_NE(where.find("Geometry: 800x500"), std::string::npos) << where;

  // The window shows the run of `block` from kFrom, begun after `since`.
  const auto replays = [&](const IntroData& block, Clock::time_point since, const char* what) {
    const Capture c = capture(block, {}, kFrom + 700, [](uint32_t k) { return k >= kFrom; });
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end && running()) {
      if (frame_shown(id, c, kFrom, kFrom, since) != 0) return;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << what << ": the window never showed the new run from " << kFrom << "\n"
                  << slurp(path("stderr"));
  };
  replays(*built(dir), Clock::now() - 30s, "at the start");

  // Saved by rename, as many editors do.
  spit(dir + "/scroll.tmp", "Saved by rename: the new text scrolls.");
  auto saved = Clock::now();
  fs::rename(dir + "/scroll.tmp", dir + "/scroll.txt");
  replays(*built(dir), saved, "saved by rename");

  // Written in place, in two writes (a burst builds once).
  {
    saved = Clock::now();
    std::ofstream out(dir + "/scroll.txt", std::ios::binary | std::ios::trunc);
    out << "Written in place, " << std::flush;
    out << "in two writes.";
  }
  const auto last_good = built(dir);
  replays(*last_good, saved, "written in place");

  // A broken manifest: one line on stderr, the title says so, the last good
  // build plays on.
  std::ofstream(dir + "/intro.toml", std::ios::app) << "speed = = 3\n";
  const auto end = Clock::now() + 10s;
  while (Clock::now() < end && window_name(id) == "Glimmerwork") {
    std::this_thread::sleep_for(20ms);
  }
  const std::string err = slurp(path("stderr"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("intro.toml:"), std::string::npos) << err;
  // Its line carries the command's name, and the title carries the line.
  const std::string prefix = "retrace play: ";
  ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
  std::string line = err.substr(prefix.size(), err.find('\n') - prefix.size());
  line.erase(0, line.rfind('/', line.find(": ")) + 1);  // the file by its name
  EXPECT_EQ(window_name(id), "Glimmerwork: the latest save did not build: " + line);
  std::this_thread::sleep_for(500ms);
  const Capture on = capture(*last_good, {}, kFrom + 700, [](uint32_t k) { return k >= kFrom; });
  EXPECT_GT(frame_shown(id, on, kFrom + 35, kFrom, saved), 0u)
      << "the last good build does not play on";

  // Fixed again by rename: it replays, and the title is plain again.
  spit(dir + "/intro.tmp", manifest);
  saved = Clock::now();
  fs::rename(dir + "/intro.tmp", dir + "/intro.toml");
  replays(*built(dir), saved, "fixed");
  EXPECT_EQ(window_name(id), "Glimmerwork");

  // Renamed: the title follows the sources.
  std::string renamed = manifest;
  const size_t at = renamed.find("name = \"Glimmerwork\"");
  ASSERT_NE(at, std::string::npos);
  renamed.replace(at, std::string("name = \"Glimmerwork\"").size(), "name = \"Lumen\"");
  spit(dir + "/intro.tmp", renamed);
  fs::rename(dir + "/intro.tmp", dir + "/intro.toml");
  const auto renamed_by = Clock::now() + 10s;
  while (Clock::now() < renamed_by && window_name(id) != "Lumen") {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(window_name(id), "Lumen");
  // The same window all along, where it was.
  EXPECT_EQ(geometry(id), where);

  key("a");
  EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")), message_of(*built(dir)));
}

// The watcher never waits on a file: a manifest swapped for a FIFO (which
// opened would wait for a writer) fails to build, and the intro's key
// still ends the program.
TEST_F(Window, PlayWatchRefusesAManifestSwappedForAFifoAndEndsOnAKey) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const std::string dir = path("mine");
  int status = 0;
  run({RETRACE_BIN, "new", dir}, &status);
  ASSERT_EQ(status, 0);
  start({RETRACE_BIN, "play", dir, "--watch", "--from", "400"});
  const std::string id = window("Glimmerwork");
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::rename(dir + "/fifo", dir + "/intro.toml");
  EXPECT_EQ(title_after([&] { return window_name(id); }),
            "Glimmerwork: the latest save did not build: intro.toml: is a FIFO, not a regular"
            " file; a manifest must be a regular file");
  key("a");
  EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
  const std::string err = slurp(path("stderr"));
  EXPECT_NE(err.find("intro.toml: is a FIFO, not a regular file"), std::string::npos) << err;
}

// A source deeper than the system's path limit builds (it is opened part by
// part), and --watch watches its folder all the same.
TEST_F(Window, PlayWatchWatchesASourceDeeperThanThePathLimit) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const std::string dir = path("mine");
  int status = 0;
  run({RETRACE_BIN, "new", dir}, &status);
  ASSERT_EQ(status, 0);
  // 20 folders of 240 letters: about 4,800 bytes, past PATH_MAX's 4,096.
  const std::string part(240, 'd');
  std::string relative;
  int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(::mkdirat(folder, part.c_str(), 0700), 0);
    const int next = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = next;
    ASSERT_GE(folder, 0);
    relative += part + "/";
  }
  const auto write_text = [&](const std::string& text) {
    const int fd = ::openat(folder, "scroll.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  };
  write_text("Deep down.");
  std::string manifest = slurp(dir + "/intro.toml");
  const size_t at = manifest.find("\"scroll.txt\"");
  ASSERT_NE(at, std::string::npos);
  manifest.replace(at, 12, "\"" + relative + "scroll.txt\"");
  spit(dir + "/intro.toml", manifest);

  start({RETRACE_BIN, "play", dir, "--watch", "--from", "400"});
  const std::string id = window("Glimmerwork");
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  // A byte the font lacks: the build fails, which the title says.
  write_text("caf\xC3\xA9");
  EXPECT_EQ(title_after([&] { return window_name(id); }),
            "Glimmerwork: the latest save did not build: scroll.txt: byte 3 is 0xC3, not ASCII: the"
            " scroller's font has 128 glyphs, so text bytes must be 0..127");
  key("a");
  EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
  ::close(folder);
  const std::string err = slurp(path("stderr"));
  EXPECT_NE(err.find("scroll.txt: byte 3 is 0xC3"), std::string::npos) << err;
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
  ASSERT_TRUE(save_user_file(path("broken-player"), image, error)) << error;
  fs::permissions(path("broken-player"), fs::perms::owner_all);
  const Case cases[] = {
      {{INTRO_BIN}, nullptr, "intro: cannot open a window: no display"},
      {{INTRO_BIN}, ":4095", "intro: cannot open a window on display :4095 ("},
      {{RETRACE_BIN, "play", good_file}, nullptr, "retrace play: cannot open a window: no display"},
      {{RETRACE_BIN, "play", bad_file}, nullptr, "scroll_row"},
      {{PLAYER_IMAGE_BIN}, nullptr, "linux-player-image: this player carries no block"},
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
