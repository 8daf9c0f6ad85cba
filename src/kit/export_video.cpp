// retrace export --video: every retrace, at 70.086 frames a second, encoded
// by the ffmpeg program. We send it the 320 x 200 frames in RGB; it scales
// them 5 x 6 by nearest neighbour (1600 x 1200, square pixels at 4:3).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/scoped_signals.h"
#include "kit/exporters.h"
#include "kit/media_common.h"
#include "platform/headless/headless_run.h"

extern char** environ;

namespace retrace {

namespace {

const char* const kCommand = "retrace export --video";

enum class Container { kMp4, kMkv, kWebm };

bool container_of(const std::string& path, Container& c) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  for (char& ch : ext) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  if (ext == "mp4") c = Container::kMp4;
  else if (ext == "mkv") c = Container::kMkv;
  else if (ext == "webm") c = Container::kWebm;
  else return false;
  return true;
}

std::vector<std::string> ffmpeg_arguments(Container c, bool lossless, bool to_pipe,
                                          const std::string& target) {
  std::vector<std::string> a = {
      "ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-y",
      "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200",
      "-framerate", "70086/1000", "-i", "pipe:0"};
  const std::string scale = "scale=1600:1200:flags=neighbor";
  if (lossless && c == Container::kWebm) {
    // The fastest good-quality setting: lossless whatever the speed, and
    // slower ones gain little on pictures this flat.
    a.insert(a.end(), {"-vf", scale + ",format=gbrp", "-c:v", "libvpx-vp9", "-lossless", "1",
                       "-row-mt", "1", "-deadline", "good", "-cpu-used", "8"});
  } else if (lossless) {
    a.insert(a.end(), {"-vf", scale + ",format=rgb24", "-c:v", "libx264rgb", "-qp", "0",
                       "-preset", "medium"});
  } else {
    // Ordinary players expect 4:2:0; say which colours the numbers mean.
    a.insert(a.end(), {"-vf", scale + ":out_color_matrix=bt709:out_range=tv,format=yuv420p",
                       "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
    // VP9's good-quality modes take minutes for a few seconds at this size.
    if (c == Container::kWebm)
      a.insert(a.end(), {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-row-mt", "1",
                         "-deadline", "realtime", "-cpu-used", "8"});
    else
      a.insert(a.end(), {"-c:v", "libx264", "-crf", "16", "-preset", "medium", "-tune", "animation"});
  }
  a.insert(a.end(), {"-f", c == Container::kMp4 ? "mp4" : c == Container::kMkv ? "matroska" : "webm"});
  // A pipe cannot be sought back into to finish an MP4's index.
  if (to_pipe && c == Container::kMp4) a.insert(a.end(), {"-movflags", "frag_keyframe+empty_moov"});
  a.push_back(target);
  return a;
}

// The output as ffmpeg must read it: never an option, never a protocol.
std::string file_url(const std::string& path) {
  if (!path.empty() && path[0] == '/') return "file:" + path;
  return "file:./" + path;
}

std::string whole_file(int fd) {
  std::string text;
  char buf[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

// ffmpeg's one line that says most: a full disk wherever it is told, else its last line.
std::string telling_line(int fd) {
  std::string text = whole_file(fd);
  if (text.find("No space left on device") != std::string::npos) return "no space left on the device";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t nl = text.find_last_of('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

class Ffmpeg {
 public:
  ~Ffmpeg() {
    stop();
    if (log_ >= 0) ::close(log_);
  }

  // Starts ffmpeg with frames on its stdin and `stdout_fd` (or /dev/null) as its stdout.
  bool start(const std::vector<std::string>& args, int stdout_fd, std::string& error) {
    FILE* log = std::tmpfile();
    if (!log) {
      error = std::string("cannot make a file for ffmpeg's messages: ") + std::strerror(errno);
      return false;
    }
    log_ = ::dup(::fileno(log));
    std::fclose(log);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return false;
    }
    int devnull = -1;
    if (stdout_fd < 0) devnull = stdout_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, log_, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a Ctrl+C reaches us and we stop it; default
    // signal handling, since what we ignore would stay ignored.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    args0_ = args[0];
    const int rc = ::posix_spawnp(&pid_, args[0].c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (devnull >= 0) ::close(devnull);
    if (rc != 0) {
      ::close(fds[1]);
      pid_ = -1;
      error = rc == ENOENT ? "the " + args0_ + " program is not installed or not on PATH "
                             "(on Debian: apt-get install ffmpeg)"
                           : "cannot start " + args0_ + ": " + std::strerror(rc);
      return false;
    }
    input_ = fds[1];
    return true;
  }

  // False when ffmpeg has stopped reading, or on a signal.
  bool send(const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(input_, data, size);
      if (n < 0) {
        if (errno == EINTR && !Interrupts::caught()) continue;
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Ends the input and waits for ffmpeg; false with its last message if it failed.
  bool finish(std::string& error) {
    close_input();
    const int status = wait();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string message = telling_line(log_);
    error = args0_ + " failed" + (message.empty() ? std::string() : ": " + message);
    return false;
  }

  void stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    close_input();
    wait();
  }

 private:
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      if (Interrupts::caught()) ::kill(pid_, SIGTERM);
    }
    pid_ = -1;
    return status;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int log_ = -1;
  std::string args0_;
};

// ffmpeg does not always report a failed write: a disk that fills while it
// writes the frames can end with status 0 and a cut file. So what it wrote
// is read back (its packets counted, nothing decoded) before it is kept.
bool count_packets(const std::string& path, uint32_t& packets, std::string& error) {
  FILE* out = std::tmpfile();
  if (!out) {
    error = std::string("cannot make a file for ffprobe's answer: ") + std::strerror(errno);
    return false;
  }
  Ffmpeg probe;
  const bool ran = probe.start({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                                file_url(path)},
                               ::fileno(out), error) &&
                   probe.finish(error);
  const std::string answer = ran ? whole_file(::fileno(out)) : std::string();
  std::fclose(out);
  if (!ran) return false;
  unsigned long n = 0;
  if (std::sscanf(answer.c_str(), "%lu", &n) != 1) {
    error = "what ffmpeg wrote holds no readable video (no space left on the device?)";
    return false;
  }
  packets = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

int export_video(const IntroData& block, const ExportOptions& options) {
  Container container{};
  if (!container_of(options.output, container)) {
    std::fprintf(stderr, "%s: %s: the name must end in .mp4, .mkv or .webm (the kind of video to write)\n",
                 kCommand, options.output.c_str());
    return kExitUsage;
  }
  std::string error;
  uint32_t frames = 0;
  if (!recording_frames(block, options, frames, error)) {
    std::fprintf(stderr, "%s: %s\n", kCommand, error.c_str());
    return kExitUsage;
  }
  Interrupts interrupts;
  // A failed write into the pipe must come back as an error, not end us.
  const int pipe_signal[] = {SIGPIPE};
  ScopedSignals ignore_pipe_signal(pipe_signal, SIG_IGN);
  OutputFile out;
  if (!out.open(options.output, error)) {
    std::fprintf(stderr, "%s: %s\n", kCommand, error.c_str());
    return kExitFailed;
  }
  // A file of ours (the temporary) is named; a device or pipe is handed over.
  const bool in_place = out.working_path() == options.output;
  const std::string target = in_place ? "pipe:1" : file_url(out.working_path());
  Ffmpeg ffmpeg;
  if (!ffmpeg.start(ffmpeg_arguments(container, options.lossless, in_place, target),
                    in_place ? out.fd() : -1, error)) {
    out.discard();
    std::fprintf(stderr, "%s: %s\n", kCommand, error.c_str());
    return kExitFailed;
  }
  Progress progress("video", frames);
  std::vector<uint8_t> rgb;
  bool sent = true;
  HeadlessRun run;
  run.key_at = options.key_at;
  run.max_frames = frames;
  uint32_t sent_frames = 0;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    if (Interrupts::caught()) return false;
    screen_rgb(p.screen_bytes(), p.dac(), kScreenWidth, kScreenHeight, rgb);
    if (!ffmpeg.send(rgb.data(), rgb.size())) {
      sent = false;
      return false;
    }
    ++sent_frames;
    progress.update(frame);
    return true;
  };
  run_headless(block, run);
  progress.finish();
  if (Interrupts::caught()) {
    ffmpeg.stop();
    out.discard();
    return Interrupts::report(kCommand);
  }
  const bool encoded = ffmpeg.finish(error);
  if (Interrupts::caught()) {
    out.discard();
    return Interrupts::report(kCommand);
  }
  bool whole = true;
  if (encoded && sent && !in_place) {
    uint32_t packets = 0;
    whole = count_packets(out.working_path(), packets, error);
    if (whole && packets != sent_frames) {
      whole = false;
      error = "ffmpeg wrote " + std::to_string(packets) + " of the " + std::to_string(sent_frames) +
              " frames (no space left on the device?)";
    }
  }
  if (!encoded || !sent || !whole || !out.commit(error)) {
    if (encoded && !sent) error = "ffmpeg stopped reading frames";
    out.discard();
    std::fprintf(stderr, "%s: %s: %s\n", kCommand, options.output.c_str(), error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace retrace
