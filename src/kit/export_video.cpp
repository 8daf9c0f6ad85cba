// retrace export --video: every retrace, at 70.086 frames a second, encoded
// by the ffmpeg program. We send it the 320 x 200 frames in RGB; it scales
// them 5 x 6 by nearest neighbour (1600 x 1200, square pixels at 4:3).
// The sources' music goes with them, rendered here as the retraces count
// it, on a second pipe fed by a thread of its own.
// An .mp4 long enough is cut into parts encoded side by side, each by an
// ffmpeg of its own fed by a run of its own, then joined without
// re-encoding: x264 keeps one core busier alone than several threads.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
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
int cores() {
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return CPU_COUNT(&cpus);
  return 2;
}

int encoder_threads(Container c) {
  return std::clamp(cores() * 3 / 2, 1, c == Container::kWebm ? 5 : 8);
}

// What a reproducible video is encoded with, whatever the machine: x264's
// best on many cores (above), and harmless on two.
constexpr int kFixedThreads = 8;

// Parts of at least five seconds, one a core: each starts with a key frame,
// so at most one more every five seconds than x264 would place. A
// reproducible video has as many whatever the cores (up to kFixedParts),
// each on one thread: its bytes follow neither.
constexpr uint32_t kPartFrames = 5 * kRetraceMilliHz / 1000;
constexpr uint32_t kFixedParts = 8;

uint32_t video_parts(Container c, bool lossless, uint32_t frames, bool reproducible) {
  if (c != Container::kMp4 || lossless) return 1;
  const auto most = reproducible ? kFixedParts : static_cast<uint32_t>(cores());
  return std::clamp<uint32_t>(frames / kPartFrames, 1, most);
}

// The same bytes from the same frames, whatever the ffmpeg: no version in
// the file.
void add_bitexact(std::vector<std::string>& a, bool reproducible) {
  if (reproducible) a.insert(a.end(), {"-fflags", "+bitexact", "-flags", "+bitexact"});
}

// The frames as ffmpeg reads them: raw RGB on its stdin, 320 x 200, at the
// retrace rate.
void add_frames_input(std::vector<std::string>& a) {
  const std::string rate = std::to_string(kRetraceMilliHz) + "/1000";
  a.insert(a.end(), {"-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", "320x200"});
  a.insert(a.end(), {"-framerate", rate, "-i", "pipe:0"});
}

const char* const kScale = "scale=1600:1200:flags=neighbor";

// Ordinary players expect 4:2:0; say which colours the numbers mean.
void add_yuv420(std::vector<std::string>& a) {
  a.insert(a.end(),
           {"-vf", std::string(kScale) + ":out_color_matrix=bt709:out_range=tv,format=yuv420p",
            "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"});
}

// x264 spends most of its time on the bookkeeping of each 16 x 16 block,
// changed or not, so its fastest preset is the base: on flat pixel art that
// moves by whole pixels, sub-pixel search and RD decisions buy nothing.
// CABAC, three references and 8 x 8 partitions get most of the bytes back
// (ultrafast alone is twice the size) for a sixth more time; SSIM against
// the lossless export is that of "faster", three times slower, at the same
// crf. A key frame every ten seconds, as x264 means its default for
// ordinary rates, not every 3.6.
void add_x264(std::vector<std::string>& a, int threads) {
  a.insert(a.end(), {"-c:v", "libx264", "-crf", "15", "-preset", "ultrafast", "-tune", "animation",
                     "-g", std::to_string((10 * kRetraceMilliHz + 500) / 1000), "-x264-params",
                     "cabac=1:ref=3:partitions=p8x8", "-threads", std::to_string(threads)});
}

// AAC where MP4 players expect it: ffmpeg encodes the audio on the thread
// that feeds the video encoder, so the quicker of its AAC coders.
void add_aac(std::vector<std::string>& a) {
  a.insert(a.end(), {"-c:a", "aac", "-aac_coder", "fast", "-b:a", "160k"});
}

const std::vector<std::string> kQuiet = {"ffmpeg",    "-hide_banner", "-nostats",
                                         "-loglevel", "error",        "-y"};

// `audio`: where ffmpeg reads the music (raw 48 kHz stereo S16LE), or
// empty for a silent intro, whose video has no audio track.
// `reproducible`: the encoders' threads fixed (x264's and VP9's output
// follows their number) and ffmpeg's version left out of the file.
std::vector<std::string> ffmpeg_arguments(Container c, bool lossless, bool to_pipe,
                                          const std::string& target, const std::string& audio,
                                          bool reproducible) {
  std::vector<std::string> a = kQuiet;
  add_frames_input(a);
  if (!audio.empty()) {
    a.insert(a.end(), {"-f", "s16le", "-sample_rate", std::to_string(music::kSampleRate), "-ac",
                       "2", "-i", audio});
    // AAC in MP4, Opus for WebM and an ordinary MKV, FLAC (every sample
    // kept) for a lossless MKV.
    if (c == Container::kMp4)
      add_aac(a);
    else if (c == Container::kMkv && lossless)
      a.insert(a.end(), {"-c:a", "flac"});
    else
      a.insert(a.end(), {"-c:a", "libopus", "-b:a", "160k"});
  }
  const std::string scale = kScale;
  if (lossless && c == Container::kWebm) {
    // The fastest good-quality setting: lossless whatever the speed, and
    // slower ones gain little on pictures this flat.
    a.insert(a.end(), {"-vf", scale + ",format=gbrp", "-c:v", "libvpx-vp9", "-lossless", "1",
                       "-row-mt", "1", "-deadline", "good", "-cpu-used", "8"});
  } else if (lossless) {
    a.insert(a.end(), {"-vf", scale + ",format=rgb24", "-c:v", "libx264rgb", "-qp", "0", "-preset",
                       "medium"});
  } else {
    add_yuv420(a);
    // VP9's good-quality modes take minutes for a few seconds at this size.
    if (c == Container::kWebm)
      a.insert(a.end(), {"-c:v", "libvpx-vp9", "-crf", "24", "-b:v", "0", "-row-mt", "1",
                         "-deadline", "realtime", "-cpu-used", "8", "-threads",
                         std::to_string(reproducible ? kFixedThreads : encoder_threads(c))});
    else
      add_x264(a, reproducible ? kFixedThreads : encoder_threads(c));
  }
  add_bitexact(a, reproducible);
  a.insert(a.end(), {"-f", c == Container::kMp4   ? "mp4"
                           : c == Container::kMkv ? "matroska"
                                                  : "webm"});
  // A pipe cannot be sought back into to finish an MP4's index.
  if (to_pipe && c == Container::kMp4) a.insert(a.end(), {"-movflags", "frag_keyframe+empty_moov"});
  a.push_back(target);
  return a;
}

// One part's frames, encoded into our temporary (its descriptor 3) as NUT,
// which keeps every timestamp for the join.
std::vector<std::string> part_arguments(int threads, bool reproducible) {
  std::vector<std::string> a = kQuiet;
  add_frames_input(a);
  add_yuv420(a);
  add_x264(a, threads);
  add_bitexact(a, reproducible);
  a.insert(a.end(), {"-f", "nut", "file:/dev/fd/3"});
  return a;
}

// The music of a video in parts: AAC into an MP4 of its own (which, unlike
// NUT, keeps where the last packet's samples end) in our temporary.
std::vector<std::string> music_arguments(bool reproducible) {
  std::vector<std::string> a = kQuiet;
  a.insert(a.end(), {"-f", "s16le", "-sample_rate", std::to_string(music::kSampleRate), "-ac", "2",
                     "-i", "pipe:0"});
  add_aac(a);
  add_bitexact(a, reproducible);
  a.insert(a.end(), {"-f", "ipod", "file:/dev/fd/3"});
  return a;
}

// The join: the list of parts at descriptor 3, the music (when `music`) at
// 4, both copied as they are.
std::vector<std::string> join_arguments(bool music, bool to_pipe, const std::string& target,
                                        bool reproducible) {
  std::vector<std::string> a = kQuiet;
  a.insert(a.end(), {"-f", "concat", "-safe", "0", "-i", "file:/dev/fd/3"});
  if (music) a.insert(a.end(), {"-i", "file:/dev/fd/4", "-map", "0:v", "-map", "1:a"});
  a.insert(a.end(), {"-c", "copy"});
  add_bitexact(a, reproducible);
  a.insert(a.end(), {"-f", "mp4"});
  if (to_pipe) a.insert(a.end(), {"-movflags", "frag_keyframe+empty_moov"});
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

// A file of our own that ffmpeg writes or reads by descriptor, gone once closed.
struct Scratch {
  FILE* file = std::tmpfile();
  ~Scratch() {
    if (file) std::fclose(file);
  }
  int fd() const { return ::fileno(file); }
};

// Whatever happens, the threads end before we go on: a stop or a failure
// closes the pipes they write.
struct JoinAll {
  std::vector<std::thread>& threads;
  ~JoinAll() {
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
};

// Signals are the main thread's, which stops ffmpeg and so this thread.
void block_signals() {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

// What an encoding did: whether it `started`, was `stopped` by a signal,
// else `encoded` (ffmpeg's status), whether every frame and the music were
// `sent`, and how many frames.
struct Encoding {
  bool started = false;  // else `error` says what kept it from starting
  bool stopped = false;
  bool encoded = false;
  bool sent = true;
  bool music_sent = true;
  uint32_t frames = 0;
};

// The music rendered as fast as `send` takes it, as little-endian S16: it
// ends where the frames end, faded where the intro ends there.
bool send_music(const IntroMusic& music, uint32_t first, uint32_t last, bool ends,
                const std::function<bool(const uint8_t*, size_t)>& send) {
  std::vector<uint8_t> bytes;
  return render_span(music, first, last, ends, [&](const int16_t* s, size_t frames) {
    bytes.resize(frames * music::kChannels * 2);
    for (size_t i = 0; i < frames * music::kChannels; ++i) {
      const auto v = static_cast<uint16_t>(s[i]);
      bytes[2 * i] = static_cast<uint8_t>(v);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return send(bytes.data(), bytes.size());
  });
}

// The whole video from one ffmpeg, the music on a pipe of its own.
Encoding encode_whole(const IntroData& block, const ExportOptions& options, Container container,
                      uint32_t first, uint32_t last, const std::optional<IntroMusic>& music,
                      bool ends, OutputFile& out, std::string& error) {
  Encoding r;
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
      error = std::string("cannot make a pipe: ") + std::strerror(errno);
      return r;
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
    return r;
  }
  r.started = true;
  std::vector<std::thread> threads;
  JoinAll join{threads};
  if (music) {
    threads.emplace_back([&, fd = audio[1]] {
      block_signals();
      r.music_sent = send_music(*music, first, last, ends, [&](const uint8_t* d, size_t n) {
        return write_to_pipe(fd, d, n, stop_asked);
      });
      ::close(fd);
    });
  }
  std::vector<uint8_t> rgb;
  play_recording(block, options, first, last, "video", [&](const HeadlessPlatform& p, uint32_t) {
    screen_rgb(p.screen_bytes(), p.dac(), kScreenWidth, kScreenHeight, rgb);
    if (!ffmpeg.send(rgb.data(), rgb.size())) {
      r.sent = false;
      return false;
    }
    ++r.frames;
    return true;
  });
  if (stop_asked()) {
    ffmpeg.stop();
    r.stopped = true;
    return r;
  }
  // ffmpeg reads both pipes to their ends before it ends.
  r.encoded = ffmpeg.finish(error);
  return r;
}

// The video in `parts` parts encoded side by side, each by an ffmpeg fed by
// a run of its own (played unseen up to its first retrace), and the music
// by one more; then one ffmpeg joins them, copying.
Encoding encode_in_parts(const IntroData& block, const ExportOptions& options, uint32_t first,
                         uint32_t last, uint32_t parts, const std::optional<IntroMusic>& music,
                         bool ends, OutputFile& out, std::string& error) {
  Encoding r;
  const auto runs = split_frames(first, last, parts);
  const int threads =
      options.reproducible ? 1 : std::clamp(cores() / static_cast<int>(runs.size()), 1, 8);
  std::vector<std::unique_ptr<Scratch>> files;
  std::vector<std::unique_ptr<ChildProcess>> encoders;
  for (size_t k = 0; k < runs.size() + (music ? 1 : 0); ++k) {
    files.push_back(std::make_unique<Scratch>());
    if (!files.back()->file) {
      error = std::string("cannot make a temporary file: ") + std::strerror(errno);
      return r;
    }
    encoders.push_back(std::make_unique<ChildProcess>(kFfmpegHint, stop_asked));
    const auto args = k < runs.size() ? part_arguments(threads, options.reproducible)
                                      : music_arguments(options.reproducible);
    if (!encoders.back()->start(args, -1, error, {files.back()->fd()}))
      return r;  // those started stop as they go
  }
  r.started = true;
  std::atomic<bool> failed{false};
  std::atomic<uint32_t> done{0};
  std::mutex progress_lock;
  Progress progress("video", last - first + 1);
  std::vector<uint8_t> part_sent(runs.size(), 1);
  const auto feed = [&](size_t k) {
    std::vector<uint8_t> rgb;
    play_span(block, options, runs[k].first, runs[k].second,
              [&](const HeadlessPlatform& p, uint32_t) {
                if (failed) return false;
                screen_rgb(p.screen_bytes(), p.dac(), kScreenWidth, kScreenHeight, rgb);
                if (!encoders[k]->send(rgb.data(), rgb.size())) {
                  part_sent[k] = 0;
                  failed = true;
                  return false;
                }
                const uint32_t n = ++done;
                std::lock_guard<std::mutex> hold(progress_lock);
                progress.update(n);
                return true;
              });
  };
  {
    std::vector<std::thread> workers;
    JoinAll join{workers};
    if (music) {
      workers.emplace_back([&] {
        block_signals();
        r.music_sent = send_music(*music, first, last, ends, [&](const uint8_t* d, size_t n) {
          return encoders.back()->send(d, n);
        });
      });
    }
    for (size_t k = 1; k < runs.size(); ++k) {
      workers.emplace_back([&, k] {
        block_signals();
        feed(k);
      });
    }
    feed(0);
  }
  progress.finish();
  r.frames = done;
  r.sent = std::all_of(part_sent.begin(), part_sent.end(), [](uint8_t s) { return s != 0; });
  if (stop_asked()) {
    for (auto& e : encoders) e->stop();
    r.stopped = true;
    return r;
  }
  for (auto& e : encoders) {
    if (!e->finish(error)) return r;
  }
  if (!r.sent || !r.music_sent) {
    r.encoded = true;  // what failed is said below
    return r;
  }
  // The list of parts, each at its descriptor, each but the last with its
  // length, so that the next starts exactly where it ends.
  Scratch list;
  if (!list.file) {
    error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return r;
  }
  std::vector<int> passed = {list.fd()};
  if (music) passed.push_back(files.back()->fd());
  std::string text = "ffconcat version 1.0\n";
  for (size_t k = 0; k < runs.size(); ++k) {
    text += "file 'file:/dev/fd/" + std::to_string(3 + passed.size()) + "'\n";
    passed.push_back(files[k]->fd());
    char length[64];
    const uint32_t frames = runs[k].second - runs[k].first + 1;
    std::snprintf(length, sizeof length, "duration %.6f\n",
                  frames * 1000.0 / static_cast<double>(kRetraceMilliHz));
    if (k + 1 < runs.size()) text += length;
  }
  if (std::fputs(text.c_str(), list.file) == EOF || std::fflush(list.file) != 0) {
    error = std::string("cannot write a temporary file: ") + std::strerror(errno);
    return r;
  }
  const bool in_place = out.in_place();
  std::string target = "pipe:1";
  if (!in_place) {
    target = "file:/dev/fd/" + std::to_string(3 + passed.size());
    passed.push_back(out.fd());
  }
  ChildProcess join = ffmpeg_process();
  r.encoded = join.start(join_arguments(music.has_value(), in_place, target, options.reproducible),
                         in_place ? out.fd() : -1, error, passed) &&
              join.finish(error);
  if (stop_asked()) r.stopped = true;
  return r;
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
  // A failed write into a pipe comes back as an error: the kit ignores
  // SIGPIPE (main).
  OutputFile out;
  if (!out.open_user_named(options.output, {}, error)) return failed(kCommand, error);
  const bool ends = timeline.end != 0 && last == timeline.end;
  const uint32_t parts =
      video_parts(container, options.lossless, last - first + 1, options.reproducible);
  const Encoding r =
      parts > 1 ? encode_in_parts(block, options, first, last, parts, music, ends, out, error)
                : encode_whole(block, options, container, first, last, music, ends, out, error);
  if (!r.started) {
    out.discard();
    return failed(kCommand, error);
  }
  if (r.stopped || stop_asked()) {
    out.discard();
    return stopped(kCommand);
  }
  bool whole = true;
  if (r.encoded && r.sent && !out.in_place()) {
    uint32_t packets = 0;
    whole = count_packets(out.fd(), packets, error);
    if (whole && packets != r.frames) {
      whole = false;
      error = "ffmpeg wrote " + std::to_string(packets) + " of the " + std::to_string(r.frames) +
              " frames (no space left on the device?)";
    }
  }
  if (r.encoded && r.sent && !r.music_sent) {
    whole = false;
    error = "ffmpeg stopped reading the music";
  }
  if (!r.encoded || !r.sent || !whole || !out.commit(error)) {
    if (r.encoded && !r.sent) error = "ffmpeg stopped reading frames";
    out.discard();
    // The read-back too is cut short by a stop signal: that, not its failure, is the news.
    return failed(kCommand, out.shown() + ": " + error);
  }
  return kExitOk;
}

}  // namespace retrace
