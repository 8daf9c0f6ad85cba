// The block check, colour conversion, PNG files and safe output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "formats/block_check.h"
#include "formats/block_file.h"
#include "host/files.h"
#include "formats/palette.h"
#include "formats/png_io.h"
#include "support/test_block.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

// Feeds the colour conversion, the block check, the file helpers and the PNG reader input that is
// right, at a limit or wrong in a known way, and checks the result and often the words of the
// message. The block tests edit what make_test_block returns, flatten it with block_bytes and pass
// it to check_block, which gives one string for a broken limit and nothing for a valid block. The
// file and PNG tests share a fixture that gives the running test an empty directory and removes it
// afterwards.
TEST(Palette, EverySixBitValueSurvivesTheRoundTrip) {
  for (int c = 0; c < 64; ++c) EXPECT_EQ(dac_from_8bit(dac_to_8bit(uint8_t(c))), c);
  EXPECT_EQ(dac_to_8bit(0), 0);
  // Shifting left by two, and back by two, would also survive the round trip but turn 63 into 252,
  // so full brightness is pinned by itself.
  EXPECT_EQ(dac_to_8bit(63), 255);
  EXPECT_EQ(dac_to_8bit(1), 4);
  // Every 8-bit value maps to a level whose 8-bit value is at most 2 away.
  for (int v = 0; v < 256; ++v) EXPECT_LE(std::abs(dac_to_8bit(dac_from_8bit(uint8_t(v))) - v), 2);
}

// One edit to a valid block and a piece of the message it must cause. The name becomes the end of
// the test's name, so it has to be unique and made of letters, digits and underscores.
struct BrokenCase {
  const char* name;
  std::function<void(IntroData&)> brake;
  const char* expected;  // a part of the one line reported
  // GoogleTest finds this through the argument's type; without it a failing case would be shown as
  // raw bytes.
  friend void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }
};

class CheckBlock : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(CheckBlock, ReportsTheBrokenLimit) {
  auto block = make_test_block();
  GetParam().brake(*block);
  const auto bytes = block_bytes(*block);
  const auto problems = check_block(bytes.data(), bytes.size());
  // An edit may break one limit only. The assertion also ends the test before problems[0] is read
  // from an empty vector.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(GetParam().expected), std::string::npos) << problems[0];
}

// Most values sit one step past a limit. Offsets are y * 320 + x, so 46 * 320 + 10 = 14730 lies
// one row above the band, and 50 * 320 + 292 one column too far right. positions[30] gets a place
// inside the band, so it is its index that is refused. With shift_words at 162 the sum is 324 plus
// the speed, which fits only a speed of 4. Palette bytes go three to a colour: byte 4 is green of
// colour 1, byte 767 blue of colour 255.
INSTANTIATE_TEST_SUITE_P(
    Limits, CheckBlock,
    ::testing::Values(
        BrokenCase{"no_dollar", [](IntroData& b) { std::memset(b.message, 'a', 62); }, "message (0x0002)"},
        BrokenCase{"ball_above_band", [](IntroData& b) { b.positions[3].set(46 * 320 + 10); },
                   "positions[3] (0x0ACD): offset 14730 (x 10, y 46)"},
        BrokenCase{"ball_below_band", [](IntroData& b) { b.positions[0].set(143 * 320); }, "y must be 47..142"},
        BrokenCase{"ball_past_width", [](IntroData& b) { b.positions[0].set(50 * 320 + 292); }, "x must be at most 291"},
        BrokenCase{"thirty_one_balls", [](IntroData& b) { b.positions[30].set(60 * 320); }, "positions[30] (0x0B03)"},
        BrokenCase{"rising_at_five", [](IntroData& b) { b.ball_frame.set(5); }, "ball_frame (0x0B05): 5"},
        BrokenCase{"falling_at_zero", [](IntroData& b) { b.ball_direction = 'D'; }, "must be 1..5"},
        BrokenCase{"other_byte_at_six", [](IntroData& b) { b.ball_direction = 'x'; b.ball_frame.set(6); }, "must be 1..5"},
        BrokenCase{"speed_and_words", [](IntroData& b) { b.shift_words = 162; }, "2 * shift_words + scroll_speed must be 328"},
        BrokenCase{"row_193", [](IntroData& b) { b.scroll_row = 193; }, "scroll_row (0x2F83): 193, must be at most 192"},
        BrokenCase{"no_end_mark", [](IntroData& b) { std::memset(b.scroll_text, 'a', 4096); }, "scroll_text (0x2F84)"},
        BrokenCase{"high_text_byte", [](IntroData& b) { b.scroll_text[2] = 0x80; }, "scroll_text[2] (0x2F86): 0x80"},
        BrokenCase{"index_past_text", [](IntroData& b) { b.text_index.set(24); }, "text_index (0x0A80): 24"},
        BrokenCase{"opening_colour", [](IntroData& b) { b.opening_palette[4] = 64; }, "opening_palette[1].green (0x0B0B): 64"},
        BrokenCase{"picture_colour", [](IntroData& b) { b.picture_palette[767] = 255; }, "picture_palette[255].blue (0x4283): 255"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The counterpart of the broken cases: every field set here is at or next to its limit, and all of
// them together must pass.
TEST(CheckBlockValid, AcceptsTheEdgesOfEveryLimit) {
  auto block = make_test_block();
  std::memset(block->message, '$', 1);
  // Last row and last column allowed at once: 142 * 320 + 291 = 45731.
  block->positions[0].set(142 * 320 + 291);
  block->ball_direction = 'x';  // counts as falling
  block->ball_frame.set(5);
  // 328 is the whole of 2 * shift_words + scroll_speed, so the limit holds only with shift_words
  // at 0.
  set_speed(*block, 328);
  block->scroll_row = 192;
  // Letters fill 0 to 4094 and the end mark takes the last byte, 4095, so index 4094 below is the
  // last letter before the mark.
  std::memset(block->scroll_text, 'a', 4095);
  block->scroll_text[4095] = kTextEnd;
  block->text_index.set(4094);
  const auto bytes = block_bytes(*block);
  EXPECT_TRUE(check_block(bytes.data(), bytes.size()).empty());
}

// A wrong size has to be the sole complaint: even at size 0 no field's limit may be reported
// beside it.
TEST(CheckBlockValid, SizeMustBeExact) {
  auto block = make_test_block();
  auto bytes = block_bytes(*block);
  for (size_t size : {size_t(0), size_t(81027)}) {
    const auto problems = check_block(bytes.data(), size);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "size: " + std::to_string(size) + " bytes, must be exactly 81028");
  }
  // The vector really grows to 81029 bytes, so the size passed matches memory that exists; data()
  // is fetched again because growing may move it.
  bytes.push_back(0);
  EXPECT_EQ(check_block(bytes.data(), bytes.size()).size(), 1u);
}

// Three unrelated fields are broken, offset 0 being row 0 and so above the band, to show that the
// check goes on after its first find.
TEST(CheckBlockValid, ReportsEveryBrokenLimitOnItsOwnLine) {
  auto block = make_test_block();
  block->scroll_row = 200;
  block->positions[0].set(0);
  block->opening_palette[0] = 99;
  const auto bytes = block_bytes(*block);
  EXPECT_EQ(check_block(bytes.data(), bytes.size()).size(), 3u);
}

// The process id and the test's name in the path keep test processes running side by side out of
// each other's files.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("retrace-test-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left the same path behind; removing a path that
    // doesn't exist is no error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Counts direct children only, which is enough to notice a temporary file left next to the
  // output.
  size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  fs::path dir_;
};

using Files = TempDir;

// The second save is shorter than the first, so a write over the old bytes without truncation
// would leave 2 and 3 behind the 4.
TEST_F(Files, SaveReplacesWholeAndLeavesNoTemporary) {
  std::string error;
  ASSERT_TRUE(save_file(path("out.bin"), {1, 2, 3}, error)) << error;
  ASSERT_TRUE(save_file(path("out.bin"), {4}, error)) << error;
  std::vector<uint8_t> back;
  ASSERT_TRUE(read_file(path("out.bin"), 100, back, error));
  EXPECT_EQ(back, std::vector<uint8_t>{4});
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, FailuresNameTheFileAndLeaveNothing) {
  std::string error;
  EXPECT_FALSE(save_file(path("missing/out.bin"), {1}, error));
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  fs::create_directory(path("folder"));
  EXPECT_FALSE(save_file(path("folder"), {1}, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
  // The one entry is the folder made above: neither failed save left a file, and the missing
  // parent was not created.
  EXPECT_EQ(entries(), 1u);

  std::vector<uint8_t> bytes;
  EXPECT_FALSE(read_file(path("nothing"), 10, bytes, error));
  EXPECT_NE(error.find("nothing: no such file"), std::string::npos) << error;
  EXPECT_FALSE(read_file(path("folder"), 10, bytes, error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

// The size limit is inclusive: four bytes are refused at a limit of 3 and read at a limit of 4.
TEST_F(Files, ReadingSaysWhyItFailed) {
  std::string error;
  std::vector<uint8_t> bytes;
  fs::create_directory(path("folder"));
  ASSERT_TRUE(save_file(path("four"), {1, 2, 3, 4}, error)) << error;
  EXPECT_EQ(read_file(path("nothing"), 10, bytes, error).error, ReadError::missing);
  EXPECT_EQ(read_file(path("folder"), 10, bytes, error).error, ReadError::not_a_file);
  EXPECT_EQ(read_file(path("four"), 3, bytes, error).error, ReadError::too_large);
  EXPECT_TRUE(read_file(path("four"), 4, bytes, error)) << error;
  // A block file too long to read is refused for its size by that kind, whatever the message.
  ASSERT_TRUE(save_file(path("long.block"), std::vector<uint8_t>(kIntroDataSize + 2), error));
  auto block = std::make_unique<IntroData>();
  EXPECT_FALSE(load_block(path("long.block"), *block, error));
  EXPECT_EQ(error, path("long.block") + ": size: more than 81028 bytes, must be exactly 81028");
}

// Writes to /dev/full fail for lack of space. The stat afterwards proves it is still a character
// device; saving by renaming a temporary file over it would have made it a regular file.
TEST_F(Files, DevicesAreWrittenInPlace) {
  std::string error;
  EXPECT_TRUE(save_file("/dev/null", {1, 2}, error)) << error;
  EXPECT_FALSE(save_file("/dev/full", {1, 2}, error));
  EXPECT_NE(error.find("no space left"), std::string::npos) << error;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Renaming over the link would replace it and leave real.bin at one byte. A size of 2 there shows
// that the save followed the link.
TEST_F(Files, LinksKeepTheirLinkAndStdoutIsWrittenInPlace) {
  std::string error;
  ASSERT_TRUE(save_file(path("real.bin"), {1}, error));
  fs::create_symlink(path("real.bin"), path("link.bin"));
  ASSERT_TRUE(save_file(path("link.bin"), {2, 3}, error)) << error;
  EXPECT_TRUE(fs::is_symlink(path("link.bin")));
  EXPECT_EQ(fs::file_size(path("real.bin")), 2u);

  // /dev/stdout standing for a regular file: written through, nothing put in /dev.
  const std::string out = path("stdout.bin");
  // A separate process is needed, since the shell's redirection makes its /dev/stdout the regular
  // file while the test's own output stays as it is.
  const std::string cmd = std::string(RETRACE_BIN) + " font --png /dev/stdout > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  IndexedImage sheet;
  EXPECT_TRUE(read_indexed_png(out, sheet, error)) << error;
  EXPECT_TRUE(fs::exists("/dev/stdout"));
  // rfind with position 0 matches only at the start of the name, so this looks for leftovers named
  // .stdout. and something more.
  for (const auto& entry : fs::directory_iterator("/dev"))
    EXPECT_EQ(entry.path().filename().string().rfind(".stdout.", 0), std::string::npos) << entry.path();
}

using Png = TempDir;

// Index 255 and a last colour unlike the others show that neither the highest index nor the end of
// the palette is lost.
TEST_F(Png, IndexedRoundTripKeepsIndicesAndPalette) {
  IndexedImage image;
  image.width = 3;
  image.height = 2;
  image.pixels = {0, 1, 2, 255, 7, 1};
  image.palette.assign(256, Rgb8{1, 2, 3});
  image.palette[255] = {255, 254, 253};
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(encode_indexed_png(image, true, png, error)) << error;
  ASSERT_TRUE(save_file(path("a.png"), png, error));
  IndexedImage back;
  ASSERT_TRUE(read_indexed_png(path("a.png"), back, error)) << error;
  EXPECT_EQ(back.width, 3u);
  EXPECT_EQ(back.height, 2u);
  EXPECT_EQ(back.pixels, image.pixels);
  ASSERT_EQ(back.palette.size(), 256u);
  EXPECT_EQ(back.palette[255].g, 254);
}

TEST_F(Png, BadFilesGetOneClearMessage) {
  std::vector<uint8_t> rgb(2 * 2 * 3, 9), png;
  std::string error;
  ASSERT_TRUE(encode_rgb_png(2, 2, rgb, png, error));
  ASSERT_TRUE(save_file(path("rgb.png"), png, error));
  // The signature and IHDR take 33 bytes, so 40 bytes end inside the header of the next chunk.
  ASSERT_TRUE(save_file(path("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + 40), error));
  ASSERT_TRUE(save_file(path("text.png"), {'h', 'e', 'l', 'l', 'o'}, error));
  std::vector<uint8_t> flipped = png;
  // Byte 20 is the first byte of the height, after 8 of signature, 8 of chunk header and 4 of
  // width.
  flipped[20] ^= 0xFF;  // inside IHDR: its CRC no longer matches
  ASSERT_TRUE(save_file(path("crc.png"), flipped, error));

  const std::pair<const char*, const char*> cases[] = {
      {"rgb.png", "must be an indexed (palette) PNG"},
      {"cut.png", "corrupt PNG"},
      {"text.png", "not a PNG file"},
      {"crc.png", "corrupt PNG"},
      {"none.png", "no such file"},
  };
  for (const auto& [name, expected] : cases) {
    IndexedImage image;
    EXPECT_FALSE(read_indexed_png(path(name), image, error)) << name;
    EXPECT_NE(error.find(expected), std::string::npos) << name << ": " << error;
    // The message must fit on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace retrace::testing
