#pragma once
// An intro's music on a desktop machine, written once for every backend:
// the machine tells it when its retrace clock starts and when the intro
// ends; the backend gives it a sound device (AudioOutput) that asks for
// frames from a thread of its own. Between the two, AudioSync keeps the
// music on the retrace clock. No music: no device is ever opened.
#include <cstdint>
#include <memory>
#include <string>

#include "music/music.h"
#include "platform/desktop/audio_sync.h"

namespace retrace {

// A backend's sound device: 48,000 Hz, stereo, signed 16-bit.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  // Opens the device and has it ask `sync` for frames from its own thread,
  // with lock() held; false when there is none (the music is then silent,
  // never an error).
  virtual bool open(AudioSync& sync) = 0;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // How long a frame handed over now takes to be heard, at most.
  virtual uint64_t latency_ns() const = 0;
  // What plays it, for --stats: "PulseAudio", "SDL's alsa", ...
  virtual std::string name() const = 0;
  // Stops asking and closes the device.
  virtual void close() = 0;
};

class DesktopMusic {
 public:
  // The most frames a device may ask for at once without splitting.
  static constexpr size_t kMaxRequest = 4096;

  explicit DesktopMusic(std::unique_ptr<AudioOutput> output);
  ~DesktopMusic();
  DesktopMusic(const DesktopMusic&) = delete;
  DesktopMusic& operator=(const DesktopMusic&) = delete;

  // The music of the runs from now on, starting at retrace `start` as trace
  // counts them; null: none. The module must outlive its use here. Opens
  // the device the first time there is music.
  void set(const music::Module* module, uint32_t start);
  bool has_music() const { return module_ != nullptr; }

  // The next run's music, ready where it is due when its retrace clock
  // starts with the first wait returning at retrace `from` (1: from the
  // start). Rendering up to there may take a while for a late `from`:
  // this comes before the clock starts.
  void prepare(uint32_t from);
  // That clock started at `clock_start_ns` (the machine's monotonic clock,
  // the device's too): the music plays.
  void clock_started(uint64_t clock_start_ns);

  // The intro ends (text mode, or a replay takes over): a fade of a few
  // milliseconds, waited for until heard, then silence.
  void end();
  // Starts that fade and returns at once; end() then waits for it.
  void fade();

  // Whether a device plays, and how the music kept to the clock.
  bool playing() const { return open_; }
  // The device's name, once it plays.
  std::string device() const { return open_ ? output_->name() : std::string(); }
  // When the last run's music frame 0 was due (or is), on the monotonic clock.
  int64_t zero_ns() const { return zero_ns_; }
  AudioSyncStats stats();

 private:
  // The renderer as AudioSync's stream.
  class Stream final : public MusicStream {
   public:
    explicit Stream(const music::Module& module) : renderer(module) {}
    void render(int16_t* out, size_t frames) override { renderer.render(out, frames); }
    void skip(uint64_t frames) override { renderer.seek(renderer.sample() + frames); }
    music::Renderer renderer;
  };

  std::unique_ptr<AudioOutput> output_;
  AudioSync sync_{kMaxRequest};
  bool tried_ = false;  // to open the device
  bool open_ = false;
  const music::Module* module_ = nullptr;
  uint32_t start_ = 0;
  uint32_t from_ = 1;
  int64_t zero_ns_ = 0;
  std::unique_ptr<Stream> stream_;  // the run's, while the device may use it
  bool sounding_ = false;           // the device's thread may be using stream_
};

}  // namespace retrace
