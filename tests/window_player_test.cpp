// The player in a real window: each test starts its own Xvfb, runs intro,
// `retrace play` or an exported player in it, presses keys through the X
// test extension as a keyboard would, and compares screenshots with the
// headless frames. Timing is generous: these check behaviour, not speed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formats/manifest.h"
#include "formats/player_image.h"
#include "host/files.h"
#include "platform/vga.h"
#include "platform/window/layout.h"
#include "support/capture.h"
#include "support/temp_folder.h"
#include "support/test_block.h"
#include "support/text_files.h"

extern char** environ;

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Runs a short helper command (xdotool, import) to its end; its stdout.
std::string run(const std::vector<std::string>& argv, int* status = nullptr) {
  char out[] = "/tmp/retrace-wt-XXXXXX";
  const int fd = mkstemp(out);
  close(fd);
  const pid_t pid = spawn(argv, out, "/dev/null");
  int raw = 0;
  if (pid > 0) waitpid(pid, &raw, 0);
  if (status != nullptr) *status = pid > 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::string s = slurp(out);
  unlink(out);
  return s;
}

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// An X server of our own on a free display; DISPLAY points at it.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          "1280x1024x24", "-nolisten",  "tcp",      nullptr};
    if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (pid_ > 0 && poll(&p, 1, 20000) == 1) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
      display_ = ":" + number;
      setenv("DISPLAY", display_.c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !display_.empty(); }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class Window : public TempFolder {
 protected:
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    TempFolder::TearDown();
  }

  void start(const std::vector<std::string>& argv) {
    pid_ = spawn(argv, path("stdout"), path("stderr"));
    ASSERT_GT(pid_, 0);
  }

  bool running() {
    int raw = 0;
    if (pid_ <= 0) return false;
    if (waitpid(pid_, &raw, WNOHANG) == 0) return true;
    pid_ = -1;
    last_status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
  }

  // The exit status, or -1 if it has not ended within `limit`.
  int wait_exit(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (running()) {
      if (Clock::now() > end) return -1;
      std::this_thread::sleep_for(10ms);
    }
    return last_status_;
  }

  // The player's window, found by its title, once it is on screen.
  std::string window(const std::string& title = "Retrace") {
    // xdotool's search takes no UTF-8: look for the plain start, then compare.
    std::string start = "^";
    for (char c : title) {
      if (static_cast<unsigned char>(c) >= 0x80) break;
      start += c == ',' || c == ' ' || std::isalnum(static_cast<unsigned char>(c)) ? c : '.';
    }
    const auto end = Clock::now() + 15s;
    while (Clock::now() < end && running()) {
      std::string id = run({"xdotool", "search", "--onlyvisible", "--name", start});
      if (const auto nl = id.find('\n'); nl != std::string::npos) {
        id.resize(nl);
        EXPECT_EQ(run({"xdotool", "getwindowname", id}), title + "\n");
        // Keys go where the pointer is: no window manager moves the focus.
        run({"xdotool", "mousemove", "640", "512"});
        return id;
      }
      std::this_thread::sleep_for(50ms);
    }
    return "";
  }

  bool screenshot(const std::string& id, Image& image) {
    const std::string file = path("shot.ppm");
    int status = 0;
    run({"import", "-window", id, "-depth", "8", "ppm:" + file}, &status);
    const std::string s = slurp(file);
    int maxval = 0, used = 0;
    if (status != 0 ||
        std::sscanf(s.c_str(), "P6 %d %d %d%n", &image.w, &image.h, &maxval, &used) != 3 ||
        maxval != 255) {
      return false;
    }
    const size_t bytes = static_cast<size_t>(image.w) * image.h * 3;
    if (s.size() < static_cast<size_t>(used) + 1 + bytes) return false;
    image.rgb.assign(s.begin() + used + 1, s.begin() + used + 1 + static_cast<long>(bytes));
    return true;
  }

  // Screenshots until the window shows `frame` outside the scroller band,
  // each pixel sampled in its middle after the 4:3 scaling.
  bool shows(const std::string& id, const Frame& frame, uint32_t band_top, std::string& why) {
    const auto end = Clock::now() + 20s;
    while (Clock::now() < end && running()) {
      Image shot;
      if (screenshot(id, shot)) {
        const Rect r = fit_4x3(shot.w, shot.h);
        uint32_t wrong = 0;
        std::string first;
        for (uint32_t y = 0; y < kScreenHeight; ++y) {
          if (y >= band_top && y < band_top + kStripRows) continue;
          for (uint32_t x = 0; x < kScreenWidth; ++x) {
            const int sx = r.x + static_cast<int>((x + 0.5) * r.w / kScreenWidth);
            const int sy = r.y + static_cast<int>((y + 0.5) * r.h / kScreenHeight);
            const uint8_t* got = &shot.rgb[(static_cast<size_t>(sy) * shot.w + sx) * 3];
            const uint8_t index = frame.at(x, y);
            bool same = true;
            for (int c = 0; c < 3; ++c)
              same = same && got[c] == dac_to_8bit(frame.dac[3 * index + c]);
            if (!same && wrong++ == 0) {
              first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") index " +
                      std::to_string(index) + " shows " + std::to_string(got[0]) + "," +
                      std::to_string(got[1]) + "," + std::to_string(got[2]);
            }
          }
        }
        if (wrong == 0) return true;
        why = std::to_string(wrong) + " pixels differ in a " + std::to_string(shot.w) + "x" +
              std::to_string(shot.h) + " window, first " + first;
      }
      std::this_thread::sleep_for(200ms);
    }
    if (why.empty()) why = "no screenshot";
    // The last screenshot stays for a look at what went wrong.
    const fs::path kept = fs::temp_directory_path() / (dir_.filename().string() + ".ppm");
    std::error_code ec;
    fs::copy_file(path("shot.ppm"), kept, fs::copy_options::overwrite_existing, ec);
    if (!ec) why += " (screenshot kept as " + kept.string() + ")";
    return false;
  }

  void key(const std::string& name) { run({"xdotool", "key", name}); }

  // The headless frame of the scroller's phase: the whole picture, with
  // the text band (which moves) left out of comparisons.
  static Frame picture_frame(const IntroData& block) {
    const Capture all = capture(block, {}, 400);
    const uint32_t reveal = first_reveal_frame(all, block);
    EXPECT_GT(reveal, 0u);
    return all.frame(reveal + 80);
  }

  // The frame of `c` that one screenshot shows, whole screen: one from lo
  // on, and no further than a run from retrace k begun at `since` can have
  // got by the time the screenshot is taken; 0 when it shows none of them.
  uint32_t frame_shown(const std::string& id, const Capture& c, uint32_t lo, uint32_t k,
                       Clock::time_point since) {
    Image shot;
    if (!screenshot(id, shot)) return 0;
    const uint32_t hi =
        k +
        static_cast<uint32_t>(std::chrono::duration<double>(Clock::now() - since).count() * 70.086);
    const Rect r = fit_4x3(shot.w, shot.h);
    std::vector<uint32_t> at(kScreenBytes);  // each VGA pixel's middle in the shot
    for (uint32_t y = 0; y < kScreenHeight; ++y)
      for (uint32_t x = 0; x < kScreenWidth; ++x) {
        const int sx = r.x + static_cast<int>((x + 0.5) * r.w / kScreenWidth);
        const int sy = r.y + static_cast<int>((y + 0.5) * r.h / kScreenHeight);
        at[y * kScreenWidth + x] = static_cast<uint32_t>((sy * shot.w + sx) * 3);
      }
    for (auto it = c.frames.lower_bound(lo); it != c.frames.end() && it->first <= hi; ++it) {
      const Frame& f = it->second;
      bool same = true;
      for (uint32_t i = 0; i < kScreenBytes && same; ++i) {
        const uint8_t* got = &shot.rgb[at[i]];
        const uint8_t* dac = &f.dac[3 * f.screen[i]];
        same = got[0] == dac_to_8bit(dac[0]) && got[1] == dac_to_8bit(dac[1]) &&
               got[2] == dac_to_8bit(dac[2]);
      }
      if (same) return it->first;
    }
    return 0;
  }

  std::string window_name(const std::string& id) {
    std::string name = run({"xdotool", "getwindowname", id});
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

  std::string geometry(const std::string& id) { return run({"xdotool", "getwindowgeometry", id}); }

  pid_t pid_ = -1;
  int last_status_ = -1;
};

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
    uint32_t last = t.k;
    for (int shot = 0; shot < 3; ++shot) {
      const uint32_t j = frame_shown(id, c, last, t.k, started);
      ASSERT_NE(j, 0u) << "screenshot " << shot << " shows no frame from " << last;
      last = j;
    }
    kill(pid_, SIGTERM);  // (a key in the opening would only end the opening)
    EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
    EXPECT_EQ(slurp(path("stdout")), "From here.");
  }
  // A key typed during a long jump counts where the jump has got to: in the
  // scroller, it ends the intro before anything is shown.
  start({RETRACE_BIN, "play", file, "--from", "1000000", "--stats"});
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
  EXPECT_EQ(window_name(id), "Glimmerwork: the latest save did not build");
  const std::string err = slurp(path("stderr"));
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("intro.toml:"), std::string::npos) << err;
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
  // The same window all along, where it was.
  EXPECT_EQ(geometry(id), where);

  key("a");
  EXPECT_EQ(wait_exit(5s), 0) << slurp(path("stderr"));
  std::string message(reinterpret_cast<const char*>(built(dir)->message));
  EXPECT_EQ(slurp(path("stdout")), message.substr(0, message.find('$')));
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
