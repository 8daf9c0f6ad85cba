// The Windows player under Wine, in a real window on an Xvfb of each test's
// own (support/x_window.h), in the Wine prefix the run's fixture made
// (windows/wine_prefix.sh): its picture against the headless frames, its
// keys, a close, where its message goes, and how fast its retraces come.
// Xvfb has no window manager, and Wine waits two seconds for one to take a
// closing window away: here an ending shows that much later than on a
// desktop, and a test that a key did not end something waits that long.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "formats/player_image.h"
#include "host/files.h"
#include "platform/desktop/layout.h"
#include "platform/desktop/text_screen.h"
#include "platform/font8x8.h"
#include "platform/headless/headless_run.h"
#include "platform/vga.h"
#include "support/command.h"
#include "support/music_clicks.h"
#include "support/test_block.h"
#include "support/text_files.h"
#include "support/x_window.h"

namespace retrace::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longer than Wine takes to end a program without a window manager.
constexpr auto kEndShows = 3s;

class Wine : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    setenv("WINEPREFIX", WINE_PREFIX, 1);
    setenv("WINEARCH", "win64", 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree=;mshtml=", 1);
  }

  void TearDown() override {
    WindowTest::TearDown();
    // Wine's own processes keep the display they started on; the next test
    // has a display of its own.
    run({"wineserver", "-k"});
  }

  // `retrace export --windows` of `block`: the program's path.
  std::string export_windows(const IntroData& block) {
    const std::string exe = path("mine.exe");
    const CommandResult r = run_command(std::string(RETRACE_BIN) + " export --windows " +
                                        write_block(block, "mine.block") + " -o " + exe);
    EXPECT_EQ(r.status, 0) << r.err;
    return exe;
  }
};

TEST_F(Wine, IntroExeShowsThePictureAsHeadlessAndOnlyARealKeyEndsIt) {
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(read_file(INTRO_EXE, 64u << 20, image, error)) << error;
  IntroData block;
  std::string title;
  ASSERT_TRUE(take_block(image, RoomEncoding::raw, block, error, &title)) << error;
  EXPECT_EQ(title, "Glimmerwork");  // the stored intro's name
  const Frame picture = picture_frame(block);
  start({"wine", INTRO_EXE, "--these", "arguments", "are", "ignored"});
  const std::string id = window(title);
  ASSERT_FALSE(id.empty()) << "no window; wine said: " << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture, block.scroll_row, why)) << why;

  // Modifiers and locks alone, and Alt+Enter (the window's), add no keystroke.
  for (const char* k : {"shift", "Shift_R", "ctrl", "Control_R", "alt", "super", "Caps_Lock",
                        "Caps_Lock", "Num_Lock", "Num_Lock", "alt+Return"}) {
    key(k);
  }
  std::this_thread::sleep_for(kEndShows);
  ASSERT_TRUE(running() && slurp(path("stdout")).empty())
      << "a modifier, a lock or Alt+Enter ended the intro";
  key("alt+Return");
  ASSERT_TRUE(shows(id, picture, block.scroll_row, why)) << "back from fullscreen: " << why;

  key("a");
  EXPECT_EQ(wait_exit(10s), 0) << slurp(path("stderr"));
  // Redirected: the exact bytes, no line break.
  EXPECT_EQ(slurp(path("stdout")), message_of(block));
}

TEST_F(Wine, AnExportedPlayerPlaysItsOwnBlockAndWritesItsExactBytes) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  auto block = make_test_block();
  // A picture of its own, so that the player cannot be showing intro's.
  for (uint32_t i = 0; i < kScreenBytes; ++i)
    block->picture[i] = static_cast<uint8_t>((i / 320 + i % 320 / 7) % 256);
  // Bytes a console would show otherwise: code page 437 letters, controls.
  const std::string message =
      "Exported \x81"
      "ber\tall\r\n\x01 \xE1!";
  set_message(*block, message);
  const Frame picture = picture_frame(*block);
  const std::string exe = export_windows(*block);
  EXPECT_EQ(slurp(exe).substr(0, 2), "MZ");
  std::filesystem::remove(path("mine.block"));  // it reads no file
  start({"wine", exe});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture, block->scroll_row, why)) << why;
  key("F5");  // an extended key counts as one
  EXPECT_EQ(wait_exit(10s), 0) << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")), message);
}

TEST_F(Wine, APlayerWithMusicAndNoSoundDevicePlaysSilently) {
  // Wine here has no sound card; without its sound drivers at all it has no
  // device either, and says nothing about it.
  setenv("WINEDLLOVERRIDES", "mscoree=;mshtml=;winealsa.drv=;winepulse.drv=", 1);
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const std::string dir = path("mine");
  ASSERT_EQ(run_command(std::string(RETRACE_BIN) + " new " + dir).status, 0);
  const std::vector<uint8_t> module = click_module();
  spit(dir + "/clicks.mod", std::string(module.begin(), module.end()));
  spit(dir + "/intro.toml",
       without_music(slurp(dir + "/intro.toml")) + "\n[music]\nfile = \"clicks.mod\"\n");
  const std::string exe = path("mine.exe");
  const CommandResult r =
      run_command(std::string(RETRACE_BIN) + " export --windows " + dir + " -o " + exe);
  ASSERT_EQ(r.status, 0) << r.err;
  start({"wine", exe});
  ASSERT_FALSE(window("Glimmerwork").empty()) << slurp(path("stderr"));
  std::this_thread::sleep_for(1s);
  key("a");
  EXPECT_EQ(wait_exit(10s), 0) << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")), "Glimmerwork Coded By Ostrel.  Zephyrantillion Rule The World!");
  EXPECT_EQ(slurp(path("stderr")), "");
}

TEST_F(Wine, ClosingTheWindowEndsTheIntroAtOnceWithStatusZero) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  auto block = make_test_block();
  set_message(*block, "Closed.");
  block->turns_left = 250;  // an opening of a minute or so
  start({"wine", export_windows(*block)});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::this_thread::sleep_for(1s);  // in the opening
  const auto asked = Clock::now();
  run({X_CLOSE_BIN, id});
  EXPECT_EQ(wait_exit(10s), 0) << slurp(path("stderr"));
  EXPECT_LT(Clock::now() - asked, kEndShows + 2s);
  EXPECT_EQ(slurp(path("stdout")), "Closed.");
}

// Started with no console of its own (as from a double click; Wine's start
// command gives it a console window it has alone), the window itself turns
// into the text screen until a key.
TEST_F(Wine, WithoutAConsoleTheWindowBecomesTheTextScreenUntilAKey) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  auto block = make_test_block();
  const std::string message = "Shown in the window.\r\nLine two";
  set_message(*block, message);
  const Frame picture = picture_frame(*block);
  start({"wine", "start", "/wait", "/unix", export_windows(*block)});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture, block->scroll_row, why)) << why;
  key("space");

  TextScreen text;
  text.write(reinterpret_cast<const uint8_t*>((message + "$").c_str()));
  std::vector<uint8_t> pixels(TextScreen::kWidth * TextScreen::kHeight);
  text.draw(font_8x8_table, pixels.data());
  const auto expected = [&](uint32_t px, uint32_t py, uint8_t rgb[3]) {
    const uint32_t c =
        pixels[py * TextScreen::kWidth + px] ? TextScreen::kLightGrey : TextScreen::kBlack;
    rgb[0] = static_cast<uint8_t>(c >> 16);
    rgb[1] = static_cast<uint8_t>(c >> 8);
    rgb[2] = static_cast<uint8_t>(c);
    return true;
  };
  ASSERT_TRUE(shows(id, TextScreen::kWidth, TextScreen::kHeight, expected, why)) << why;
  key("shift");
  std::this_thread::sleep_for(kEndShows);
  ASSERT_TRUE(running()) << "Shift closed the text screen";
  key("x");
  EXPECT_EQ(wait_exit(10s), 0) << slurp(path("stderr"));
  EXPECT_EQ(slurp(path("stdout")), "");  // nothing went anywhere else
}

// From a terminal (a console that is one), the message goes there as code
// page 437 characters.
TEST_F(Wine, FromATerminalTheMessageGoesThereAsCodePage437) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  auto block = make_test_block();
  set_message(*block,
              "Terminal \x81"
              "ber \x9A\xE1");
  const std::string exe = export_windows(*block);
  // script(1) gives the program a terminal and keeps what it shows.
  start({"script", "--quiet", "--return", "--command", "wine " + exe, path("terminal.log")});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture_frame(*block), block->scroll_row, why)) << why;
  key("Return");
  EXPECT_EQ(wait_exit(10s), 0) << slurp(path("stderr"));
  const std::string shown = slurp(path("terminal.log"));
  EXPECT_NE(shown.find("Terminal \xC3\xBC"
                       "ber \xC3\x9C\xC3\x9F"),
            std::string::npos)
      << shown;
}

TEST_F(Wine, FailuresToStartAreOneLineAndStatusOne) {
  // A player whose room holds a broken block (export would refuse to write
  // one), and the image with its room empty.
  auto bad = make_test_block();
  bad->scroll_row = 199;
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(read_file(PLAYER_EXE, 64u << 20, image, error)) << error;
  ASSERT_TRUE(put_block(image, RoomEncoding::raw, *bad, error)) << error;
  ASSERT_TRUE(save_user_file(path("broken.exe"), image, error)) << error;
  const struct {
    std::string exe, says;
  } cases[] = {
      {PLAYER_EXE,
       "player.exe: this player carries no block (its room is empty); write one in "
       "with retrace export --windows BLOCK -o FILE.exe"},
      {path("broken.exe"), "broken.exe: the block it carries: scroll_row"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    start({"wine", c.exe});
    EXPECT_EQ(wait_exit(30s), 1);
    const std::string err = slurp(path("stderr"));
    EXPECT_EQ(err.find(c.says), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(slurp(path("stdout")), "");
  }
}

TEST_F(Wine, RetracesComeSeventyTimesASecond) {
  Xvfb x;
  ASSERT_TRUE(x.ok());
  auto block = make_test_block();
  // A long text that does not repeat, so that each retrace's scroller band
  // differs from every other's: the band tells how many retraces have come.
  std::string text;
  uint32_t seed = 7;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += static_cast<char>('A' + (seed >> 16) % 26);
  }
  set_text(*block, text);
  const uint32_t band = block->scroll_row;
  const auto band_rgb = [&](auto&& rgb_at) {
    std::string s;
    for (uint32_t py = band; py < band + kStripRows; ++py) {
      for (uint32_t px = 0; px < kScreenWidth; ++px) {
        uint8_t rgb[3];
        rgb_at(px, py, rgb);
        s.append(reinterpret_cast<const char*>(rgb), 3);
      }
    }
    return s;
  };
  std::map<std::string, uint32_t> retrace_of;
  HeadlessRun headless;
  headless.max_frames = 3000;
  headless.on_frame = [&](const HeadlessPlatform& p, uint32_t k) {
    const std::string s = band_rgb([&](uint32_t px, uint32_t py, uint8_t rgb[3]) {
      const uint8_t index = p.screen_bytes()[py * kScreenWidth + px];
      for (int c = 0; c < 3; ++c) rgb[c] = dac_to_8bit(p.dac()[3 * index + c]);
    });
    retrace_of.emplace(s, k);
    return true;
  };
  run_headless(*block, headless);

  start({"wine", export_windows(*block)});
  const std::string id = window();
  ASSERT_FALSE(id.empty()) << slurp(path("stderr"));
  std::string why;
  ASSERT_TRUE(shows(id, picture_frame(*block), band, why)) << why;
  // A screenshot every quarter second for six seconds, each placed at the
  // middle of the time it took; the retraces per second are the slope
  // through them. (Few, so that taking them leaves the player its time.)
  std::vector<double> seconds, retraces;
  const auto begin = Clock::now();
  for (int i = 0; i < 24; ++i) {
    std::this_thread::sleep_until(begin + i * 250ms);
    const auto before = Clock::now();
    Image shot;
    if (!screenshot(id, shot)) continue;
    const auto after = Clock::now();
    const Rect r = fit_4x3(shot.w, shot.h);
    const auto found = retrace_of.find(band_rgb([&](uint32_t px, uint32_t py, uint8_t rgb[3]) {
      const int sx = r.x + static_cast<int>((px + 0.5) * r.w / kScreenWidth);
      const int sy = r.y + static_cast<int>((py + 0.5) * r.h / kScreenHeight);
      const uint8_t* got = &shot.rgb[(static_cast<size_t>(sy) * shot.w + sx) * 3];
      for (int c = 0; c < 3; ++c) rgb[c] = got[c];
    }));
    if (found == retrace_of.end()) continue;
    seconds.push_back(std::chrono::duration<double>(before - begin + (after - before) / 2).count());
    retraces.push_back(found->second);
  }
  ASSERT_GE(seconds.size(), 10u) << "too few screenshots showed a band the headless run had";
  double mt = 0, mk = 0;
  for (size_t i = 0; i < seconds.size(); ++i) {
    mt += seconds[i];
    mk += retraces[i];
  }
  mt /= static_cast<double>(seconds.size());
  mk /= static_cast<double>(seconds.size());
  double stk = 0, stt = 0;
  for (size_t i = 0; i < seconds.size(); ++i) {
    stk += (seconds[i] - mt) * (retraces[i] - mk);
    stt += (seconds[i] - mt) * (seconds[i] - mt);
  }
  const double rate = stk / stt;
  EXPECT_NEAR(rate, 70.086, 1.0) << seconds.size() << " screenshots";
  std::printf("retraces per second under Wine: %.2f (%zu screenshots)\n", rate, seconds.size());
  key("q");
  EXPECT_EQ(wait_exit(10s), 0);
}

}  // namespace
}  // namespace retrace::testing
