// A long headless run of the scroller: by default ten million retraces, the
// text cycle repeating thousands of times. At each return to the start of
// the text (the space after the end mark just taken) the screen and DAC
// must equal those at the first such point after the strip has filled;
// the process's resident memory is sampled as it runs and must not grow.
//   soak_scroller [--frames N] [--block FILE] [--every N]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/run_intro.h"
#include "formats/block_file.h"
#include "formats/sha256.h"
#include "platform/headless/headless_platform.h"
#include "support/test_block.h"

namespace retrace {
namespace {

long resident_kb() {
  long pages_total = 0, pages_resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return -1;
  if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = -1;
  std::fclose(f);
  return pages_resident < 0 ? -1 : pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The soak's own block: the test block with a longer text, so that a cycle
// spans many letters and every glyph passes through the strip.
std::unique_ptr<IntroData> soak_block() {
  auto b = testing::make_test_block();
  std::string text;
  for (int i = 0; i < 3; ++i)
    text += "The quick brown fox jumps over the lazy dog, 0123456789 times! ";
  testing::set_text(*b, text);
  return b;
}

struct Soak final : RetraceObserver {
  PlayerState* state = nullptr;
  uint64_t max_frames = 0;
  uint64_t every = 0;
  uint64_t frame = 0;  // counted here: the platform's counter is 32 bits
  std::chrono::steady_clock::time_point start;

  uint64_t cycles = 0;  // cycle points seen
  uint64_t last_cycle_at = 0;
  uint64_t period = 0;  // frames between cycle points
  std::vector<uint8_t> reference = std::vector<uint8_t>(kScreenBytes + 768);  // second cycle point
  uint64_t reference_at = 0;
  std::vector<std::string> failures;
  std::vector<long> rss;  // one sample per report

  void report() {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rss.push_back(resident_kb());
    std::printf("frame %10llu  %7.2f s  rss %ld KB  cycles %llu\n",
                static_cast<unsigned long long>(frame), seconds, rss.back(),
                static_cast<unsigned long long>(cycles));
    std::fflush(stdout);
  }

  void cycle_point(HeadlessPlatform& p) {
    ++cycles;
    if (cycles >= 2) {
      const uint64_t gap = frame - last_cycle_at;
      if (period == 0) period = gap;
      if (gap != period && failures.size() < 10) {
        failures.push_back("frame " + std::to_string(frame) + ": cycle of " + std::to_string(gap) +
                           " frames, the first was " + std::to_string(period));
      }
    }
    last_cycle_at = frame;
    if (cycles < 2) return;  // the first cycle still shows the strip's starting content
    // Compared byte for byte with the reference (equal bytes, equal hashes),
    // so the steady state allocates nothing.
    if (reference_at == 0) {
      std::memcpy(reference.data(), p.screen_bytes(), kScreenBytes);
      std::memcpy(reference.data() + kScreenBytes, p.dac(), 768);
      reference_at = frame;
    } else if ((std::memcmp(reference.data(), p.screen_bytes(), kScreenBytes) != 0 ||
                std::memcmp(reference.data() + kScreenBytes, p.dac(), 768) != 0) &&
               failures.size() < 10) {
      failures.push_back("frame " + std::to_string(frame) + ": screen or DAC differs from frame " +
                         std::to_string(reference_at) + "'s");
    }
  }

  void on_retrace(HeadlessPlatform& p, uint32_t) override {
    ++frame;
    // As this wait returns inside scroll_draw, the step has just run.
    const IntroData& d = state->data;
    if (d.text_index.get() == kNoTextYet && d.step_counter.get() == d.scroll_speed.get() &&
        frame > 1) {
      cycle_point(p);
    }
    if (frame % every == 0) report();
    if (frame >= max_frames) p.halt();
  }
};

int usage() {
  std::fprintf(stderr, "usage: soak_scroller [--frames N] [--block FILE] [--every N]\n");
  return 2;
}

int run(int argc, char** argv) {
  uint64_t frames = 10'000'000;
  uint64_t every = 1'000'000;
  std::string block_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--frames") {
      frames = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--every") {
      every = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--block") {
      block_path = argv[++i];
    } else {
      return usage();
    }
  }
  if (frames == 0 || every == 0) return usage();

  auto block = std::make_unique<IntroData>();
  if (block_path.empty()) {
    block = soak_block();
  } else {
    std::string error;
    if (!load_block(block_path, *block, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  if (block->scroll_speed.get() == 0) {
    std::fprintf(stderr, "the block's scroll_speed is 0: its text never moves\n");
    return 1;
  }

  auto state = std::make_unique<PlayerState>();
  Soak soak;
  soak.state = state.get();
  soak.max_frames = frames;
  soak.every = every;
  soak.rss.reserve(frames / every + 2);
  soak.failures.reserve(16);
  soak.start = std::chrono::steady_clock::now();
  HeadlessPlatform platform(&soak);
  soak.rss.push_back(resident_kb());
  run_intro(*state, platform, *block);

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - soak.start).count();
  struct rusage usage_now {};
  getrusage(RUSAGE_SELF, &usage_now);
  if (soak.frame < frames) soak.failures.push_back("the player ended before the last frame");
  if (soak.cycles < 3) soak.failures.push_back("fewer than three text cycles: run more frames");
  // Memory: nothing may grow after the first report (by then every buffer
  // of the run exists); allow a few pages for the C library's own.
  if (soak.rss.size() >= 3) {
    const long settled = soak.rss[1];
    for (size_t i = 2; i < soak.rss.size(); ++i) {
      if (soak.rss[i] > settled + 64) {
        soak.failures.push_back("resident memory grew from " + std::to_string(settled) + " KB to " +
                                std::to_string(soak.rss[i]) + " KB");
        break;
      }
    }
  }
  std::printf(
      "%llu frames in %.2f s (%.0f frames/s); %llu text cycles of %llu frames; "
      "rss %ld KB at the start, %ld KB at the end, peak %ld KB\n",
      static_cast<unsigned long long>(soak.frame), seconds,
      static_cast<double>(soak.frame) / seconds, static_cast<unsigned long long>(soak.cycles),
      static_cast<unsigned long long>(soak.period), soak.rss.front(), soak.rss.back(),
      usage_now.ru_maxrss);
  for (const auto& f : soak.failures) std::printf("FAIL: %s\n", f.c_str());
  if (!soak.failures.empty()) return 1;
  std::printf("ok: every cycle point showed screen and DAC %s\n",
              sha256_hex(soak.reference.data(), soak.reference.size()).c_str());
  return 0;
}

}  // namespace
}  // namespace retrace

int main(int argc, char** argv) { return retrace::run(argc, argv); }
