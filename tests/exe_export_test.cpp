// retrace export --exe and --windows: a Linux or a Windows player holding
// the block, or nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/player_image.h"
#include "host/files.h"
#include "support/run_kit.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

using Kit = KitTest;

TEST_F(Kit, ExportExeWritesANativePlayerHoldingTheBlock) {
  auto b = make_test_block();
  set_message(*b, "Carried.");
  const std::string file = write_block(*b);
  CommandResult r = retrace("export --exe " + file + " -o " + path("player"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(read_file(path("player"), 64u << 20, image, error)) << error;
  ASSERT_EQ(image[0], 0x7F);  // an ELF program
  EXPECT_EQ(std::memcmp(image.data() + 1, "ELF", 3), 0);
  IntroData carried;
  ASSERT_TRUE(take_block(image, RoomEncoding::raw, carried, error))
      << error;  // one room, one marker
  EXPECT_EQ(block_bytes(carried), block_bytes(*b));
  EXPECT_NE(fs::status(path("player")).permissions() & fs::perms::owner_exec, fs::perms::none);

  // Nothing is written for a bad block or into a missing folder.
  b->scroll_row = 250;
  r = retrace("export --exe " + write_block(*b, "bad.block") + " -o " + path("bad-player"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(path("bad-player")));
  r = retrace("export --exe " + file + " -o " + path("no/such/folder/player"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("retrace export --exe: "), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"bad.block", "player", "test.block"}));
}

// A block may hold the room's marker as text: the room is known by its
// place in the empty image, so such a block exports like any other.
TEST_F(Kit, ABlockHoldingTheMarkerTextExports) {
  auto b = make_test_block();
  set_text(*b, std::string("Greetings to ") + kBlockRoomMarker + " fans");
  set_message(*b, kBlockRoomMarker);
  const std::string file = write_block(*b);
  ASSERT_EQ(retrace("check " + file).status, 0);
  const std::pair<const char*, const char*> formats[] = {{"--exe", "player"},
                                                         {"--dos", "PLAYER.EXE"},
                                                         {"--web", "player.html"},
                                                         {"--windows", "player.exe"}};
  for (const auto& [format, name] : formats) {
    if (std::string(format) == "--web" && !RETRACE_WEB_BUILT) continue;
    const CommandResult r =
        retrace(std::string("export ") + format + " " + file + " -o " + path(name));
    ASSERT_EQ(r.status, 0) << format << ": " << r.err;
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(read_file(path(name), 64u << 20, image, error)) << error;
    // The first marker is the room's: the block's copies of it come after.
    const auto* m = reinterpret_cast<const uint8_t*>(kBlockRoomMarker);
    size_t at = static_cast<size_t>(
        std::search(image.begin(), image.end(), m, m + kBlockRoomMarkerSize) - image.begin());
    ASSERT_LT(at, image.size()) << format;
    at += kBlockRoomMarkerSize;
    IntroData carried;
    const RoomEncoding encoding =
        std::string(format) == "--web" ? RoomEncoding::base64 : RoomEncoding::raw;
    ASSERT_TRUE(take_block_at(image, encoding, at, carried, error)) << format << ": " << error;
    EXPECT_EQ(block_bytes(carried), block_bytes(*b)) << format;
  }
}

TEST_F(Kit, ExportWindowsWritesAWindowsProgramHoldingTheBlock) {
  auto b = make_test_block();
  set_message(*b, "Carried to Windows.");
  CommandResult r = retrace("export --windows " + write_block(*b) + " -o " + path("intro.exe"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> image;
  std::string error;
  ASSERT_TRUE(read_file(path("intro.exe"), 64u << 20, image, error)) << error;
  // MZ, then at the offset in 0x3C the PE signature and the x86-64 machine.
  ASSERT_GT(image.size(), 0x200u);
  EXPECT_EQ(image[0], 'M');
  EXPECT_EQ(image[1], 'Z');
  const size_t pe = image[0x3C] | image[0x3D] << 8 | image[0x3E] << 16;
  ASSERT_LT(pe + 6, image.size());
  EXPECT_EQ(std::memcmp(image.data() + pe, "PE\0\0", 4), 0);
  EXPECT_EQ(image[pe + 4] | image[pe + 5] << 8, 0x8664);
  IntroData carried;
  ASSERT_TRUE(take_block(image, RoomEncoding::raw, carried, error)) << error;
  EXPECT_EQ(block_bytes(carried), block_bytes(*b));

  r = retrace("export --windows " + write_block(*b) + " -o " + path("no/such/folder/intro.exe"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("retrace export --windows: "), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
}  // namespace retrace::testing
