// play's authoring loop (--from, --watch) on a headless window: what it shows
// first, when it starts the clock, how a rebuilt or broken save reaches the
// window, the title, and which keys count.
#include "kit/authoring_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/checked_platform.h"
#include "platform/headless/headless_platform.h"
#include "support/capture.h"
#include "support/test_block.h"

namespace retrace {
namespace {

using namespace retrace::testing;

// A window for the loop: the headless machine (held to the platform
// contract), and controls that record what the loop asked of them.
class FakeWindow final : public RetraceObserver, public WindowControls {
 public:
  struct Presenting {
    bool on;
    uint32_t shown;  // frames shown when it was asked
    uint32_t next;   // the retrace it was told the next wait returns at
  };

  FakeWindow()
      : checked_(machine_, [](const char* rule) { ADD_FAILURE() << "contract broken: " << rule; }) {
  }

  Platform& platform() { return checked_; }
  HeadlessPlatform& machine() { return machine_; }

  void set_title(const std::string& title) override { titles.push_back(title); }
  void set_presenting(bool on, uint32_t next) override {
    presenting_now = on;
    presenting.push_back({on, shown_count(), next});
  }
  void set_music(const std::optional<music::Module>& module, uint32_t start) override {
    music.push_back({module.has_value(), start});
  }
  void take_events() override {
    ++events;
    if (on_events) on_events(*this);
  }
  bool ending() const override { return ending_; }
  // A close: the machine ends as a desktop window does.
  void close() {
    ending_ = true;
    machine_.halt();
  }

  void on_retrace(HeadlessPlatform& m, uint32_t) override {
    const uint8_t* s = m.screen_bytes();
    shown.emplace_back(s, s + kScreenBytes);
    // Ended from outside, as a close would: the player hurries to its end.
    if (shown_count() == end_at_shown) m.halt();
    if (shown_count() > kMostShown) {
      ADD_FAILURE() << "the intro never ended";
      m.halt();
    }
    if (on_shown) on_shown(*this);
  }
  void on_palette(HeadlessPlatform&) override {
    palette_while_presenting.push_back(presenting_now);
  }

  uint32_t shown_count() const { return static_cast<uint32_t>(shown.size()); }

  std::vector<std::vector<uint8_t>> shown;  // every frame the window showed, in order
  std::vector<std::string> titles;
  std::vector<Presenting> presenting;
  std::vector<std::pair<bool, uint32_t>> music;  // each set_music: a module or none, its start
  std::vector<bool> palette_while_presenting;
  bool presenting_now = true;
  uint32_t events = 0;
  uint32_t end_at_shown = 0;  // the run ends as this frame shows (0: never)
  std::function<void(FakeWindow&)> on_events;
  std::function<void(FakeWindow&)> on_shown;

 private:
  static constexpr uint32_t kMostShown = 2000;
  HeadlessPlatform machine_{this};
  CheckedPlatform checked_;
  bool ending_ = false;
};

// Saves as the loop sees them: news() is asked once a retrace; the script
// answers by the number of that asking, from 1.
class ScriptedFeed final : public ReplayFeed {
 public:
  using Script =
      std::function<News(uint32_t asked, IntroData& block, uint32_t& from, std::string& title)>;
  explicit ScriptedFeed(Script script) : script_(std::move(script)) {}
  // `title` is a rebuilt block's title, or a failed build's first line.
  News news(Build& build) override {
    std::string said;
    const News n = script_(++asked_, build.block, build.from, said);
    (n == News::kFailed ? build.why : build.title) = said;
    return n;
  }

 private:
  Script script_;
  uint32_t asked_ = 0;
};

bool same(const std::vector<uint8_t>& shown, const Capture& c, uint32_t k) {
  return shown.size() == kScreenBytes &&
         std::memcmp(shown.data(), c.frame(k).screen.data(), kScreenBytes) == 0;
}

void play(FakeWindow& w, const IntroData& block, uint32_t from, ReplayFeed* feed = nullptr) {
  AuthoringOptions options;
  options.from = from;
  options.title = "Glimmerwork";
  options.replays = feed;
  play_authoring(w.platform(), w, block, options);
}

TEST(Authoring, FromKShowsTraceFrameKFirstAndStartsTheClockThere) {
  const auto block = make_test_block();
  const Capture c = capture(*block, {}, 1300);
  for (const uint32_t k : {1u, 2u, 64u, 65u, 300u, 1200u}) {
    SCOPED_TRACE(k);
    FakeWindow w;
    w.end_at_shown = 5;
    play(w, *block, k);
    ASSERT_EQ(w.shown_count(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(same(w.shown[i], c, k + i)) << "frame " << k + i;
    // Presenting (the clock's start) as graphics mode begins; with a jump,
    // off again at once and on only as retrace K comes.
    // The clock (and the music) is told the retrace its first wait returns at.
    std::vector<bool> asked;
    for (const auto& p : w.presenting) {
      EXPECT_EQ(p.shown, 0u);
      asked.push_back(p.on);
    }
    const std::vector<bool> expected =
        k > 1 ? std::vector<bool>{true, false, true} : std::vector<bool>{true};
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(w.presenting.back().next, k);
    for (const bool on : w.palette_while_presenting) EXPECT_EQ(on, k == 1) << "a palette showed";
    // Events every 64 retraces of the jump.
    EXPECT_EQ(w.events, (k - 1) / 64);
    EXPECT_EQ(w.machine().console(), message_of(*block));
    EXPECT_EQ(w.machine().exit_code(), 0);
  }
}

TEST(Authoring, KeysTypedDuringTheJumpEndTheIntroAsTheyWouldHave) {
  const auto block = make_test_block();
  FakeWindow w;
  w.on_events = [](FakeWindow& self) {
    if (self.events == 2) self.machine().press_key();  // at retrace 128
  };
  play(w, *block, 1000);
  const Capture c = capture(*block, {128});
  ASSERT_FALSE(c.stopped);  // the key ends the intro
  EXPECT_EQ(w.shown_count(), 0u);
  EXPECT_EQ(w.machine().console(), c.text);
  EXPECT_EQ(w.machine().exit_code(), c.exit_code);
}

TEST(Authoring, ARebuiltBlockEndsTheRunSilentlyAndReplaysFromFromWithoutItsKeys) {
  const auto first = make_test_block();
  auto second = make_test_block();
  set_text(*second, "The second build's own text");
  set_message(*second, "second message");
  constexpr uint32_t kFrom = 300, kRebuiltAt = kFrom + 40;
  const Capture c1 = capture(*first, {}, kFrom + 60);
  const Capture c2 = capture(*second, {}, kFrom + 60);
  FakeWindow w;
  ScriptedFeed feed([&](uint32_t asked, IntroData& block, uint32_t& from, std::string& title) {
    if (asked != kRebuiltAt) return ReplayFeed::News::kNone;
    // Keys typed in the old run, three of them: none reaches the new one.
    for (int i = 0; i < 3; ++i) w.machine().press_key();
    block = *second;
    from = kFrom;
    title = "Glimmerwork";
    return ReplayFeed::News::kRebuilt;
  });
  w.end_at_shown = kRebuiltAt - kFrom + 10;
  play(w, *first, kFrom, &feed);
  // The old run up to the save, then the new one from its retrace kFrom.
  const uint32_t old_run = kRebuiltAt - kFrom;
  ASSERT_EQ(w.shown_count(), old_run + 10);
  EXPECT_TRUE(same(w.shown[0], c1, kFrom));
  EXPECT_TRUE(same(w.shown[old_run - 1], c1, kRebuiltAt - 1));
  for (uint32_t i = 0; i < 10; ++i) EXPECT_TRUE(same(w.shown[old_run + i], c2, kFrom + i)) << i;
  // The replay's jump showed nothing, not even its cleared screen: presenting
  // came on once, at its retrace kFrom; no palette while presenting.
  uint32_t turned_on = 0;
  for (const auto& p : w.presenting) turned_on += p.on && p.shown == old_run;
  EXPECT_EQ(turned_on, 1u);
  for (const bool on : w.palette_while_presenting) EXPECT_FALSE(on);
  // Only the last run's message and status: the old run ended unseen.
  EXPECT_EQ(w.machine().console(), "second message");
  EXPECT_EQ(w.machine().exit_code(), 0);
  EXPECT_TRUE(w.titles.empty());  // the same name: the title stays
}

TEST(Authoring, AFailedBuildKeepsPlayingAndMarksTheTitleAndAGoodOneCarriesItsName) {
  const auto block = make_test_block();
  const Capture c = capture(*block, {}, 200);
  using News = ReplayFeed::News;
  FakeWindow w;
  uint32_t runs = 1;
  ScriptedFeed feed([&](uint32_t asked, IntroData& next, uint32_t& from, std::string& title) {
    const auto rebuilt = [&](const char* name) {
      next = *block;
      from = 1;
      title = name;
      ++runs;
      return News::kRebuilt;
    };
    switch (asked) {
      case 20:
      case 30:
        return News::kFailed;
      case 40:
        return rebuilt("Glimmerwork");  // fixed
      case 60:
        return rebuilt("Renamed");  // the sources' name changed
      case 70:
        return News::kFailed;
      default:
        return News::kNone;
    }
  });
  w.on_shown = [&](FakeWindow& self) {
    if (runs == 3 && self.shown_count() == 80) self.machine().halt();
  };
  play(w, *block, 1, &feed);
  EXPECT_EQ(w.titles,
            (std::vector<std::string>{"Glimmerwork: the latest save did not build", "Glimmerwork",
                                      "Renamed", "Renamed: the latest save did not build"}));
  // A failed build changes nothing that plays: frames 1 to 39 in order.
  for (uint32_t k = 1; k < 40; ++k) EXPECT_TRUE(same(w.shown[k - 1], c, k)) << k;
  // Each good build played from the start again.
  EXPECT_TRUE(same(w.shown[39], c, 1));
  EXPECT_EQ(w.machine().console(), message_of(*block));
}

TEST(Authoring, AWindowClosedWhileARunHurriesEndsTheIntroForGood) {
  const auto block = make_test_block();
  auto second = make_test_block();
  set_message(*second, "never shown");
  FakeWindow w;
  ScriptedFeed feed([&](uint32_t asked, IntroData& next, uint32_t& from, std::string&) {
    if (asked != 50) return ReplayFeed::News::kNone;
    next = *second;
    from = 1;
    w.close();
    return ReplayFeed::News::kRebuilt;
  });
  play(w, *block, 1, &feed);
  EXPECT_EQ(w.shown_count(), 49u);
  EXPECT_EQ(w.machine().console(), message_of(*block));
  EXPECT_EQ(w.machine().exit_code(), 0);
}

}  // namespace
}  // namespace retrace
