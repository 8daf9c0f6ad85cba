// retrace font: the raw table and the sheet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/png_io.h"
#include "platform/font8x8.h"
#include "support/run_kit.h"

namespace retrace::testing {
namespace {

using Kit = KitTest;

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

}  // namespace
}  // namespace retrace::testing
