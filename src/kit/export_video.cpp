// retrace export --video: every retrace, at 70.086 frames a second, encoded
// by the ffmpeg program. We send it the 320 x 200 frames in RGB; it scales
// them 5 x 6 by nearest neighbour (1600 x 1200, square pixels at 4:3).
// The sources' music goes with them, rendered here as the retraces count
// it, on a second pipe fed by a thread of its own.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/child_process.h"
#include "host/files.h"
#include "host/paths.h"
#include "kit/commands.h"
#include "kit/exporters.h"
#include "kit/intro_music.h"
#include "kit/media_common.h"
#include "kit/outcome.h"

namespace retrace {

namespace {

const char* const kVideoCommand = "retrace export --video";

enum class Container { kMp4, kMkv, kWebm };

bool container_of(const std::string& path, Container& c) {
  // Standard output has no name to tell: Matroska, which streams.
  if (path == "-") {
    c = Container::kMkv;
    return true;
  }
  const std::string ext = lower_extension(path);
  if (ext == "mp4")
    c = Container::kMp4;
  else if (ext == "mkv")
    c = Container::kMkv;
  else if (ext == "webm")
    c = Container::kWebm;
  else
    return false;
  return true;
}

// Both encoders' own choice (one and a half threads a core) is right on a
// few cores, but on many they spend more time handing work between threads
// than encoding: x264 gets slower beyond 8, VP9 (whose frames are encoded
// one at a time, rows in parallel) beyond 5.
int encoder_threads(Container c) {
  cpu_set_t cpus;
  int n = 2;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) n = CPU_COUNT(&cpus);
  return std::clamp(n * 3 / 2, 1, c == Container::kWebm ? 5 : 8);
}

// What a reproducible video is encoded with, whatever the machine: x264's
// best on many cores (above), and harmless on two.
constexpr int kFixedThreads = 8;

// `audio`: where ffmpeg reads the music (raw 48 kHz stereo S16LE), or
// empty for a silent intro, whose video has no audio track.
// `reproducible`: the encoders' threads fixed (x264's and VP9's output
// follows their number) and ffmpeg's version left out of the file.
std::vector<std::string> ffmpeg_arguments(Container c, bool lossless, bool to_pipe,
                                          const std::string& target, const std::string& audio,
                                          bool reproducible) {
  std::vector<std::string> a = {"ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-y"};
  // The frames: raw RGB on our pipe, 320 x 200, at the retrace rate.
  const std::string rate = std::to_string(kRetraceMilliHz) + "/1000";
  a.insert(a.end(), {"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200"});
  a.insert(a.end(), {"-framerate", rate, "-i", "pipe:0"});
  if (!audio.empty()) {
    a.insert(a.end(), {"-f", "s16le", "-sample_rate", std::to_string(music::kSampleRate), "-ac",
                       "2", "-i", audio});
    // AAC where MP4 players expect it, Opus for WebM and an ordinary MKV,
    // FLAC (every sample kept) for a lossless MKV.
    if (c == Container::kMp4)
      // ffmpeg encodes the audio on the thread that feeds the video
      // encoder: the quicker of its AAC coders.
      a.insert(a.end(), {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "160k"});
    else if (c == Container::kMkv && lossless)
      a.insert(a.end(), {"-c:a", "flac"});
    else
      a.insert(a.end(), {"-c:a", "libopus", "-b:a", "160k"});
  }
  const std::string scale = "scale=1600:1200:flags=neighbor";
  if (lossless && c == Container::kWebm) {
    // The fastest good-quality setting: lossless whatever the speed, and
    // slower ones gain little on pictures this flat.
    a.insert(a.end(), {"-vf", scale + ",format=gbrp", "-c:v", "libvpx-vp9", "-lossless", "1",
                       "-row-mt", "1", "-deadline", "good", "-cpu-used", "8"});
  } else if (lossless) {
    a.insert(a.end(), {"-vf", scale + ",format=rgb24", "-c:v", "libx264rgb", "-qp", "0", "-preset",
                       "medium"});
  } else {
    // Ordinary players expect 4:2:0; say which colours the numbers mean.
    a.insert(a.end(), {"-vf", scale + ":out_color_matrix=bt709:out_range=tv,format=yuv420p",
                       "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
    // VP9's good-quality modes take minutes for a few seconds at this size.
    if (c == Container::kWebm)
      a.insert(a.end(), {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-row-mt", "1",
                         "-deadline", "realtime", "-cpu-used", "8"});
    else
      // As close to "medium" at -crf 16 as makes no visible difference
      // (SSIM against the lossless export), in half the time.
      a.insert(a.end(),
               {"-c:v", "libx264", "-crf", "15", "-preset", "faster", "-tune", "animation"});
    a.insert(a.end(),
             {"-threads", std::to_string(reproducible ? kFixedThreads : encoder_threads(c))});
  }
  if (reproducible) a.insert(a.end(), {"-fflags", "+bitexact", "-flags", "+bitexact"});
  a.insert(a.end(), {"-f", c == Container::kMp4   ? "mp4"
                           : c == Container::kMkv ? "matroska"
                                                  : "webm"});
  // A pipe cannot be sought back into to finish an MP4's index.
  if (to_pipe && c == Container::kMp4) a.insert(a.end(), {"-movflags", "frag_keyframe+empty_moov"});
  a.push_back(target);
  return a;
}

// Our temporary as ffmpeg and ffprobe reach it: the file we opened, handed
// over as their descriptor 3, so no name is looked up again (one swapped
// for a link meanwhile cannot send the video elsewhere), and never an
// option or a protocol.
const char* const kPassedFile = "file:/dev/fd/3";

// They stop when the export is stopped.
ChildProcess ffmpeg_process() { return ChildProcess(kFfmpegHint, stop_asked); }

// ffmpeg does not always report a failed write: a disk that fills while it
// writes the frames can end with status 0 and a cut file. So what it wrote
// is read back (its packets counted, nothing decoded) before it is kept.
bool count_packets(int file, uint32_t& packets, std::string& error) {
  FILE* out = std::tmpfile();
  if (!out) {
    error = std::string("cannot make a file for ffprobe's answer: ") + std::strerror(errno);
    return false;
  }
  ChildProcess probe = ffmpeg_process();
  const bool ran =
      probe.start({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                   "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", kPassedFile},
                  ::fileno(out), error, {file}) &&
      probe.finish(error);
  const std::string answer = ran ? read_from_start(::fileno(out)) : std::string();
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
  const char* const kCommand = options.command.empty() ? kVideoCommand : options.command.c_str();
  Container container{};
  if (!container_of(options.output, container)) {
    report(kCommand, shown_path(options.output) +
                         ": the name must end in .mp4, .mkv or .webm (the kind of video to write)");
    return kExitUsage;
  }
  std::string error;
  uint32_t first = 0, last = 0;
  Timeline timeline;
  if (!recording_frames(block, options, first, last, error, &timeline)) {
    report(kCommand, error);
    return kExitUsage;
  }
  const std::optional<IntroMusic> music = intro_music(options.music, timeline);
  // ffprobe checks what ffmpeg wrote, after the whole encode: both must be there first.
  for (const char* program : {"ffmpeg", "ffprobe"}) {
    if (!program_on_path(program, kFfmpegHint, error)) return failed(kCommand, error);
  }
  // A failed write into the pipe comes back as an error: the kit ignores
  // SIGPIPE (main).
  OutputFile out;
  if (!out.open_user_named(options.output, {}, error)) return failed(kCommand, error);
  // Our temporary is handed over open; a device or pipe becomes ffmpeg's stdout.
  const bool in_place = out.in_place();
  const std::string target = in_place ? "pipe:1" : kPassedFile;
  std::vector<int> passed;
  if (!in_place) passed.push_back(out.fd());
  // The music's pipe comes after our temporary: descriptor 3 or 4.
  int audio[2] = {-1, -1};
  std::string audio_input;
  if (music) {
    if (::pipe2(audio, O_CLOEXEC) != 0) {
      out.discard();
      return failed(kCommand, std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    audio_input = "pipe:" + std::to_string(3 + passed.size());
    passed.push_back(audio[0]);
  }
  ChildProcess ffmpeg = ffmpeg_process();
  const bool started = ffmpeg.start(ffmpeg_arguments(container, options.lossless, in_place, target,
                                                     audio_input, options.reproducible),
                                    in_place ? out.fd() : -1, error, passed);
  if (audio[0] >= 0) ::close(audio[0]);
  if (!started) {
    if (audio[1] >= 0) ::close(audio[1]);
    out.discard();
    return failed(kCommand, error);
  }
  // The music, rendered as fast as ffmpeg takes it: it ends where the
  // frames end, faded where the intro ends there.
  bool audio_sent = true;
  std::thread audio_writer;
  if (music) {
    const bool ends = timeline.end != 0 && last == timeline.end;
    audio_writer = std::thread([&, fd = audio[1], ends] {
      // Signals are the main thread's, which stops ffmpeg and so this.
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      std::vector<uint8_t> bytes;
      audio_sent = render_span(*music, first, last, ends, [&](const int16_t* s, size_t frames) {
        bytes.resize(frames * music::kChannels * 2);
        for (size_t i = 0; i < frames * music::kChannels; ++i) {
          const auto v = static_cast<uint16_t>(s[i]);
          bytes[2 * i] = static_cast<uint8_t>(v);
          bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        return write_to_pipe(fd, bytes.data(), bytes.size(), stop_asked);
      });
      ::close(fd);
    });
  }
  // However the frames end, the music's writer ends too before we go on:
  // a stop or a failure closes ffmpeg's end of its pipe.
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{audio_writer};
  std::vector<uint8_t> rgb;
  bool sent = true;
  uint32_t sent_frames = 0;
  const auto send = [&](const HeadlessPlatform& p, uint32_t) {
    screen_rgb(p.screen_bytes(), p.dac(), kScreenWidth, kScreenHeight, rgb);
    if (!ffmpeg.send(rgb.data(), rgb.size())) {
      sent = false;
      return false;
    }
    ++sent_frames;
    return true;
  };
  play_recording(block, options, first, last, "video", send);
  if (stop_asked()) {
    ffmpeg.stop();
    if (audio_writer.joinable()) audio_writer.join();
    out.discard();
    return stopped(kCommand);
  }
  // ffmpeg reads both pipes to their ends before it ends.
  const bool encoded = ffmpeg.finish(error);
  if (audio_writer.joinable()) audio_writer.join();
  if (stop_asked()) {
    out.discard();
    return stopped(kCommand);
  }
  bool whole = true;
  if (encoded && sent && !in_place) {
    uint32_t packets = 0;
    whole = count_packets(out.fd(), packets, error);
    if (whole && packets != sent_frames) {
      whole = false;
      error = "ffmpeg wrote " + std::to_string(packets) + " of the " + std::to_string(sent_frames) +
              " frames (no space left on the device?)";
    }
  }
  if (encoded && sent && !audio_sent) {
    whole = false;
    error = "ffmpeg stopped reading the music";
  }
  if (!encoded || !sent || !whole || !out.commit(error)) {
    if (encoded && !sent) error = "ffmpeg stopped reading frames";
    out.discard();
    // The read-back too is cut short by a stop signal: that, not its failure, is the news.
    return failed(kCommand, out.shown() + ": " + error);
  }
  return kExitOk;
}

}  // namespace retrace
