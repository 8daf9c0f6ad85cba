// `retrace export --dos`: the MZ program it writes, read the way DOS reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/player_state.h"
#include "formats/player_image.h"
#include "host/files.h"
#include "support/run_kit.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

class DosExport : public KitTest {
 protected:
  // `retrace export --dos` of `block`, written into the folder first.
  CommandResult export_dos(const IntroData& block, const std::string& output) {
    return retrace("export --dos " + write_block(block, "b.block") + " -o " + output);
  }
};

uint16_t word(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}

TEST_F(DosExport, WritesAnMzProgramThatDosLoadsWhole) {
  auto block = make_test_block();
  set_message(*block, "exported");
  const std::string exe = path("INTRO.EXE");
  const CommandResult r = export_dos(*block, exe);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> f;
  std::string error;
  ASSERT_TRUE(read_file(exe, 1 << 20, f, error)) << error;

  ASSERT_GE(f.size(), 32u);
  EXPECT_EQ(word(f, 0), 0x5A4D);
  // DOS loads pages * 512 bytes, less what the last page leaves out.
  const uint32_t last = word(f, 2), pages = word(f, 4);
  EXPECT_EQ((pages - (last ? 1 : 0)) * 512 + last, f.size());
  EXPECT_EQ(word(f, 6), 0) << "no relocations: nothing patches the image";
  const uint32_t header = word(f, 8) * 16u;
  const uint32_t image = static_cast<uint32_t>(f.size()) - header;
  // Code and stack in the first 64 KiB of one segment.
  EXPECT_EQ(word(f, 0x0E), 0);  // SS
  EXPECT_EQ(word(f, 0x16), 0);  // CS
  const uint32_t sp = word(f, 0x10), ip = word(f, 0x14);
  EXPECT_LT(ip, sp);
  EXPECT_LE(sp, image);
  EXPECT_EQ(sp % 2, 0u);
  // The memory DOS must add covers the player's state, and the whole program
  // fits in what a default DOSBox leaves free (about 630 KiB).
  const uint32_t extra = word(f, 0x0A) * 16u;
  // (the state as the 16-bit build lays it out: two 4-byte pointers)
  const size_t state =
      sizeof(IntroData) + sizeof(WorkScreen) + sizeof(ScrollStrip) + sizeof(Glyph) + 8;
  EXPECT_GE(extra, state);
  EXPECT_LE(256 + image + extra, 560u * 1024);

  // The block sits in its room, once, as raw bytes.
  IntroData back;
  ASSERT_TRUE(take_block(f, RoomEncoding::raw, back, error)) << error;
  EXPECT_EQ(std::memcmp(&back, block.get(), sizeof back), 0);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(DosExport, FailsWithOneLineWhenTheOutputCannotBeWritten) {
  const CommandResult r = export_dos(*make_test_block(), path("missing/INTRO.EXE"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace retrace::testing
