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
#include "support/run_kit.h"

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

}  // namespace
}  // namespace retrace::testing
