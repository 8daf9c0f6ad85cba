// retrace font: the raw table and the sheet, and the sheet written through
// /dev/stdout.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "formats/png_io.h"
#include "host/files.h"
#include "platform/font8x8.h"
#include "support/run_kit.h"

namespace retrace::testing {
namespace {

namespace fs = std::filesystem;

using Kit = KitTest;
using Files = KitTest;

TEST_F(Kit, FontRawAndSheet) {
  const CommandResult raw = retrace("font");
  ASSERT_EQ(raw.status, 0);
  ASSERT_EQ(raw.out.size(), 1024u);
  EXPECT_EQ(std::memcmp(raw.out.data(), font_8x8_table, 1024), 0);
  ASSERT_EQ(retrace("font --png " + path("font.png")).status, 0);
  IndexedImage sheet;
  std::string error;
  ASSERT_TRUE(read_indexed_png(path("font.png"), sheet, error)) << error;
  EXPECT_EQ(sheet.width, 128u);
  EXPECT_EQ(sheet.height, 64u);
  // 'A' (65) stands at column 1, row 4 of the sheet.
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t x = 0; x < 8; ++x)
      ASSERT_EQ(sheet.pixels[(32 + r) * 128 + 8 + x], (font_8x8_table[8 * 65 + r] >> (7 - x)) & 1);
}

// The host's files (files_test.cpp) with a real process's standard output,
// which takes the kit's program.
TEST_F(Files, LinksKeepTheirLinkAndStdoutIsWrittenInPlace) {
  std::string error;
  ASSERT_TRUE(save_user_file(path("real.bin"), {1}, error));
  fs::create_symlink(path("real.bin"), path("link.bin"));
  ASSERT_TRUE(save_user_file(path("link.bin"), {2, 3}, error)) << error;
  EXPECT_TRUE(fs::is_symlink(path("link.bin")));
  EXPECT_EQ(fs::file_size(path("real.bin")), 2u);

  // /dev/stdout standing for a regular file: written through, nothing put in /dev.
  const std::string out = path("stdout.bin");
  const CommandResult r = retrace("font --png /dev/stdout", out);
  ASSERT_EQ(r.status, 0) << r.err;
  IndexedImage sheet;
  EXPECT_TRUE(read_indexed_png(out, sheet, error)) << error;
  EXPECT_TRUE(fs::exists("/dev/stdout"));
  for (const auto& entry : fs::directory_iterator("/dev"))
    EXPECT_EQ(entry.path().filename().string().rfind(".stdout.", 0), std::string::npos)
        << entry.path();
}

}  // namespace
}  // namespace retrace::testing
