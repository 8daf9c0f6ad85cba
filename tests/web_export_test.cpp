// retrace export --web, as a user runs it: one page holding the block, and
// nothing it would fetch from elsewhere. The browser test plays the page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/player_image.h"
#include "kit/page_music.h"
#include "support/run_kit.h"
#include "support/test_module.h"
#include "support/text_files.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

class WebExport : public KitTest {
 protected:
  // `retrace export --web BLOCK -o OUT`.
  static CommandResult export_web(const std::string& block, const std::string& out) {
    return retrace("export --web " + block + " -o " + out);
  }
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(WebExport, WritesOneSelfContainedPageHoldingTheBlock) {
  if (!RETRACE_WEB_BUILT) GTEST_SKIP() << "built without emscripten";
  auto block = make_test_block();
  set_message(*block, "first");
  const CommandResult r = export_web(write_block(*block), path("intro.html"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;

  const std::string page = slurp(path("intro.html"));
  EXPECT_EQ(count(page, kBlockRoomMarker), 1u);
  IntroData back;
  std::string error;
  ASSERT_TRUE(
      take_block(std::vector<uint8_t>(page.begin(), page.end()), RoomEncoding::base64, back, error))
      << error;
  EXPECT_EQ(std::memcmp(&back, block.get(), sizeof back), 0);
  // Everything inline: no address to load anything from.
  EXPECT_EQ(count(page, "src="), 0u);
  EXPECT_EQ(count(page, "http:"), 0u);
  EXPECT_EQ(count(page, "https:"), 0u);
  EXPECT_EQ(page.rfind("<!doctype html>", 0), 0u);
  // Plain ASCII reads the same whatever charset a server claims.
  EXPECT_EQ(std::count_if(page.begin(), page.end(), [](char c) { return (c & 0x80) != 0; }), 0);

  struct stat st {};
  ASSERT_EQ(::stat(path("intro.html").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

  // Another block changes the room and nothing else.
  set_message(*block, "second");
  ASSERT_EQ(export_web(write_block(*block), path("other.html")).status, 0);
  const std::string other = slurp(path("other.html"));
  ASSERT_EQ(other.size(), page.size());
  const size_t room = page.find(kBlockRoomMarker) + kBlockRoomMarkerSize;
  EXPECT_EQ(other.substr(0, room), page.substr(0, room));
  const size_t end = room + block_room_size(RoomEncoding::base64);
  EXPECT_EQ(other.substr(end), page.substr(end));
  EXPECT_NE(other, page);
}

TEST_F(WebExport, FailsInOneLineAndLeavesNothing) {
  auto block = make_test_block();
  const std::string out = path("missing/intro.html");
  const CommandResult r = export_web(write_block(*block), out);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(count(r.err, "\n"), 1u) << r.err;
  if (RETRACE_WEB_BUILT) {
    EXPECT_NE(r.err.find(path("missing")), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(out));
}

// Sources from `retrace new` in `dir`, silent or with a test module as
// their [music].
void new_sources(const std::string& dir, bool music) {
  ASSERT_EQ(run_command(std::string(RETRACE_BIN) + " new " + dir).status, 0);
  std::string manifest = slurp(dir + "/intro.toml");
  const size_t at = manifest.find("\n[music]");
  if (at != std::string::npos) manifest.erase(at, manifest.find("\n[", at + 1) - at);
  if (music) {
    manifest += "\n[music]\nfile = \"tune.mod\"\n";
    const std::vector<uint8_t> tune = test_module();
    spit(dir + "/tune.mod", std::string(tune.begin(), tune.end()));
  }
  spit(dir + "/intro.toml", manifest);
}

TEST_F(WebExport, APageWithoutWarningIsThePageAsBuiltWithOnlyItsRoomsFilled) {
  if (!RETRACE_WEB_BUILT) GTEST_SKIP() << "built without emscripten";
  struct Case {
    bool music;
    const char* image;
  };
  for (const Case c :
       {Case{false, RETRACE_WEB_IMAGE_FILE}, Case{true, RETRACE_WEB_MUSIC_IMAGE_FILE}}) {
    SCOPED_TRACE(c.music ? "with music" : "silent");
    const std::string sources = path(c.music ? "music" : "silent");
    new_sources(sources, c.music);
    const CommandResult r = export_web(sources, path("page.html"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string page = slurp(path("page.html")), built = slurp(c.image);
    // The block room's place, and the music room's text, are all that differ.
    const size_t room = built.find(kBlockRoomMarker) + kBlockRoomMarkerSize;
    const size_t after = room + block_room_size(RoomEncoding::base64);
    ASSERT_GE(page.size(), built.size());
    EXPECT_EQ(page.substr(0, room), built.substr(0, room));
    const std::string rest = built.substr(after);
    const std::string room_tag =
        std::string(kPageMusicRoom).substr(0, std::string(kPageMusicRoom).find('>') + 1);
    const size_t text = c.music ? rest.find(room_tag) + room_tag.size() : rest.size();
    ASSERT_LE(text, rest.size());
    EXPECT_EQ(page.substr(after, text), rest.substr(0, text));
    EXPECT_EQ(page.substr(page.size() - (rest.size() - text)), rest.substr(text));
    EXPECT_EQ(page.size() > built.size(), c.music);
  }
}

TEST_F(WebExport, AnIntroThatFlashesIsWarnedOfOnStderrOrInThePage) {
  if (!RETRACE_WEB_BUILT) GTEST_SKIP() << "built without emscripten";
  // Every ball's largest image bright and the others dark, over a third of
  // the screen.
  block_->opening_palette[3] = block_->opening_palette[4] = block_->opening_palette[5] = 63;
  block_->opening_palette[6] = block_->opening_palette[7] = block_->opening_palette[8] = 0;
  for (uint32_t i = 0; i < sizeof block_->ball_frames; ++i)
    block_->ball_frames[i] = i < kBallBytes ? 1 : 2;
  const std::string strobe = write_block(*block_);

  // Without the flag: the check's line, and the page as built.
  CommandResult r = export_web(strobe, path("plain.html"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.rfind("retrace export --web: flashes ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("photosensitive epilepsy\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--flash-warning"), std::string::npos) << r.err;
  EXPECT_EQ(count(slurp(path("plain.html")), "retrace-start"), 0u);

  // With it: one start screen, shown at once, saying where it flashes.
  r = retrace("export --web --flash-warning --title 'Strobe: <1>' " + strobe + " -o " +
              path("warned.html"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string page = slurp(path("warned.html"));
  EXPECT_EQ(count(page, "<div id=\"retrace-start\">"), 1u);
  EXPECT_EQ(count(page, "<div id=\"retrace-start\" hidden>"), 0u);
  EXPECT_EQ(count(page, "addRunDependency('retrace-warning')"), 1u);
  EXPECT_NE(page.find("<p id=\"retrace-start-name\">Strobe&#58; &#60;1&#62;</p>"),
            std::string::npos);
  EXPECT_NE(
      page.find("Photosensitivity warning&#58; this intro has flashing images that may trigger "
                "seizures in people with photosensitive epilepsy. Flashes "),
      std::string::npos);
  EXPECT_NE(page.find("of the screen in the opening ("), std::string::npos);
  IntroData back;
  std::string error;
  ASSERT_TRUE(
      take_block(std::vector<uint8_t>(page.begin(), page.end()), RoomEncoding::base64, back, error))
      << error;
  EXPECT_EQ(std::memcmp(&back, block_.get(), sizeof back), 0);
  EXPECT_EQ(std::count_if(page.begin(), page.end(), [](char c) { return (c & 0x80) != 0; }), 0);

  // The music page has its start screen already: the warning goes on it.
  new_sources(path("music"), true);
  ASSERT_EQ(
      retrace("export --web --flash-warning " + path("music") + " -o " + path("music.html")).status,
      0);
  const std::string music = slurp(path("music.html"));
  EXPECT_EQ(count(music, "id=\"retrace-start\""), 1u);
  EXPECT_EQ(count(music, "id=\"retrace-warning\""), 1u);
  EXPECT_EQ(count(music, "<div id=\"retrace-start\">"), 1u);

  // Other players have no page to show it in.
  r = retrace("export --exe --flash-warning " + strobe + " -o " + path("intro"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--flash-warning does not apply to --exe"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace retrace::testing
