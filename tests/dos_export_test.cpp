// `retrace export --dos`: the MZ program it writes, read the way DOS reads it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/player_state.h"
#include "formats/block_file.h"
#include "formats/player_image.h"
#include "host/files.h"
#include "kit/timeline.h"
#include "platform/dos_music_layout.h"
#include "support/run_kit.h"
#include "support/test_module.h"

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

// Sources from `retrace new` in `dir`, with `tune` as their [music] (none
// when empty), starting with the wipe.
void new_sources(const std::string& dir, const std::vector<uint8_t>& tune) {
  ASSERT_EQ(run_command(std::string(RETRACE_BIN) + " new " + dir).status, 0);
  std::string manifest = slurp(dir + "/intro.toml");
  const size_t at = manifest.find("\n[music]");
  if (at != std::string::npos) manifest.erase(at, manifest.find("\n[", at + 1) - at);
  if (!tune.empty()) {
    manifest += "\n[music]\nfile = \"tune.mod\"\nstart = \"wipe\"\n";
    spit(dir + "/tune.mod", std::string(tune.begin(), tune.end()));
  }
  spit(dir + "/intro.toml", manifest);
}

// The player image as built, with `block` in its room.
std::vector<uint8_t> image_with(const char* image_path, const IntroData& block) {
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(read_file(image_path, 1 << 20, image, error)) << error;
  EXPECT_TRUE(put_block(image, RoomEncoding::raw, block, error)) << error;
  return image;
}

uint32_t dword(const std::vector<uint8_t>& f, size_t at) {
  return word(f, at) | static_cast<uint32_t>(word(f, at + 2)) << 16;
}

TEST_F(DosExport, MusicTravelsAsCardSamplesAfterTheLoadedPartAndASilentIntroIsTheImageAlone) {
  const std::string silent = path("silent"), music = path("music");
  new_sources(silent, {});
  new_sources(music, test_module());
  ASSERT_EQ(retrace("export --dos " + silent + " -o " + path("SILENT.EXE")).status, 0);
  const CommandResult r = retrace("export --dos " + music + " -o " + path("MUSIC.EXE"));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(retrace("build " + silent + " -o " + path("b.block")).status, 0);
  IntroData block;
  std::vector<uint8_t> s, m;
  std::string error;
  ASSERT_TRUE(load_block(path("b.block"), block, error)) << error;
  ASSERT_TRUE(read_file(path("SILENT.EXE"), 1 << 20, s, error)) << error;
  ASSERT_TRUE(read_file(path("MUSIC.EXE"), 1 << 24, m, error)) << error;

  // Without music: the image as it always was, nothing after it.
  EXPECT_TRUE(s == image_with(RETRACE_DOS_IMAGE_FILE, block));

  // With music: the player with the card's code, loaded as DOS loads it,
  // then the two parts and the trailer.
  const uint32_t last = word(m, 2), pages = word(m, 4);
  const size_t loaded = (pages - (last ? 1 : 0)) * 512 + last;
  const std::vector<uint8_t> player = image_with(RETRACE_DOS_MUSIC_IMAGE_FILE, block);
  ASSERT_EQ(loaded, player.size());
  EXPECT_TRUE(std::equal(player.begin(), player.end(), m.begin()));
  ASSERT_GE(m.size(), loaded + kDosMusicTrailerBytes);
  const size_t trailer = m.size() - kDosMusicTrailerBytes;
  EXPECT_EQ(std::string(m.begin() + static_cast<std::ptrdiff_t>(trailer) + 16, m.end()),
            kDosMusicMarker);
  const uint32_t intro = dword(m, trailer), loop = dword(m, trailer + 4);
  EXPECT_EQ(dword(m, trailer + 8), intro_timeline(block).wipe);
  EXPECT_EQ(dword(m, trailer + 12), 0u);
  ASSERT_EQ(loaded + intro + loop, trailer);
  // The test tune comes round every 2 patterns of 64 rows of 6 ticks at
  // 125 bpm, 15.36 s: 341,333.3 samples at 1,000,000 / 45 Hz, each part.
  EXPECT_EQ(intro, 341333u);
  EXPECT_EQ(loop, 341333u);
  // The second time round sounds as the first (to the resampling's phase,
  // a third of a sample later): cut at the wrong place, it would not.
  const uint8_t* a = m.data() + loaded;
  const uint8_t* b = a + intro;
  uint32_t same = 0, sounding = 0;
  for (uint32_t i = 0; i < loop; ++i) {
    same += std::abs(a[i] - b[i]) <= 8;
    sounding += b[i] != 0x80;
  }
  EXPECT_GT(same, loop / 100 * 98);  // 98.7 %; a sample off, 95 %
  EXPECT_GT(sounding, loop / 2);
}

TEST_F(DosExport, RefusesMusicTooLongToCarryInOneLine) {
  TestModule slow;
  slow.speed = 31;  // 2.4 s a row: 310 s a time round, twice more than a DOS program holds
  slow.bpm = 32;
  new_sources(path("src"), test_module(slow));
  const CommandResult r = retrace("export --dos " + path("src") + " -o " + path("INTRO.EXE"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("tune.mod"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(path("INTRO.EXE")));
}

}  // namespace
}  // namespace retrace::testing
