/*
 * Plays an intro headless and prints a line of hashes per retrace, with PNG frames and music
 * hashes when asked. add_trace_command binds the command line to a TraceOptions, which its
 * callback hands to trace. trace loads the block, opens the frames folder and lets run_headless
 * drive the rest through on_frame, which prints, saves and says whether to go on. How the run
 * ended is read afterwards from the stop signals, the shared failure text and the result, in that
 * order.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/png_io.h"
#include "formats/sha256.h"
#include "host/files.h"
#include "host/paths.h"
#include "host/scoped_signals.h"
#include "kit/commands.h"
#include "kit/intro_input.h"
#include "kit/intro_music.h"
#include "kit/number_options.h"
#include "kit/outcome.h"
#include "kit/timeline.h"
#include "platform/headless/headless_run.h"
#include "platform/vga.h"

namespace retrace {

namespace {

struct TraceOptions {
  std::string block;
  std::vector<uint32_t> key_at;
  uint32_t max_frames = 100000;
  std::string frames_dir;
  bool audio = false;
};

// The SHA-256 of the music that plays during each retrace, in order: the
// samples from its start to the next one's, as 16-bit little-endian
// stereo; those of no bytes where no music plays.
class AudioHashes {
 public:
  AudioHashes(std::optional<IntroMusic> music, uint32_t end) : music_(std::move(music)), end_(end) {
    if (!music_) return;
    renderer_.emplace(music_->module);
    // end_ is the last retrace with music, so the music's end is the first sample of the retrace
    // after it. With the music starting at retrace 40 and end_ at 100, that is first_sample(61),
    // and the fade falls inside retrace 100. When the intro ends before its music starts, there is
    // nothing to end.
    if (end_ >= music_->retrace) renderer_->end_at(music::first_sample(end_ + 1 - music_->retrace));
  }

  std::string next(uint32_t frame) {
    // The renderer is left untouched here, so its first sample still falls on retrace
    // music_->retrace.
    if (!renderer_ || frame < music_->retrace) return sha256_hex(nullptr, 0);
    const uint64_t k = frame - music_->retrace;
    // Subtracting two rounded-up positions keeps the lengths from drifting: retraces 0 to 6 after
    // the start take 685 samples each, and retrace 7 takes 5479 - 4795 = 684.
    const size_t frames = static_cast<size_t>(music::first_sample(k + 1) - music::first_sample(k));
    samples_.resize(frames * music::kChannels);
    // Rendering goes on from where the last call stopped, so next must be called once for each
    // retrace from the music's start, in order; a skipped one would shift the later hashes.
    renderer_->render(samples_.data(), frames);
    bytes_.resize(samples_.size() * 2);
    for (size_t i = 0; i < samples_.size(); ++i) {
      // The bytes are split by hand so that the hash does not depend on the machine's byte order:
      // -2 becomes FE FF.
      const auto v = static_cast<uint16_t>(samples_[i]);
      bytes_[2 * i] = static_cast<uint8_t>(v);
      bytes_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    return sha256_hex(bytes_.data(), bytes_.size());
  }

 private:
  std::optional<IntroMusic> music_;
  uint32_t end_;
  std::optional<music::Renderer> renderer_;
  std::vector<int16_t> samples_;
  std::vector<uint8_t> bytes_;
};

std::string hashes(const HeadlessPlatform& p) {
  return sha256_hex(p.screen_bytes(), kScreenBytes) + " " + sha256_hex(p.dac(), kDacBytes);
}

// Frame files are named by trace itself: a link found at one is refused.
bool write_frame_png(const HeadlessPlatform& p, const Folder& dir, uint32_t frame,
                     std::string& error) {
  IndexedImage image;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.pixels.assign(p.screen_bytes(), p.screen_bytes() + kScreenBytes);
  image.palette = dac_palette(p.dac());
  std::vector<uint8_t> png;
  char name[32];
  // At least six digits keep the names in frame order when sorted, up to frame 999999; even a
  // ten-digit number fits in name.
  std::snprintf(name, sizeof name, "frame-%06u.png", frame);
  return encode_indexed_png(image, true, png, error) &&
         save_command_file(dir, name, png, AtLink::kRefuse, error);
}

const char* const kTrace = "retrace trace";

int trace(const TraceOptions& o) {
  const char* command = kTrace;
  StopSignals stop;
  if (o.frames_dir == "-") {
    report(command, "--frames-dir -: the frames are files in a folder");
    return kExitUsage;
  }
  IntroData block;
  IntroInput input;
  if (!load_intro_or_report(command, o.block, block, &input)) return kExitFailed;
  // A folder that cannot be made is bad input like a bad block: status 1.
  Folder frames;
  // Filled by opening the folder or by on_frame; after the run, a non-empty text means that a
  // frame could not be saved.
  std::string failure;
  if (!o.frames_dir.empty()) {
    if (!frames.open(o.frames_dir, true, failure)) return failed(command, failure);
    add_inputs(o.block, input, frames.inputs);
  }
  // The music ends with the intro, where its keys end it.
  std::optional<AudioHashes> audio;
  if (o.audio) {
    const Timeline t = intro_timeline(block, o.key_at);
    // With no end, the limit is one below the largest value because AudioHashes adds 1 to it,
    // which would otherwise wrap to 0.
    audio.emplace(intro_music(input.music, t), t.end != 0 ? t.end : UINT32_MAX - 1);
  }
  uint32_t written = 0;
  HeadlessRun run;
  run.key_at = o.key_at;
  run.max_frames = o.max_frames;
  run.on_frame = [&](const HeadlessPlatform& p, uint32_t frame) {
    if (stop_asked()) return false;
    if (audio) {
      std::printf("frame %u %s %s\n", frame, hashes(p).c_str(), audio->next(frame).c_str());
    } else {
      std::printf("frame %u %s\n", frame, hashes(p).c_str());
    }
    // Standard output gone (a full disk, a closed pipe): no use going on.
    if (std::ferror(stdout)) return false;
    // The frame's line is already printed when its PNG fails, but written still names the frame
    // before.
    if (!o.frames_dir.empty() && !write_frame_png(p, frames, frame, failure)) return false;
    written = frame;
    return true;
  };
  run.on_final = [](const HeadlessPlatform& p) { std::printf("final %s\n", hashes(p).c_str()); };
  const HeadlessResult result = run_headless(block, run);
  if (stop_asked()) {
    std::fflush(stdout);
    frames.remove_if_made();
    // The frames written are whole files, kept like the lines printed.
    std::string kept;
    if (!o.frames_dir.empty() && written > 0)
      kept = "; frames 1.." + std::to_string(written) + " are in " + shown_path(o.frames_dir);
    const int s = StopSignals::caught();
    std::fprintf(stderr, "%s: stopped by %s after frame %u%s\n", command, signal_name(s), written,
                 kept.c_str());
    return exit_status_for_signal(s);
  }
  if (!failure.empty()) {
    std::fflush(stdout);
    frames.remove_if_made();
    return failed(command, failure);
  }
  if (result.stopped) {
    std::printf("stopped %u\n", result.frames);
  } else {
    std::printf("text ");
    // unsigned char keeps bytes from 0x80 up at two digits; a signed char would print B0 as
    // ffffffb0.
    for (unsigned char c : result.text) std::printf("%02x", c);
    std::printf("\nexit %d\n", result.exit_code);
  }
  return kExitOk;  // a failed write to standard output is reported by main
}

}  // namespace

void add_trace_command(CLI::App& app, int& status) {
  auto* cmd = app.add_subcommand(
      "trace",
      "Play an intro headless and print a SHA-256 of the screen and the DAC at every retrace");
  // Parsing happens after this function returns: the callback's copy of the pointer keeps alive
  // the fields the options write to, and status must outlive the parse as well.
  auto o = std::make_shared<TraceOptions>();
  cmd->add_option("BLOCK", o->block, kBlockArgument)->required();
  add_key_at_option(*cmd, o->key_at,
                    "queue a keystroke as retrace N returns (0: before the start); repeatable");
  cmd->add_option("--max-frames", o->max_frames, "stop after this many retraces")
      ->capture_default_str()
      ->check(frame_number("a number of retraces, from 1"));
  cmd->add_option("--frames-dir", o->frames_dir,
                  "also write every frame as an indexed PNG frame-NNNNNN.png here (the folder is "
                  "made if missing; a link at a frame's name is refused, never followed)");
  cmd->add_flag("--audio", o->audio,
                "add to each frame line a SHA-256 of the music that plays during that retrace");
  cmd->footer(
      "Prints 'frame K SCREEN DAC' per retrace, then 'final SCREEN DAC', 'text HEX' and\n"
      "'exit CODE'; or 'stopped N' when --max-frames ends the run first.\n"
      "With --audio the line is 'frame K SCREEN DAC AUDIO': AUDIO hashes the samples of the\n"
      "sources' [music] from that retrace's start to the next one's, rendered at 48,000 Hz as\n"
      "signed 16-bit little-endian stereo (left first), fading out over 5 ms where the\n"
      "intro ends; no bytes (e3b0c442...) before the music starts or without [music].\n" +
      std::string(kSourcesRule));
  cmd->callback([o, &status] { status = trace(*o); });
}

}  // namespace retrace
