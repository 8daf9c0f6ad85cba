/*
 * Starts programs as child processes and judges the tested one by screenshots of its window. An
 * Xvfb has to be up first, because it sets the DISPLAY that later children inherit. start() keeps
 * the program's pid in pid_, and running() notices its end, so the loops that wait for a window or
 * a picture give up early when the program has gone. The xdotool and import helpers go through
 * run(), which blocks until they finish.
 */
#include "support/x_window.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/desktop/layout.h"
#include "platform/vga.h"
#include "support/text_files.h"

extern char** environ;

namespace retrace::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The environment is passed as it stands at the call, so a DISPLAY set earlier reaches the child.
// The args only point into argv's strings, and the list must end with a null pointer.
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

// Output goes to a temporary file that is read after the child ends, so a helper can write any
// amount without blocking on a full pipe. The status is -1 when the command could not start or was
// ended by a signal.
std::string run(const std::vector<std::string>& argv, int* status) {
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

Xvfb::Xvfb(const char* screen) {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  const std::string fd = std::to_string(fds[1]);
  // The server as the scripts start it (xvfb.sh), which writes its display
  // number on our pipe; the shell becomes the server, so pid_ is the server's.
  const char* argv[] = {"sh",   "-c",   ". \"$0\" && xvfb_exec \"$1\" \"$2\"", XVFB_SH, fd.c_str(),
                        screen, nullptr};
  if (posix_spawnp(&pid_, "sh", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  // With our copy of the write end closed, a server that dies without writing gives end of file at
  // once; otherwise the loop below would sit out its full timeout.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads one byte at a time up to the newline, waiting at most 20 seconds for each. "99" and a
  // newline give display ":99"; with nothing read, display_ stays empty and ok() is false.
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

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

void WindowTest::TearDown() {
  // running() sets pid_ to -1 once it has reaped the program, so a positive pid_ here is a child
  // not yet waited for, and the kill cannot hit a reused pid.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  TempFolder::TearDown();
}

void WindowTest::start(const std::vector<std::string>& argv) {
  pid_ = spawn(argv, path("stdout"), path("stderr"));
  // A failed assertion returns from start() only; the calling test goes on, and running() then
  // answers false.
  ASSERT_GT(pid_, 0);
}

// More than a query: the first call after the program ends also reaps it, clears pid_ and stores
// last_status_. A death by signal is stored as 128 plus its number, so SIGKILL gives 137.
bool WindowTest::running() {
  int raw = 0;
  if (pid_ <= 0) return false;
  if (waitpid(pid_, &raw, WNOHANG) == 0) return true;
  pid_ = -1;
  last_status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return false;
}

// On a timeout the program is left running. If it had already been reaped, the stored status is
// returned at once.
int WindowTest::wait_exit(std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (running()) {
    if (Clock::now() > end) return -1;
    std::this_thread::sleep_for(10ms);
  }
  return last_status_;
}

std::string WindowTest::window(const std::string& title) {
  // xdotool's search takes no UTF-8: look for the plain start, then compare.
  std::string start = "^";
  for (char c : title) {
    if (static_cast<unsigned char>(c) >= 0x80) break;
    // The search takes a regular expression, so other characters become ".", which matches any
    // one: "Retrace (x)" is searched as "^Retrace .x.".
    start += c == ',' || c == ' ' || std::isalnum(static_cast<unsigned char>(c)) ? c : '.';
  }
  const auto end = Clock::now() + 30s;
  while (Clock::now() < end && running()) {
    std::string id = run({"xdotool", "search", "--onlyvisible", "--name", start});
    if (const auto nl = id.find('\n'); nl != std::string::npos) {
      id.resize(nl);
      // The search checked only the plain start of the title, so the full name is compared here. A
      // mismatch fails the test but still returns the window.
      EXPECT_EQ(window_name(id), title);
      // Keys go where the pointer is: no window manager moves the focus.
      run({"xdotool", "mousemove", "640", "512"});
      return id;
    }
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

std::string WindowTest::window_name(const std::string& id) {
  std::string name = run({"xdotool", "getwindowname", id});
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::string WindowTest::geometry(const std::string& id) {
  return run({"xdotool", "getwindowgeometry", id});
}

uint32_t WindowTest::frame_shown(const std::string& id, const Capture& c, uint32_t lo, uint32_t k,
                                 Clock::time_point since) {
  Image shot;
  if (!screenshot(id, shot)) return 0;
  // The clock is read after the screenshot, so the picture cannot be newer than this bound. At
  // 70.086 frames a second, k = 100 and 2 seconds since the start give 240.
  const uint32_t hi = k + static_cast<uint32_t>(
                              std::chrono::duration<double>(Clock::now() - since).count() * 70.086);
  const Rect r = fit_4x3(shot.w, shot.h);
  std::vector<uint32_t> at(kScreenBytes);  // each VGA pixel's middle in the shot
  for (uint32_t y = 0; y < kScreenHeight; ++y)
    for (uint32_t x = 0; x < kScreenWidth; ++x) {
      const int sx = r.x + static_cast<int>((x + 0.5) * r.w / kScreenWidth);
      const int sy = r.y + static_cast<int>((y + 0.5) * r.h / kScreenHeight);
      // Byte offsets are worked out once, three bytes to a pixel, as they serve every frame
      // compared below. The 0.5 aims at the middle: at four window pixels to one source pixel,
      // source column 0 is sampled at column 2.
      at[y * kScreenWidth + x] = static_cast<uint32_t>((sy * shot.w + sx) * 3);
    }
  // Frames are tried in ascending order, so of several identical ones the earliest number is
  // returned.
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

bool WindowTest::screenshot(const std::string& id, Image& image) {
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
  // A file shorter than its header promises is refused, since the copy below would read past its
  // end.
  if (s.size() < static_cast<size_t>(used) + 1 + bytes) return false;
  image.rgb.assign(s.begin() + used + 1, s.begin() + used + 1 + static_cast<long>(bytes));
  return true;
}

// Succeeds as soon as one screenshot matches at every pixel where something is expected. The
// caller should pass an empty why: it is not cleared here, and after a success it may still
// describe an earlier mismatch.
bool WindowTest::shows(const std::string& id, uint32_t source_w, uint32_t source_h,
                       const Expected& expected, std::string& why) {
  const auto end = Clock::now() + 20s;
  while (Clock::now() < end && running()) {
    Image shot;
    if (screenshot(id, shot)) {
      const Rect r = fit_4x3(shot.w, shot.h);
      uint32_t wrong = 0;
      std::string first;
      for (uint32_t y = 0; y < source_h; ++y) {
        for (uint32_t x = 0; x < source_w; ++x) {
          uint8_t want[3];
          if (!expected(x, y, want)) continue;
          const int sx = r.x + static_cast<int>((x + 0.5) * r.w / source_w);
          const int sy = r.y + static_cast<int>((y + 0.5) * r.h / source_h);
          const uint8_t* got = &shot.rgb[(static_cast<size_t>(sy) * shot.w + sx) * 3];
          // The counter is reached only on a mismatch, so it counts them all while the text
          // describes just the first.
          if ((got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) && wrong++ == 0) {
            first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") shows " +
                    std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
                    std::to_string(got[2]) + ", not " + std::to_string(want[0]) + "," +
                    std::to_string(want[1]) + "," + std::to_string(want[2]);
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

bool WindowTest::shows(const std::string& id, const Frame& frame, uint32_t band_top,
                       std::string& why) {
  return shows(
      id, kScreenWidth, kScreenHeight,
      [&](uint32_t x, uint32_t y, uint8_t rgb[3]) {
        // The scroller's rows are left out of the comparison, since the window may be at another
        // step of the scroll than the frame.
        if (y >= band_top && y < band_top + kStripRows) return false;
        const uint8_t index = frame.at(x, y);
        for (int c = 0; c < 3; ++c) rgb[c] = dac_to_8bit(frame.dac[3 * index + c]);
        return true;
      },
      why);
}

// run() waits for xdotool to end, so the key has been sent when this returns, though the program
// may not have handled it yet.
void WindowTest::key(const std::string& name) { run({"xdotool", "key", name}); }

// Captures a headless run of 400 frames and takes the one 80 after the first reveal. A reveal of 0
// fails the test.
Frame WindowTest::picture_frame(const IntroData& block) {
  const Capture all = capture(block, {}, 400);
  const uint32_t reveal = first_reveal_frame(all, block);
  EXPECT_GT(reveal, 0u);
  return all.frame(reveal + 80);
}

}  // namespace retrace::testing
