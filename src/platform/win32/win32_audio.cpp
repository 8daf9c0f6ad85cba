/*
 * Keeps a small ring of buffers queued on the default waveOut device. open() sets up the event,
 * the device, the buffers and a feeding thread, in that order; the thread then has the AudioSync
 * fill each buffer the device has finished and queues it again. close() undoes this from the
 * thread backwards. The AudioSync is held by pointer, so it must stay alive until close() returns.
 */
#include "platform/win32/win32_audio.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include <atomic>
#include <vector>

namespace retrace {

namespace {

// Four requests of 10 ms queued: waveOut's own latency, plus ours.
constexpr size_t kBuffers = 4;
constexpr size_t kFrames = kMusicRate / 100;

class Win32Audio final : public AudioOutput {
 public:
  Win32Audio() {
    InitializeCriticalSection(&lock_);
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    ticks_per_second_ = f.QuadPart;
  }
  ~Win32Audio() override {
    close();
    DeleteCriticalSection(&lock_);
  }

  bool open(AudioSync& sync) override {
    sync_ = &sync;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = kMusicRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = kMusicRate * 4;
    // Auto-reset: waveOut signals it when a buffer is finished, and close() signals it to wake the
    // thread.
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake_ == nullptr) return false;
    if (waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(wake_), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
      device_ = nullptr;
      CloseHandle(wake_);
      wake_ = nullptr;
      return false;
    }
    samples_.assign(kBuffers * kFrames * 2, 0);
    for (size_t i = 0; i < kBuffers; ++i) {
      WAVEHDR& h = headers_[i];
      h = WAVEHDR{};
      h.lpData = reinterpret_cast<LPSTR>(samples_.data() + i * kFrames * 2);
      h.dwBufferLength = kFrames * 4;
      waveOutPrepareHeader(device_, &h, sizeof h);
      // With all four marked done, the first pass of feed() fills and queues them without waiting
      // for the device.
      h.dwFlags |= WHDR_DONE;  // free to fill
    }
    // Set before the thread exists, or feed() could read false and return at once.
    running_ = true;
    thread_ = CreateThread(nullptr, 0, &Win32Audio::run, this, 0, nullptr);
    if (thread_ == nullptr) {
      running_ = false;
      close();
      return false;
    }
    SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL);
    return true;
  }

  void lock() override { EnterCriticalSection(&lock_); }
  void unlock() override { LeaveCriticalSection(&lock_); }

  std::string name() const override { return "waveOut"; }

  uint64_t latency_ns() const override {
    // The length of a full queue: 4 buffers of a hundredth of a second make 40 ms.
    return static_cast<uint64_t>(kBuffers * kFrames) * 1000000000ull / kMusicRate;
  }

  void close() override {
    // The thread goes first, because it uses the device, the headers and the event. Handles are
    // nulled as they go, so a second call, such as the destructor's, does nothing.
    if (thread_ != nullptr) {
      running_ = false;
      SetEvent(wake_);
      WaitForSingleObject(thread_, INFINITE);
      CloseHandle(thread_);
      thread_ = nullptr;
    }
    if (device_ != nullptr) {
      // Reset hands back the buffers still queued; a header cannot be unprepared while the device
      // holds it.
      waveOutReset(device_);
      for (WAVEHDR& h : headers_) waveOutUnprepareHeader(device_, &h, sizeof h);
      waveOutClose(device_);
      device_ = nullptr;
    }
    if (wake_ != nullptr) CloseHandle(wake_);
    wake_ = nullptr;
  }

 private:
  static DWORD WINAPI run(void* self) {
    static_cast<Win32Audio*>(self)->feed();
    return 0;
  }

  int64_t now_ns() const {
    LARGE_INTEGER t{};
    QueryPerformanceCounter(&t);
    // Split so that the product never overflows: the platform's own reading.
    return t.QuadPart / ticks_per_second_ * 1000000000 +
           t.QuadPart % ticks_per_second_ * 1000000000 / ticks_per_second_;
  }

  // Refills each buffer the device has played, told how many frames it
  // holds that it has not played yet (waveOut counts what it played).
  void feed() {
    while (running_) {
      for (WAVEHDR& h : headers_) {
        if ((h.dwFlags & WHDR_DONE) == 0) continue;
        MMTIME played{};
        // The driver may answer in another unit and says so in wType; the count is then taken as
        // bytes, 4 to a frame.
        played.wType = TIME_SAMPLES;
        waveOutGetPosition(device_, &played, sizeof played);
        // Counted in 32 bits, which wrap after a day: the difference does not.
        const uint32_t heard = played.wType == TIME_SAMPLES
                                   ? static_cast<uint32_t>(played.u.sample)
                                   : static_cast<uint32_t>(played.u.cb / 4);
        // Subtraction modulo 2^32 survives the wrap: with handed_ at 2^32 + 100 and heard at 2^32
        // - 296, the low words give 396 frames pending.
        uint64_t pending = static_cast<uint32_t>(static_cast<uint32_t>(handed_) - heard);
        if (pending > kBuffers * kFrames) pending = kBuffers * kFrames;
        // The clock is read once the lock is held, so time spent waiting for it does not make the
        // reading stale.
        lock();
        sync_->fill(reinterpret_cast<int16_t*>(h.lpData), kFrames, now_ns(), pending);
        unlock();
        h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
        if (waveOutWrite(device_, &h, sizeof h) != MMSYSERR_NOERROR) h.dwFlags |= WHDR_DONE;
        handed_ += kFrames;
      }
      // The 20 ms limit, half the queue, has the flags and running_ looked at again even when no
      // signal comes.
      WaitForSingleObject(wake_, 20);
    }
  }

  CRITICAL_SECTION lock_;
  int64_t ticks_per_second_ = 1;
  AudioSync* sync_ = nullptr;
  HWAVEOUT device_ = nullptr;
  HANDLE wake_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<bool> running_{false};
  WAVEHDR headers_[kBuffers] = {};
  std::vector<int16_t> samples_;
  uint64_t handed_ = 0;
};

}  // namespace

std::unique_ptr<AudioOutput> make_win32_audio() { return std::make_unique<Win32Audio>(); }

}  // namespace retrace
