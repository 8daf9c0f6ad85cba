/*
 * Starts a private PulseAudio server in a temporary folder and records what its null sink plays,
 * dating each read so that a frame can be traced back to a time. The server counts as up once a
 * recording stream opens on the sink's monitor, the same source the recording then uses. A
 * recording fills its lists on its own thread, so finish it before reading frames or times.
 */
#include "support/pulse_server.h"

#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/music_clicks.h"

extern char** environ;

namespace retrace::testing {

PulseServer::PulseServer() {
  // A short name: a socket's path takes at most 107 characters.
  char name[] = "/tmp/pulse.XXXXXX";
  // mkdtemp writes the final name over the X's, hence a writable array. The folder member is set
  // only after success, so the destructor has nothing to remove otherwise.
  if (mkdtemp(name) == nullptr) {
    problem_ = "cannot make a folder for pulseaudio";
    return;
  }
  folder_ = name;
  const std::string& folder = folder_;
  const std::string config = folder + "/pulse.pa";
  const std::string socket = folder + "/pulse-socket";
  // The stream is a temporary, closed at the end of this statement, so the whole configuration is
  // on disk before the server starts.
  std::ofstream(config) << "load-module module-null-sink sink_name=test rate=48000\n"
                           "set-default-sink test\n"
                           "load-module module-native-protocol-unix auth-anonymous=1 socket="
                        << socket << "\n";
  // Its own home and runtime folder: nothing of the user's server or
  // settings is touched.
  const std::string home = "HOME=" + folder, runtime = "XDG_RUNTIME_DIR=" + folder;
  std::vector<std::string> env_text = {home, runtime, "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  // These pointers lead into the strings above, which must stay alive and unchanged until the
  // spawn; the list ends with a null pointer, as does the argument list.
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> args = {"pulseaudio",
                                   "-n",
                                   "-F",
                                   config,
                                   "--daemonize=no",
                                   "--exit-idle-time=-1",
                                   "--use-pid-file=no",
                                   "--log-target=file:" + folder + "/pulse.log"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), env.data()) != 0) {
    // A failed spawn may leave the process id unspecified; -1 keeps the destructor from signalling
    // some other process.
    pid_ = -1;
    problem_ = "cannot start pulseaudio (Debian's package pulseaudio)";
    return;
  }
  address_ = "unix:" + socket;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 2};
    // Opening a stream on the monitor proves more than a connection would: the sink has to be
    // loaded as well. Failures while the server is still starting are retried every 20 ms.
    pa_simple* probe = pa_simple_new(address_.c_str(), "probe", PA_STREAM_RECORD, "test.monitor",
                                     "probe", &format, nullptr, nullptr, nullptr);
    if (probe != nullptr) {
      pa_simple_free(probe);
      ok_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream log(folder + "/pulse.log");
  problem_ = "pulseaudio did not answer within 10 s; it said: " +
             std::string(std::istreambuf_iterator<char>(log), {});
}

PulseServer::~PulseServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Waiting reaps the child and makes sure it has stopped using the folder before that is
    // removed.
    waitpid(pid_, nullptr, 0);
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

PulseRecording::PulseRecording(const std::string& address) {
  pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 2};
  // Reads of 5 ms: each read's time says when its frames were heard to
  // within a read or so.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // 240 frames of 4 bytes are 960 bytes, or 5 ms at 48,000 frames a second.
  attr.fragsize = 240 * 4;
  int error = 0;
  pa_simple* in = pa_simple_new(address.c_str(), "recording", PA_STREAM_RECORD, "test.monitor",
                                "recording", &format, nullptr, &attr, &error);
  if (in == nullptr) return;
  ok_ = true;
  // The thread takes over the stream and frees it after its loop, whether it was stopped or a read
  // failed.
  thread_ = std::thread([this, in] {
    int16_t chunk[2 * 240];
    while (!stop_) {
      if (pa_simple_read(in, chunk, sizeof chunk, nullptr) < 0) break;
      const int64_t now = monotonic_ns();
      frames_.insert(frames_.end(), chunk, chunk + 2 * 240);
      // Stores the running total with the time the read returned, taken as when its last frame was
      // heard.
      reads_.push_back({frames_.size() / 2, now});
      reading_ = true;
    }
    pa_simple_free(in);
  });
}

// If the stream never opened, no thread runs and this returns false after the full 5 seconds.
bool PulseRecording::wait_until_steady() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!reading_) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return true;
}

// The flag is looked at between reads, so the join lasts until the read in hand returns.
void PulseRecording::finish() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// Finds the first read reaching past the frame and counts back from its end: frame 100 in a first
// read of 240 has 139 frames after it, so it was heard about 2.9 ms before that read's time.
int64_t PulseRecording::heard_ns(uint64_t frame) const {
  for (const Read& r : reads_) {
    if (r.end > frame)
      return r.end_ns - static_cast<int64_t>((r.end - 1 - frame) * 1000000000ull / 48000);
  }
  return -1;
}

}  // namespace retrace::testing
