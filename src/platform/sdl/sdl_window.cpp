/*
 * Runs one playing session in a desktop window and turns its outcome into an exit status. The
 * general play_in_window starts the platform, gives it the music, hands it to the caller's session
 * and, once that returns, stops the music before looking at errors or statistics. The overload for
 * a block wraps run_intro as such a session. A signal only leaves a request to end, so the session
 * still returns the ordinary way.
 */
#include "platform/sdl/sdl_window.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/run_intro.h"
#include "host/exit_status.h"
#include "host/scoped_signals.h"
#include "platform/sdl/monotonic_clock.h"
#include "platform/sdl/sdl_platform.h"

namespace retrace {

namespace {

// The platform looks for this request around each sleep; a signal also cuts the sleep short, so
// the loop in wait_until sees it at once.
void on_signal(int) { DesktopPlatform::request_end(); }

// Taken as the program is loaded, for the time to the first retrace.
const uint64_t loaded_ns = static_cast<uint64_t>(monotonic_ns());

double ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

void print_stats(const SdlPlatform& platform, bool has_music) {
  const RetraceStats& s = platform.stats();
  std::vector<uint64_t> gaps;
  // Starting at 1 pairs each return with the one before and leaves gaps empty for none or one;
  // size() - 1 would wrap on an empty list.
  for (size_t i = 1; i < s.returns_ns.size(); ++i)
    gaps.push_back(s.returns_ns[i] - s.returns_ns[i - 1]);
  std::sort(gaps.begin(), gaps.end());
  // The value at quantile q of the sorted gaps, by rounded index: with 4 gaps, q = 0.5 gives 0.5 *
  // 3 + 0.5 = 2, the third.
  const auto at = [&](double q) {
    if (gaps.empty()) return uint64_t{0};
    return gaps[std::min(gaps.size() - 1,
                         static_cast<size_t>(q * static_cast<double>(gaps.size() - 1) + 0.5))];
  };
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // User plus system time of the whole process, set-up and all threads included, while wall runs
  // only from the first retrace to the last; the percentage can therefore pass 100.
  const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                     static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  const double wall =
      s.returns_ns.size() > 1 ? ms(s.returns_ns.back() - s.returns_ns.front()) / 1e3 : 0;
  // After a message that ends without a line break, on the same terminal.
  if (::isatty(STDOUT_FILENO) && ::isatty(STDERR_FILENO)) std::fputc('\n', stderr);
  std::fprintf(stderr, "retraces shown: %llu\n", static_cast<unsigned long long>(s.shown));
  std::fprintf(stderr, "interval: median %.4f ms, 99th percentile %.4f ms (nominal %.4f ms)\n",
               ms(at(0.5)), ms(at(0.99)),
               1e3 * static_cast<double>(kDotsPerFrame) / static_cast<double>(kDotClockHz));
  std::fprintf(stderr, "largest lateness: %.4f ms\n", ms(s.max_lateness_ns));
  std::vector<uint64_t> late = s.lateness_ns;
  std::sort(late.begin(), late.end());
  if (!late.empty()) {
    std::fprintf(stderr, "lateness: median %.4f ms, 99th percentile %.4f ms\n",
                 ms(late[late.size() / 2]),
                 ms(late[std::min(late.size() - 1,
                                  static_cast<size_t>(0.99 * static_cast<double>(late.size())))]));
  }
  std::fprintf(stderr, "retraces skipped: %llu\n", static_cast<unsigned long long>(s.skipped));
  std::fprintf(
      stderr, "cpu time: %.3f s over %.3f s played (%.1f%%), peak memory %ld KiB, presenter %s\n",
      cpu, wall, wall > 0 ? 100 * cpu / wall : 0.0, u.ru_maxrss, platform.presenter_name());
  if (!s.returns_ns.empty()) {
    std::fprintf(stderr, "first retrace: %.1f ms after the program was loaded\n",
                 ms(s.returns_ns.front() - loaded_ns));
  }
  if (has_music) {
    if (!platform.music_played()) {
      std::fprintf(stderr, "music: no sound device, silent\n");
    } else {
      const AudioSyncStats& m = platform.music_stats();
      // On the monotonic clock, for comparing with what a device was sent.
      if (!s.returns_ns.empty()) {
        std::fprintf(stderr, "music: first retrace at %.6f s, music frame 0 due at %.6f s\n",
                     static_cast<double>(s.returns_ns.front()) / 1e9,
                     static_cast<double>(platform.music_zero_ns()) / 1e9);
      }
      // max_error counts music frames, so dividing by the rate gives seconds.
      std::fprintf(stderr,
                   "music: through %s; %llu frames doubled, %llu dropped, %llu jumps; largest "
                   "estimated error %.2f ms\n",
                   platform.music_device().c_str(), static_cast<unsigned long long>(m.doubled),
                   static_cast<unsigned long long>(m.dropped),
                   static_cast<unsigned long long>(m.jumps),
                   static_cast<double>(m.max_error) * 1e3 / kMusicRate);
    }
  }
}

}  // namespace

int play_in_window(const WindowOptions& options, const WindowSession& play) {
  // SIGINT and SIGTERM end the intro the normal way while it plays.
  ScopedSignals end_signals(kEndSignals, on_signal);
  // Declared after end_signals, so the window is closed before end_signals is destroyed.
  auto platform = std::make_unique<SdlPlatform>();
  std::string error;
  if (!platform->start(options, error)) {
    std::fprintf(stderr, "%s: %s\n", options.program.c_str(), error.c_str());
    return kExitFailed;
  }
  platform->set_music(options.music, options.music_start);
  // One object in both roles: the Platform the player runs on and the WindowControls.
  play(*platform, *platform);
  platform->stop_music();
  // A picture that could not be presented during play ends up here, through fail() in show_rows.
  if (platform->failed()) {
    std::fprintf(stderr, "%s: %s\n", options.program.c_str(), platform->error().c_str());
    return kExitFailed;
  }
  if (options.stats) print_stats(*platform, options.music.has_value());
  return platform->exit_code();
}

int play_in_window(const IntroData& block, const WindowOptions& options) {
  // Holding block by reference is enough, as the session runs before this call returns.
  return play_in_window(options, [&block](Platform& window, WindowControls&) {
    auto state = std::make_unique<PlayerState>();
    run_intro(*state, window, block);
  });
}

}  // namespace retrace
