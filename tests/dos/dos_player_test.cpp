// The DOS player in DOSBox, run unattended as a user would run it, against
// the headless frames of the same moments. On DOS the letters come from the
// machine's ROM font, so the scroller band is left out of the comparisons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/png_io.h"
#include "support/capture.h"
#include "support/command.h"
#include "support/temp_folder.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

class DosBox : public TempFolder {
 protected:
  // A failed run's folder keeps DOSBox's log and screenshots.
  DosBox() { keep_after_failure_ = true; }

  // Exports `block` with the kit, as an author would.
  std::string export_dos(const IntroData& block) {
    const std::string exe = path("INTRO.EXE");
    const std::string cmd =
        std::string(RETRACE_BIN) + " export --dos " + write_block(block) + " -o " + exe;
    const CommandResult r = run_command(cmd);
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.err;
    return exe;
  }

  // Runs `exe` in DOSBox with the given steps (see dosbox_run.sh).
  void run(const std::string& exe, const std::string& steps, bool console = false) {
    const std::string cmd = std::string(console ? "DOSBOX_CONSOLE=1 " : "") + DOSBOX_RUN + " " +
                            exe + " " + (dir_ / "run").string() + " " + steps + " >" +
                            (dir_ / "run.log").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(dir_ / "run.log");
  }

  std::string status() const { return slurp(dir_ / "run" / "drive" / "STATUS.TXT"); }
  std::string output() const { return slurp(dir_ / "run" / "drive" / "OUT.TXT"); }

  IndexedImage shot(int n) const {
    std::vector<fs::path> pngs;
    for (const auto& e : fs::directory_iterator(dir_ / "run" / "cap")) pngs.push_back(e.path());
    std::sort(pngs.begin(), pngs.end());
    IndexedImage image;
    std::string error;
    EXPECT_LT(static_cast<size_t>(n), pngs.size());
    if (static_cast<size_t>(n) < pngs.size()) {
      EXPECT_TRUE(read_indexed_png(pngs[n].string(), image, error)) << error;
    }
    return image;
  }
};

// DOSBox writes its palette in 8 bits a channel; the 6-bit DAC value is
// the top six of them. (DOSBox 0.74 fills the low two with the top two,
// (c << 2) | (c >> 4), not (c * 255 + 31) / 63 as our own PNGs do: 11 is
// 44 there, 45 here. Both map back the same way.)
uint8_t six_bit(uint8_t c) { return static_cast<uint8_t>(c >> 2); }

// Pixels that differ, among those `inside` accepts, and colours (of the
// indices those pixels use) whose 6-bit value differs from the frame's DAC.
struct Difference {
  uint32_t pixels = 0, colours = 0;
  std::string first;
};

template <typename Inside>
Difference compare(const IndexedImage& shot, const Frame& frame, Inside inside) {
  Difference d;
  std::vector<bool> used(256);
  for (uint32_t y = 0; y < kScreenHeight; ++y) {
    for (uint32_t x = 0; x < kScreenWidth; ++x) {
      if (!inside(x, y)) continue;
      const uint8_t got = shot.pixels[y * kScreenWidth + x], want = frame.at(x, y);
      used[want] = true;
      if (got != want && d.pixels++ == 0) {
        d.first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                  std::to_string(got) + ", headless " + std::to_string(want);
      }
    }
  }
  for (uint32_t i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    const Rgb8 c = i < shot.palette.size() ? shot.palette[i] : Rgb8{0, 0, 0};
    if (six_bit(c.r) != frame.dac[3 * i] || six_bit(c.g) != frame.dac[3 * i + 1] ||
        six_bit(c.b) != frame.dac[3 * i + 2]) {
      if (d.colours++ == 0 && d.first.empty()) d.first = "colour " + std::to_string(i) + " differs";
    }
  }
  return d;
}

bool in_ball(const IntroData& b, uint32_t x, uint32_t y) {
  for (const Le16& p : b.positions) {
    const uint16_t at = p.get();
    if (at == kPositionsEnd) break;
    const uint32_t bx = at % kScreenWidth, by = at / kScreenWidth;
    if (x >= bx && x < bx + kBallWidth && y >= by && y < by + kBallHeight) return true;
  }
  return false;
}

TEST_F(DosBox, PlaysTheIntroAndEndsOnAKeyWithTheMessage) {
  auto block = make_test_block();
  block->turns_left = 200;  // an opening of about 14 s, time enough for the screenshot
  set_message(*block, "Thanks for watching, see you on DOS.");
  set_text(*block, "HELLO FROM THE ROM FONT ");
  const std::string exe = export_dos(*block);

  // The opening, a key, the picture phase, a key that ends it.
  run(exe, "1.5 shot key 4 shot key");
  EXPECT_EQ(status(), "status0\r\n");
  EXPECT_EQ(output(), "Thanks for watching, see you on DOS.");

  // The opening: banners and the space between balls as headless, and the
  // balls of one of the frames the headless opening presents.
  const Capture opening = capture(*block, {}, 600);
  ASSERT_EQ(first_reveal_frame(opening, *block), 0u) << "the opening should still run";
  const IndexedImage first = shot(0);
  ASSERT_EQ(first.width, kScreenWidth);
  ASSERT_EQ(first.height, kScreenHeight);
  const Difference still = compare(first, opening.frame(100),
                                   [&](uint32_t x, uint32_t y) { return !in_ball(*block, x, y); });
  EXPECT_EQ(still.pixels, 0u) << still.first;
  EXPECT_EQ(still.colours, 0u) << still.first;
  uint32_t match = 0;
  for (uint32_t k = 2; k <= 600 && match == 0; ++k) {
    const Difference d = compare(first, opening.frame(k), [](uint32_t, uint32_t) { return true; });
    if (d.pixels == 0 && d.colours == 0) match = k;
  }
  EXPECT_NE(match, 0u) << "the opening screenshot equals no headless frame of the opening";

  // The picture phase, outside the text band.
  const Capture picture = capture(*block, {20}, 400);
  const uint32_t reveal = first_reveal_frame(picture, *block);
  ASSERT_NE(reveal, 0u);
  const IndexedImage second = shot(1);
  ASSERT_EQ(second.width, kScreenWidth);
  const uint32_t band = block->scroll_row;
  const Difference outside =
      compare(second, picture.frame(reveal + 100),
              [&](uint32_t, uint32_t y) { return y < band || y >= band + kStripRows; });
  EXPECT_EQ(outside.pixels, 0u) << outside.first;
  EXPECT_EQ(outside.colours, 0u) << outside.first;
  // Every colour of the picture, used or not, as the DAC holds it.
  ASSERT_EQ(second.palette.size(), 256u);
  for (uint32_t i = 0; i < 768; ++i) {
    const Rgb8 c = second.palette[i / 3];
    const uint8_t got = i % 3 == 0 ? c.r : i % 3 == 1 ? c.g : c.b;
    ASSERT_EQ(six_bit(got), block->picture_palette[i]) << "DAC entry " << i / 3;
  }
  // The band shows letters of the machine's font in the text colour.
  uint32_t lit = 0;
  for (uint32_t y = band; y < band + kStripRows; ++y) {
    for (uint32_t x = 0; x < kScreenWidth; ++x)
      lit += second.pixels[y * kScreenWidth + x] == block->text_colour;
  }
  EXPECT_GT(lit, 50u);
}

// DOSBox's console, as ANSI.SYS does, acts on escape sequences in what DOS
// writes. The message goes to the screen past it, so a message that would
// clear the screen yellow on red shows its characters, light grey on black,
// as on every other platform; redirected, DOS writes it byte for byte.
TEST_F(DosBox, TheMessageOnTheScreenShowsEscapesAsCharacters) {
  auto block = make_test_block();
  const std::string message = "\x1B[1;33;41m\x1B[2JNot painted.";
  set_message(*block, message);
  const std::string exe = export_dos(*block);
  run(exe, "1 key 4 key 2 shot key", true);
  EXPECT_EQ(status(), "status0\r\n");
  const IndexedImage screen = shot(0);
  ASSERT_GT(screen.pixels.size(), 0u);
  uint32_t grey = 0, coloured = 0;
  for (uint8_t v : screen.pixels) {
    const Rgb8 c = v < screen.palette.size() ? screen.palette[v] : Rgb8{0, 0, 0};
    if (c.r == c.g && c.g == c.b && c.r > 0) ++grey;
    if (c.r != c.g || c.g != c.b) ++coloured;
  }
  EXPECT_EQ(coloured, 0u) << "the escape sequence coloured the screen";
  EXPECT_GT(grey, 100u) << "no letters on the screen";

  run(exe, "1 key 4 key");
  EXPECT_EQ(output(), message);
}

// DOSBox cannot run the program in virtual-8086 mode, so the test takes
// the branch the mode test would take: the entry's "jnz" after SMSW becomes
// a "jmp", and the rest runs for real.
TEST_F(DosBox, VirtualEightySixModeGetsOneLineAndStatusOne) {
  const std::string exe = export_dos(*make_test_block());
  std::string image = slurp(exe);
  const std::string test = std::string("\x0F\x01\xE0\xA8\x01\x75", 6);  // smsw ax; test al,1; jnz
  const size_t at = image.find(test);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(image.find(test, at + 1), std::string::npos);
  image[at + 5] = '\xEB';
  std::ofstream(exe, std::ios::binary | std::ios::trunc) << image;
  run(exe, "");
  EXPECT_EQ(status(), "status1\r\n");
  EXPECT_EQ(output(),
            "This intro needs real mode, but the CPU is in virtual 8086 mode "
            "(EMM386 or a similar memory manager is loaded).\r\n");
}

}  // namespace
}  // namespace retrace::testing
