#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sdl/monotonic_clock.h"
#include "platform/sdl/pulse_audio.h"

namespace retrace {

namespace {

void say_nothing(const char*, int, const char*, int, const char*, ...) {}

bool library_loads(const char* soname) {
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// SDL's sound drivers whose libraries this machine has, in SDL's own order.
// The Linux player reaches them through stand-ins that report a missing
// library's functions as succeeding where ALSA's return 0 for success, so
// SDL must never try a driver whose library is not there: it would crash.
std::string drivers_present() {
  std::string drivers;
  if (library_loads("libpulse-simple.so.0") && library_loads("libpulse.so.0")) {
    drivers = "pulseaudio";
  }
  if (library_loads("libasound.so.2")) drivers += drivers.empty() ? "alsa" : ",alsa";
  return drivers;
}

class SdlAudio final : public AudioOutput {
 public:
  ~SdlAudio() override { close(); }

  bool open(AudioSync& sync) override {
    sync_ = &sync;
    // No sound card is silence, not lines on the terminal: ALSA's own
    // complaints and SDL's notes on its drivers stay unsaid.
    snd_lib_error_set_handler(&say_nothing);
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
    // One asked for by name (the tests' disk writer) is the user's choice.
    const char* asked = std::getenv("SDL_AUDIODRIVER");
    if (asked == nullptr || *asked == 0) {
      const std::string drivers = drivers_present();
      if (drivers.empty()) return false;  // no sound system: silence
      SDL_SetHint(SDL_HINT_AUDIODRIVER, drivers.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    // The disk writer writes each request out as soon as it has it (a
    // device plays it after the one it is playing), through stdio, and
    // sleeps whole milliseconds between requests. Requests of 2,048 frames
    // (two of stdio's 4 KiB blocks) reach its file at once, never a request
    // late, and drift by 1.6% (512 would drift by 4%).
    const char* driver = SDL_GetCurrentAudioDriver();
    const bool disk = driver != nullptr && std::strcmp(driver, "disk") == 0;
    SDL_AudioSpec want{};
    want.freq = kMusicRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = disk ? 2048 : 512;  // 42.7 or 10.7 ms
    want.callback = &SdlAudio::pull;
    want.userdata = this;
    // SDL converts to whatever the device takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, 0);
    if (device_ == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    ahead_ = disk ? 0 : have_.samples;
    sync.set_steady(!disk);
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void lock() override {
    if (device_ != 0) SDL_LockAudioDevice(device_);
  }
  void unlock() override {
    if (device_ != 0) SDL_UnlockAudioDevice(device_);
  }

  uint64_t latency_ns() const override {
    return (static_cast<uint64_t>(ahead_) + have_.samples) * 1000000000ull / kMusicRate;
  }

  std::string name() const override {
    const char* driver = SDL_GetCurrentAudioDriver();
    return std::string("SDL's ") + (driver != nullptr ? driver : "sound");
  }

  void close() override {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
  }

 private:
  static void pull(void* self, Uint8* stream, int bytes) {
    // SDL holds the device's lock meanwhile.
    auto* audio = static_cast<SdlAudio*>(self);
    audio->sync_->fill(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / 4,
                       monotonic_ns(), audio->ahead_);
  }

  AudioSync* sync_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
  SDL_AudioSpec have_{};
  uint32_t ahead_ = 0;
};

// PulseAudio directly where a server answers, else SDL's drivers; SDL's
// alone when SDL_AUDIODRIVER names one (the tests' disk writer, or a
// user's choice).
class WindowAudio final : public AudioOutput {
 public:
  explicit WindowAudio(std::string name) : name_(std::move(name)) {}

  bool open(AudioSync& sync) override {
    const char* asked = std::getenv("SDL_AUDIODRIVER");
    if (asked == nullptr || *asked == 0) {
      chosen_ = make_pulse_audio(name_);
      if (chosen_->open(sync)) return true;
    }
    chosen_ = std::make_unique<SdlAudio>();
    if (chosen_->open(sync)) return true;
    chosen_.reset();
    return false;
  }
  void lock() override {
    if (chosen_) chosen_->lock();
  }
  void unlock() override {
    if (chosen_) chosen_->unlock();
  }
  uint64_t latency_ns() const override { return chosen_ ? chosen_->latency_ns() : 0; }
  std::string name() const override { return chosen_ ? chosen_->name() : std::string(); }
  void close() override {
    if (chosen_) chosen_->close();
  }

 private:
  std::string name_;
  std::unique_ptr<AudioOutput> chosen_;
};

}  // namespace

std::unique_ptr<AudioOutput> make_sdl_audio(const std::string& name) {
  return std::make_unique<WindowAudio>(name);
}

}  // namespace retrace
