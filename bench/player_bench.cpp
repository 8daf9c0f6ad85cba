// The player's per-frame work, measured against the 14,268 us a retrace
// allows at 70.086 Hz. The headless platform's retrace wait only counts, so
// what is timed is the work itself.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compose/bands.h"
#include "core/run_intro.h"
#include "formats/block_file.h"
#include "formats/sha256.h"
#include "opening/opening.h"
#include "platform/desktop/frame_scaler.h"
#include "platform/desktop/layout.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/headless_run.h"
#include "scroller/scroller.h"
#include "support/phase_rig.h"
#include "support/test_block.h"

namespace retrace {
namespace {

constexpr double kRetraceNs = 1e9 / (25.175e6 / (800.0 * 449.0));  // 14,268 us

const IntroData& bench_block() {
  static std::unique_ptr<IntroData> block = [] {
    auto b = std::make_unique<IntroData>();
    std::string error;
    const char* path = std::getenv("RETRACE_BENCH_BLOCK");
#ifdef RETRACE_STORED_BLOCK_PATH
    if (path == nullptr) path = RETRACE_STORED_BLOCK_PATH;
#endif
    if (path != nullptr && load_block(path, *b, error)) return b;
    return testing::make_test_block();
  }();
  return *block;
}

void BM_ScrollerFrame(benchmark::State& state) {
  testing::PhaseRig rig(&bench_block());
  std::memcpy(rig.state->work.pixels, rig.state->data.picture, kScreenBytes);
  scroll_start(*rig.state);
  for (auto _ : state) {
    scroll_step(*rig.state);
    scroll_draw(*rig.state);  // restore, overlay, and the 8-row copy after the (counted) wait
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScrollerFrame);

void BM_OpeningFrame(benchmark::State& state) {
  testing::PhaseRig rig(&bench_block());
  for (auto _ : state) {
    for (const Le16& p : rig.state->data.positions) {
      if (p.get() == kPositionsEnd) break;
      draw_ball(*rig.state, p.get());
    }
    present_middle(*rig.state);  // the 123-row copy and the clear
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OpeningFrame);

void BM_WipeBand(benchmark::State& state) {
  testing::PhaseRig rig(&bench_block());
  for (auto _ : state) {
    wipe_screen(*rig.state);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 75);
}
BENCHMARK(BM_WipeBand);

void BM_RevealBand(benchmark::State& state) {
  testing::PhaseRig rig(&bench_block());
  for (auto _ : state) {
    reveal_picture(*rig.state);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 75);
}
BENCHMARK(BM_RevealBand);

// The window's share of a frame, with the window platform's own code: the
// 256 DAC entries to colours, then every screen row through the palette and
// scaled into a window-sized ARGB picture, as the surface presenter copies
// it into the window (X11's own upload is not in it). Sizes: the window our
// stored intro opens on 1280x800, 1280x1024 and 1920x1080 desktops.
void BM_WindowFrame(benchmark::State& state) {
  const Rect size{0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const IntroData& block = bench_block();
  FrameScaler scaler;
  scaler.resize(size.w, size.h);
  std::vector<uint32_t> window(static_cast<size_t>(size.w) * static_cast<size_t>(size.h));
  uint32_t colours[256];
  for (auto _ : state) {
    dac_to_colours(0, 256, block.picture_palette, kArgb, colours);
    scaler.begin();
    for (int y = 0; y < size.h; ++y) {
      std::memcpy(window.data() + static_cast<size_t>(y) * static_cast<size_t>(size.w),
                  scaler.row(y, block.picture, colours), static_cast<size_t>(size.w) * 4);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WindowFrame)
    ->Args({960, 720})
    ->Args({1152, 864})
    ->Args({1296, 972})
    ->Unit(benchmark::kMicrosecond);

// The floor under a whole window frame: writing its pixels once, with no
// palette or scaling at all.
void BM_WindowFill(benchmark::State& state) {
  const size_t pixels = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
  std::vector<uint32_t> from(pixels, 0xFF102030u), window(pixels);
  for (auto _ : state) {
    std::memcpy(window.data(), from.data(), pixels * 4);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WindowFill)
    ->Args({960, 720})
    ->Args({1152, 864})
    ->Args({1296, 972})
    ->Unit(benchmark::kMicrosecond);

// What the scroller changes in a frame: its 8 rows, scaled and copied the
// same way.
void BM_WindowScrollerRows(benchmark::State& state) {
  const Rect size{0, 0, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const IntroData& block = bench_block();
  FrameScaler scaler;
  scaler.resize(size.w, size.h);
  std::vector<uint32_t> window(static_cast<size_t>(size.w) * static_cast<size_t>(size.h));
  uint32_t colours[256];
  dac_to_colours(0, 256, block.picture_palette, kArgb, colours);
  bool dirty[200] = {};
  for (uint32_t r = 0; r < 8; ++r) dirty[block.scroll_row + r] = true;
  for (auto _ : state) {
    scaler.begin();
    for (int y = 0; y < size.h; ++y) {
      if (!scaler.shows(y, dirty)) continue;
      std::memcpy(window.data() + static_cast<size_t>(y) * static_cast<size_t>(size.w),
                  scaler.row(y, block.picture, colours), static_cast<size_t>(size.w) * 4);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WindowScrollerRows)->Args({960, 720})->Args({1152, 864})->Args({1296, 972});

// A whole trace of 1,200 frames, with the two SHA-256 per frame that
// `retrace trace` prints.
void BM_HeadlessTrace1200(benchmark::State& state) {
  const IntroData& block = bench_block();
  for (auto _ : state) {
    HeadlessRun run;
    run.key_at = {1200};
    size_t sum = 0;
    run.on_frame = [&](const HeadlessPlatform& p, uint32_t) {
      sum += sha256_hex(p.screen_bytes(), kScreenBytes).size() + sha256_hex(p.dac(), 768).size();
      return true;
    };
    const HeadlessResult r = run_headless(block, run);
    benchmark::DoNotOptimize(sum);
    if (r.frames != 1200) state.SkipWithError("the trace did not run 1,200 frames");
  }
  state.SetItemsProcessed(state.iterations() * 1200);
}
BENCHMARK(BM_HeadlessTrace1200)->Unit(benchmark::kMillisecond);

// The same 1,200 frames without the hashes: the player and the headless
// platform alone.
void BM_HeadlessPlay1200(benchmark::State& state) {
  const IntroData& block = bench_block();
  for (auto _ : state) {
    HeadlessRun run;
    run.key_at = {1200};
    const HeadlessResult r = run_headless(block, run);
    if (r.frames != 1200) state.SkipWithError("the run did not play 1,200 frames");
  }
  state.SetItemsProcessed(state.iterations() * 1200);
}
BENCHMARK(BM_HeadlessPlay1200)->Unit(benchmark::kMillisecond);

// Adds each result's share of one retrace to the usual console table.
class BudgetReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      // With --benchmark_repetitions, the median stands for the runs.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      double ns = run.GetAdjustedRealTime() * to_ns(run.time_unit);
      const auto items = run.counters.find("items_per_second");
      std::string per = "per frame";
      if (items != run.counters.end() && items->second.value > 0) {
        ns = 1e9 / items->second.value;
        if (run.benchmark_name().find("Band") != std::string::npos) per = "per band";
      }
      lines_.push_back({run.benchmark_name(), ns, per});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-40s %12s %12s\n", "work", "ns", "of 14,268 us");
    for (const Line& l : lines_) {
      std::printf("%-40s %12.0f %11.4f%%  %s\n", l.name.c_str(), l.ns, 100.0 * l.ns / kRetraceNs,
                  l.per.c_str());
    }
  }

 private:
  static double to_ns(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond:
        return 1;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kMillisecond:
        return 1e6;
      default:
        return 1e9;
    }
  }
  struct Line {
    std::string name;
    double ns;
    std::string per;
  };
  std::vector<Line> lines_;
};

}  // namespace
}  // namespace retrace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  retrace::BudgetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
