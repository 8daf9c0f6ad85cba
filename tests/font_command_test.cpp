// retrace font: the raw table and the sheet, the sheet written to standard
// output, and binary data kept off a terminal.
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
// which takes the kit's program: written as it stands, appended to after
// `>>`, nothing put in /dev.
TEST_F(Files, StandardOutputIsWrittenAsItStands) {
  for (const char* name : {"-", "/dev/stdout"}) {
    spit(path("log"), "before\n");
    const CommandResult r = retrace(std::string("font --png ") + name, path("log"));
    ASSERT_EQ(r.status, 0) << r.err;
    IndexedImage sheet;
    std::string error;
    EXPECT_TRUE(read_indexed_png(path("log"), sheet, error)) << name << ": " << error;
    const std::string png = slurp(path("log"));
    spit(path("log"), "before\n");
    ASSERT_EQ(retrace(std::string("font --png ") + name, ">" + path("log")).status, 0);
    EXPECT_EQ(slurp(path("log")), "before\n" + png) << name;
  }
  for (const auto& entry : fs::directory_iterator("/dev"))
    EXPECT_EQ(entry.path().filename().string().rfind(".stdout.", 0), std::string::npos)
        << entry.path();
}

TEST_F(Kit, BinaryDataIsKeptOffATerminal) {
  if (!on_path("script")) GTEST_SKIP() << "no script(1)";
  const std::string block = write_block(*block_);
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"font",
       "retrace font: standard output is a terminal, and the font is 1,024 bytes of "
       "binary data: redirect it (retrace font > font.bin) or draw it with --png FILE"},
      {"font --png -", "standard output: is a terminal, and binary data is not written to one"},
      {"export --png --frame 2 " + block + " -o -", "standard output: is a terminal"},
      {"build " + std::string(RETRACE_CONTENT_DIR) + "/intro.toml -o -",
       "standard output: is a terminal"},
  };
  for (const auto& c : cases) {
    const CommandResult r = retrace_on_a_terminal(c.args + "; echo status $?", path("typescript"));
    const std::string seen = slurp(path("typescript"));
    EXPECT_NE(seen.find(c.says), std::string::npos) << c.args << "\n" << seen;
    EXPECT_NE(seen.find("status 1"), std::string::npos) << c.args << "\n" << seen;
    EXPECT_EQ(seen.find("PNG"), std::string::npos) << c.args << ": binary data reached it";
  }
  // Text is fine there, and a redirection is the user's choice.
  EXPECT_EQ(retrace("font", path("font.bin")).status, 0);
  EXPECT_EQ(fs::file_size(path("font.bin")), 1024u);
}

}  // namespace
}  // namespace retrace::testing
